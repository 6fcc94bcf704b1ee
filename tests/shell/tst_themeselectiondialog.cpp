/*
 * Drives a ThemeSelectionDialog through its child widgets and checks what it does to the
 * application's style, palette, font and style sheet, and to the saved "ui" settings. A typical
 * test saves some settings, builds the dialog, waits for the theme list, changes a widget to cause
 * a preview, leaves by OK or Cancel and compares the result. The look and the settings are shared
 * by the whole process, so init() sets both to a known start before each test and each data row.
 * The theme files are written once, in initTestCase(), and are read by the dialogs opened later.
 */
#include "shell/appearancehost.h"
#include "shell/appearancesettings.h"
#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "shell/qtthemes.h"
#include "shell/ui/themeselectiondialog.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

// Records the calls the dialog makes on its host. The tests declare it before the dialog, so on
// leaving the scope the dialog goes first and its destructor can still call the host.
class FakeMainWindow : public AppearanceHost
{
public:
    void applyMdiAreaBackground(bool fromTheme) override { mdiCalls << fromTheme; }
    void repolishSubWindows() override { ++repolishes; }

    // One entry for each applyMdiAreaBackground() call, in call order, so a test can check the
    // number of previews as well as the last state.
    QList<bool> mdiCalls;
    int repolishes = 0;
};

// A main window as the program has one: a widget that is also the appearance host. It counts
// into the test's own counter, which outlives it.
class WidgetHost : public QWidget, public AppearanceHost
{
public:
    explicit WidgetHost(int* calls)
        : m_calls(calls)
    {
    }
    void applyMdiAreaBackground(bool) override { ++*m_calls; }
    void repolishSubWindows() override { ++*m_calls; }

private:
    // Not owned. It points to a local variable of the test, which can still be read after the host
    // is deleted.
    int* m_calls;
};

// init() installs this sheet, and the tests compare its exact text after a restore, so a dialog
// that merely cleared the sheet would fail.
const char kOriginalSheet[] = "QLabel { color: red; }";

// With a style sheet set the application style is a sheet proxy without a name; drop the sheet
// for a moment to see the style underneath.
QString baseStyleName()
{
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    // Lower case, so the comparison with "windows" and "fusion" does not depend on how the style
    // spells its name.
    const QString name = QApplication::style()->name().toLower();
    // Putting the sheet back lets a test call this between a preview and Cancel without changing
    // what the dialog has to restore.
    qApp->setStyleSheet(sheet);
    return name;
}

// Looks a widget up by its object name, so those names are a contract between the dialog and these
// tests. Where asserts are active, a renamed widget stops the run here.
template<typename T> T* child(QObject* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QLatin1String(name));
    Q_ASSERT(w);
    return w;
}

// Presses the real button, so the dialog's own wiring runs. click() is synchronous, and the
// outcome can be checked on the next line.
void clickButton(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Index and row number agree, with the "None" entry at 0, so indexOf() on the result can be passed
// straight to setCurrentRow().
QStringList rowTexts(QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase() once at
// the start and init() before each test function and data row.
class TestThemeSelectionDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void styleComboFollowsSavedStyle_data();
    void styleComboFollowsSavedStyle();
    void opensWithSavedLookAndPreviewsNothing();
    void themesArriveSortedAndSavedThemeIsSelectedSilently();
    void okBeforeThemesArriveSavesEmptyTheme();
    void previewThenCancelRestoresLook();
    void cancelRestoresBuiltInStyleForDefault();
    void leavingWithoutOkRestoresAtDestruction();
    void okKeepsPreviewedLook();
    void aThemeAloneKeepsTheFontInUse_data();
    void aThemeAloneKeepsTheFontInUse();
    void dialogOutlivingItsHostCallsItNoMore_data();
    void dialogOutlivingItsHostCallsItNoMore();

private:
    QVariant ui(const char* key) const { return m_settings->value("ui", key); }
    QListWidget* waitForThemes(QDialog* dialog);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Not owned; this is the shared instance, whose file init() removes between tests.
    AppSettings* m_settings = nullptr;
    // Carries a marker window colour, which tells the restored palette from a previewed one.
    QPalette m_originalPalette;
};

void TestThemeSelectionDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    m_settings = AppSettings::instance();
    // The files are written in the order b, A, c, while the list is expected to show A, b, c.
    m_work->writeFile("themes/qt_themes/b.json",
                      "{\"primary\": \"#6f9be8\", \"text\": \"#d0d6e8\", \"base\": \"#20222c\"}");
    m_work->writeFile("themes/qt_themes/A.json",
                      "{\"primary\": \"#2a5fd0\", \"text\": \"#40444f\", \"base\": \"#f2f3f6\"}");
    // A theme that gives a single colour still has to appear in the list.
    m_work->writeFile("themes/qt_themes/c.json", "{\"primary\": \"#ff0000\"}");
    m_originalPalette = QApplication::palette();
    // None of the theme files uses this colour. Theme A turns the window colour into #f2f3f6 and
    // theme b into #20222c, so 1, 2, 3 can only mean that the starting palette is in force.
    m_originalPalette.setColor(QPalette::Window, QColor(1, 2, 3));
}

void TestThemeSelectionDialog::init()
{
    // Without the file no key counts as saved. Tests that check contains() for false depend on
    // this.
    QFile::remove(m_settings->filePath());
    // Keeps a value from the environment of whoever runs the tests out of them.
    qunsetenv("QT_THEMES");
    // This is the style cancelRestoresBuiltInStyleForDefault() expects to get back. The
    // application takes ownership of the created style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    QApplication::setPalette(m_originalPalette);
    qApp->setStyleSheet(QLatin1String(kOriginalSheet));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // An invalid QVariant removes a dynamic property, so nothing of an earlier test stays in it.
    qApp->setProperty("theme", QVariant());
}

// Runs the event loop until the dialog enables its list, which it does when the themes have
// replaced the "Loading" row. Row numbers above 0 mean nothing before that. The wait ends after 10
// seconds with qFatal(), because QVERIFY returns without a value and cannot be used in a function
// that returns a pointer.
QListWidget* TestThemeSelectionDialog::waitForThemes(QDialog* dialog)
{
    auto* list = child<QListWidget>(dialog, "lstThemes");
    if (!QTest::qWaitFor([list] { return list->isEnabled(); }, 10000))
        qFatal("theme list never arrived");
    return list;
}

void TestThemeSelectionDialog::styleComboFollowsSavedStyle_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("selected");
    QTest::newRow("default") << "default"
                             << "default";
    QTest::newRow("empty") << ""
                           << "default";
    QTest::newRow("windows") << "windows"
                             << "windows";
    // The match is exact: "Windows" is not the stored key "windows", so it is treated like an
    // unknown style.
    QTest::newRow("other letter case") << "Windows"
                                       << "default";
    QTest::newRow("unknown") << "nosuchstyle"
                             << "default";
}

void TestThemeSelectionDialog::styleComboFollowsSavedStyle()
{
    QFETCH(QString, saved);
    QFETCH(QString, selected);
    m_settings->setValue("ui", "baseStyle", saved);
    ThemeSelectionDialog dialog(nullptr);
    auto* combo = child<QComboBox>(&dialog, "cmbStyle");
    QCOMPARE(combo->itemText(0), QStringLiteral("Default (Built-in)"));
    // The built-in entry at index 0 comes on top of the factory styles, so two factory styles
    // would give three entries.
    QCOMPARE(combo->count(), QStyleFactory::keys().size() + 1);
    QCOMPARE(combo->currentData().toString(), selected);
}

void TestThemeSelectionDialog::opensWithSavedLookAndPreviewsNothing()
{
    m_settings->setValue("ui", "fontFamily", "Liberation Serif");
    // Larger than the dialog allows, to see it cut to 72 below.
    m_settings->setValue("ui", "fontSize", 100);
    m_settings->setValue("ui", "fontItalic", true);
    m_settings->setValue("ui", "mdiAreaThemeBg", true);
    FakeMainWindow host;
    ThemeSelectionDialog dialog(&host);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Themes"));
    auto* list = child<QListWidget>(&dialog, "lstThemes");
    // No event loop has run since the constructor, so the list still holds the "None" row and the
    // placeholder.
    QCOMPARE(rowTexts(list),
             (QStringList{ QStringLiteral("(None — use base style colors)"),
                           QStringLiteral("Loading themes…") }));
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(!list->isEnabled());
    QCOMPARE(child<QComboBox>(&dialog, "cmbFont")->currentText(),
             QStringLiteral("Liberation Serif"));
    QCOMPARE(child<QSpinBox>(&dialog, "spnSize")->value(), 72);
    // fontBold was not saved, so this checks the default, while the italic box checks a saved
    // value.
    QVERIFY(!child<QCheckBox>(&dialog, "chkBold")->isChecked());
    QVERIFY(child<QCheckBox>(&dialog, "chkItalic")->isChecked());
    QVERIFY(child<QCheckBox>(&dialog, "chkMdiBackground")->isChecked());

    waitForThemes(&dialog);
    // Filling the list changes its rows and selection, and that must not count as a choice by the
    // user. A preview would show up here or in the sheet and palette checked next.
    QVERIFY(host.mdiCalls.isEmpty());
    QCOMPARE(qApp->styleSheet(), QLatin1String(kOriginalSheet));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
}

void TestThemeSelectionDialog::themesArriveSortedAndSavedThemeIsSelectedSilently()
{
    m_settings->setValue("ui", "colorTheme", "b");
    FakeMainWindow host;
    {
        ThemeSelectionDialog dialog(&host);
        QListWidget* list = waitForThemes(&dialog);
        // Leaves out row 0, the "None" entry.
        QCOMPARE(rowTexts(list).mid(1), (QStringList{ "A", "b", "c" }));
        // With "None" at 0 and "A" at 1, the saved theme "b" is row 2.
        QCOMPARE(list->currentRow(), 2);
        QVERIFY(host.mdiCalls.isEmpty());
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
        clickButton(&dialog, QDialogButtonBox::Ok);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(ui("colorTheme").toString(), QStringLiteral("b"));

    // No theme file has this name, so the selection falls back to row 0, and OK then replaces the
    // stale name with an empty one.
    m_settings->setValue("ui", "colorTheme", "gone");
    ThemeSelectionDialog dialog(&host);
    QCOMPARE(waitForThemes(&dialog)->currentRow(), 0);
    clickButton(&dialog, QDialogButtonBox::Ok);
    QCOMPARE(ui("colorTheme").toString(), QString());
}

void TestThemeSelectionDialog::okBeforeThemesArriveSavesEmptyTheme()
{
    m_settings->setValue("ui", "colorTheme", "b");
    m_settings->setValue("ui", "fontSize", 100);
    m_settings->setValue("ui", "fontFamily", "Liberation Serif");
    ThemeSelectionDialog dialog(nullptr);
    // Pressed before the event loop has run, so the list still stands on "None" and the saved "b"
    // is overwritten with an empty name.
    clickButton(&dialog, QDialogButtonBox::Ok);

    QCOMPARE(ui("colorTheme").toString(), QString());
    // The limited value is what gets saved, so the 100 in the settings becomes 72.
    QCOMPARE(ui("fontSize").toInt(), 72);
    QCOMPARE(ui("fontFamily").toString(), QStringLiteral("Liberation Serif"));
    // OK also writes the keys that had no saved value, here with their defaults.
    QCOMPARE(ui("baseStyle").toString(), QStringLiteral("default"));
    QCOMPARE(ui("fontBold").toBool(), false);
    QCOMPARE(ui("fontItalic").toBool(), false);
    QVERIFY(m_settings->contains("ui", "mdiAreaThemeBg"));
    QVERIFY(AppearanceSettings::isSaved());
}

void TestThemeSelectionDialog::previewThenCancelRestoresLook()
{
    m_settings->setValue("ui", "fontFamily", "DejaVu Sans");
    m_settings->setValue("ui", "fontSize", 10);
    m_settings->setValue("ui", "mdiAreaThemeBg", true);
    FakeMainWindow host;
    ThemeSelectionDialog dialog(&host);
    QListWidget* list = waitForThemes(&dialog);

    // Unchecked first on purpose: each of the three changes previews the whole look and passes on
    // the current state of this box, so all three calls carry false. Unchecked last, the calls
    // would be true, true, false.
    child<QCheckBox>(&dialog, "chkMdiBackground")->setChecked(false);
    list->setCurrentRow(rowTexts(list).indexOf("b"));
    child<QCheckBox>(&dialog, "chkBold")->setChecked(true);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#20222c"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("font-weight: bold")));
    QCOMPARE(QApplication::font().weight(), QFont::Bold);
    QCOMPARE(host.mdiCalls, (QList<bool>{ false, false, false }));
    QCOMPARE(host.repolishes, 3);

    clickButton(&dialog, QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(qApp->styleSheet(), QLatin1String(kOriginalSheet));
    QCOMPARE(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(QApplication::font().pointSize(), 10);
    QCOMPARE(QApplication::font().weight(), QFont::Normal);
    // The host gets the saved value true again, not the previewed false, in one further call that
    // also brings the repolish count from 3 to 4.
    QCOMPARE(host.mdiCalls.last(), true);
    QCOMPARE(host.repolishes, 4);
    // The previewed theme used to stay the current one, so the documents area kept following it.
    QVERIFY(!qt_themes::getTheme(QString()));
    // Cancel writes nothing. This key was not saved before, so finding it now would give a write
    // away.
    QVERIFY(!m_settings->contains("ui", "baseStyle"));
}

void TestThemeSelectionDialog::cancelRestoresBuiltInStyleForDefault()
{
    m_settings->setValue("ui", "baseStyle", "default");
    ThemeSelectionDialog dialog(nullptr);
    auto* combo = child<QComboBox>(&dialog, "cmbStyle");
    // Looked up by the stored key, not by the visible text. The change of index previews the style
    // at once.
    combo->setCurrentIndex(combo->findData(QStringLiteral("windows")));
    QCOMPARE(baseStyleName(), QStringLiteral("windows"));

    clickButton(&dialog, QDialogButtonBox::Cancel);
    // "default" names no factory style, so the previewed style used to survive Cancel.
    QCOMPARE(baseStyleName(), QStringLiteral("fusion"));
}

void TestThemeSelectionDialog::leavingWithoutOkRestoresAtDestruction()
{
    FakeMainWindow host;
    // On the heap, so the test decides when the destructor runs.
    auto* dialog = new ThemeSelectionDialog(&host);
    QListWidget* list = waitForThemes(dialog);
    list->setCurrentRow(rowTexts(list).indexOf("A"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f2f3f6"));

    dialog->reject(); // what Escape and the close button do
    // A plain reject() leaves the preview in place, unlike the Cancel button, which restores the
    // look within the click. The destructor does the rest.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f2f3f6"));
    delete dialog;
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(qApp->styleSheet(), QLatin1String(kOriginalSheet));
    QCOMPARE(host.mdiCalls.last(), false);
}

void TestThemeSelectionDialog::dialogOutlivingItsHostCallsItNoMore_data()
{
    QTest::addColumn<bool>("childOfHost");
    QTest::newRow("separate") << false;
    QTest::newRow("child of the host") << true;
}

void TestThemeSelectionDialog::dialogOutlivingItsHostCallsItNoMore()
{
    QFETCH(bool, childOfHost);
    int calls = 0;
    auto* host = new WidgetHost(&calls);
    auto* dialog = new ThemeSelectionDialog(host, childOfHost ? host : nullptr);
    // Turns null when the dialog is deleted, whether by the test or by its parent.
    QPointer<ThemeSelectionDialog> guard = dialog;
    QListWidget* list = waitForThemes(dialog);
    list->setCurrentRow(rowTexts(list).indexOf("A"));
    // Proves that the preview reached the host; otherwise the equal counts below would show
    // nothing.
    QVERIFY(calls > 0);
    const int callsWhileAlive = calls;
    // The destructor's restore used to call into the destroyed main window.
    delete host;
    // A child dialog is deleted by the QWidget destructor of its host. By then the WidgetHost and
    // AppearanceHost parts are already gone, so a call through the host pointer would reach a
    // destroyed object.
    if (!childOfHost)
        delete dialog;
    QVERIFY(guard.isNull());
    QCOMPARE(calls, callsWhileAlive);
    // The look is restored even though there is no host left to tell.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
}

void TestThemeSelectionDialog::okKeepsPreviewedLook()
{
    FakeMainWindow host;
    {
        ThemeSelectionDialog dialog(&host);
        QListWidget* list = waitForThemes(&dialog);
        list->setCurrentRow(rowTexts(list).indexOf("A"));
        child<QCheckBox>(&dialog, "chkMdiBackground")->setChecked(true);
        clickButton(&dialog, QDialogButtonBox::Ok);
    }
    // Checked after the dialog is gone, since its destructor must not undo a look accepted with
    // OK.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f2f3f6"));
    // One call for the theme and one for the box. OK adds no third, as the preview already shows
    // the final look.
    QCOMPARE(host.mdiCalls, (QList<bool>{ false, true }));
    QCOMPARE(ui("colorTheme").toString(), QStringLiteral("A"));
    QCOMPARE(ui("mdiAreaThemeBg").toBool(), true);
    QCOMPARE(qt_themes::getTheme(QString())->base, QColor("#f2f3f6"));
}

void TestThemeSelectionDialog::aThemeAloneKeepsTheFontInUse_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestThemeSelectionDialog::aThemeAloneKeepsTheFontInUse()
{
    // The default family is not installed here, so the font combo fell back to its first
    // family, and OK after choosing only a colour theme switched every window to it.
    QFETCH(bool, ok);
    // What start-up sets without a saved look.
    QFont start(QString::fromLatin1(LookSettings::kDefaultFontFamily),
                LookSettings::kDefaultFontSize);
    start.setStyleHint(QFont::SansSerif);
    QApplication::setFont(start);
    // QFontInfo gives the family really used for drawing, whereas QFont::family() gives the one
    // asked for. The two differ when the default family is not installed.
    const QString inUse = QFontInfo(QApplication::font()).family();
    // The test needs a start without a saved font; with one, the combo box would follow the
    // settings instead.
    QVERIFY(!m_settings->contains("ui", "fontFamily"));
    FakeMainWindow host;
    {
        ThemeSelectionDialog dialog(&host);
        QCOMPARE(child<QComboBox>(&dialog, "cmbFont")->currentText(), inUse);
        // Row 1 is the first theme after "None", so the colour theme is the one thing changed.
        waitForThemes(&dialog)->setCurrentRow(1);
        clickButton(&dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    }
    QCOMPARE(QFontInfo(QApplication::font()).family(), inUse);
    QCOMPARE(QApplication::font().pointSize(), LookSettings::kDefaultFontSize);
    if (ok)
        QCOMPARE(ui("fontFamily").toString(), inUse);
}

QTEST_MAIN(TestThemeSelectionDialog)
#include "tst_themeselectiondialog.moc"
