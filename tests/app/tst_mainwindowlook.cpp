/*
 * Checks the look of one real main window: the Themes menu, style sheets, the font dialog, the
 * dark look and the documents' background, and finally the update check armed at start-up.
 * initTestCase lays out the sheet files and installs CountingStyle before it builds the window and
 * two documents. The tests trigger real menu entries through themeEntry(), and a ModalAnswerer
 * callback answers the dialogs that open during the trigger. Style sheet, palette and font belong
 * to the whole application and outlive a test, so tests that depend on a known start set them
 * first.
 */
#include "app/appstartup.h"
#include "app/mainwindow.h"
#include "diagnostics/ui/updatemanager.h"
#include "shell/appsettings.h"
#include "shell/qtthemes.h"
#include "shell/ui/fontselectiondialog.h"
#include "shell/ui/mdiarea.h"
#include "support/mainwindowrig.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/standinsession.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {} } } })";
// The umlauts and the dash are deliberate content: the sheet read from the file is compared with
// this text, so a wrong decoding of the UTF-8 file would show.
const QString kDarkBlue = QStringLiteral("/* Dunkelblau – für die Nacht */\n"
                                         "QMdiSubWindow { background: #102040; }\n");
const QString kRockAndRoll = QStringLiteral("QLabel { color: #ff2050; }\n");

// Counts re-polishing per sub-window; under an application style sheet the sheet's style hands
// every call down to this one.
class CountingStyle : public QProxyStyle
{
public:
    // Built on a named style, so the counts do not hang on the platform's default. QProxyStyle
    // takes ownership of the style it is given.
    CountingStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion")))
    {
    }
    // Only sub-windows are counted; every widget is still passed on to the base style. Overriding
    // this overload hides the ones for QApplication and QPalette, which the using declarations
    // below bring back.
    void polish(QWidget* widget) override
    {
        if (qobject_cast<QMdiSubWindow*>(widget))
            ++polished[widget];
        QProxyStyle::polish(widget);
    }
    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QMdiSubWindow*>(widget))
            ++unpolished[widget];
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The pointers serve as keys and are not followed here. An entry starts at 0 on its first
    // increment.
    QHash<QWidget*, int> polished;
    QHash<QWidget*, int> unpolished;
};

// Turns the action's text into what the user reads: "Rock && Roll" becomes "Rock & Roll", and a
// separator becomes "|". A single & stays in, so an unescaped file name is caught by the mnemonic
// check instead.
QString shownText(const QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("|");
    QString text = action->text();
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    return text;
}

// Renders the widget itself rather than reading the screen, so other windows lying over it do not
// matter.
QColor pixelAt(QWidget& widget, QPoint point)
{
    return QColor(widget.grab().toImage().pixel(point));
}

} // namespace

// The main window's look on one real window. The Themes menu is read from the working folder when
// the window is built, so the style-sheet files are there first. The tests run in order: the
// sheet tests need the counting style that the dark look later replaces.
class TestMainWindowLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void themesMenuOffersEverySheetFileOnce();
    void choosingASheetAppliesItAndRepolishesEverySubWindow_data();
    void choosingASheetAppliesItAndRepolishesEverySubWindow();
    void sheetDeletedAfterStartLeavesTheLookUnchanged();
    void themeDialogPreviewsOnTheMainWindow();
    void fontDialogStoresTheFontAndAppliesTheDarkLook();
    void cancelledFontDialogChangesNothing();
    void darkLookShowsOnTheWidgets();
    void darkLookTakesTheDocumentsBackgroundFromTheSettings_data();
    void darkLookTakesTheDocumentsBackgroundFromTheSettings();
    void startUpCheckRunsOnceWhenSwitchedOn_data();
    void startUpCheckRunsOnceWhenSwitchedOn();

private:
    QAction* themeEntry(const QString& shown) const;
    void answerFontDialog(const QString& family, int size, bool accept);

    std::unique_ptr<testsupport::StandinSession> m_session;
    // Not owned here: QApplication::setStyle() takes the style over and deletes it when another
    // one is set. The pointer is therefore good only until the dark look is applied.
    CountingStyle* m_style = nullptr;
    std::unique_ptr<MainWindow> m_window;
    // QPointers turn null when a sub-window is deleted, so the set-up can check that both
    // documents exist.
    QList<QPointer<QMdiSubWindow>> m_documents;
};

// Files, style and window are set up in that order: the window has to find the sheets while it is
// built, and its widgets have to be polished by the counting style.
void TestMainWindowLook::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    const testsupport::TempWorkDir& work = m_session->work();
    QVERIFY(!work.writeFile("themes/Dark Blue.qss", kDarkBlue.toUtf8()).isEmpty());
    QVERIFY(!work.writeFile("themes/b.qss", "QLabel { color: #0000ff; }").isEmpty());
    QVERIFY(!work.writeFile("themes/A.qss", "QLabel { color: #00ff00; }").isEmpty());
    QVERIFY(!work.writeFile("themes/Rock & Roll.qss", kRockAndRoll.toUtf8()).isEmpty());
    // Stays until a later test deletes it, after the menu has already listed it.
    QVERIFY(!work.writeFile("themes/Gone.qss", "QLabel { color: #123456; }").isEmpty());
    // A folder, not a file, with a name that ends like a sheet's.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("themes/x.qss")));

    m_style = new CountingStyle;
    QApplication::setStyle(m_style);
    m_window = testsupport::MainWindowRig::makeWindow(QStringList{ QStringLiteral("Kovr0") });
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (int i = 0; i < 2; ++i)
        m_documents << m_window->addSubWindow(new QLabel(QStringLiteral("document %1").arg(i)));
    for (const QPointer<QMdiSubWindow>& document : m_documents) {
        QVERIFY(document);
        document->show();
    }
}

void TestMainWindowLook::cleanupTestCase()
{
    m_window.reset();
}

// Also runs before each data row, so a setting written by one row does not reach the next.
void TestMainWindowLook::init()
{
    QFile ini(AppSettings::instance()->filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

// Searches by the text as shown, so callers write a plain "Rock & Roll". Null means that there is
// no such entry.
QAction* TestMainWindowLook::themeEntry(const QString& shown) const
{
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("menuThemes_2"));
    for (QAction* action : menu->actions()) {
        if (shownText(action) == shown)
            return action;
    }
    return nullptr;
}

// A comparison that minds case would put "b" after "Rock & Roll"; the expected list has it right
// after "A".
void TestMainWindowLook::themesMenuOffersEverySheetFileOnce()
{
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("menuThemes_2"));
    QVERIFY(menu);
    QStringList shown;
    for (const QAction* action : menu->actions())
        shown << shownText(action);
    // Files only, sorted ignoring case; the folder named like a sheet is left out.
    QCOMPARE(
        shown,
        (QStringList{ "Themes...", "Font...", "|", "A", "b", "Dark Blue", "Gone", "Rock & Roll" }));
    QAction* rock = themeEntry(QStringLiteral("Rock & Roll"));
    QVERIFY(rock);
    // In an action's text a single & marks the shortcut key. No mnemonic means that the ampersand
    // from the file name was doubled.
    QCOMPARE(QKeySequence::mnemonic(rock->text()), QKeySequence());
}

// The second row also shows that an entry with an escaped ampersand still leads to the right file.
void TestMainWindowLook::choosingASheetAppliesItAndRepolishesEverySubWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("Dark Blue") << "Dark Blue" << kDarkBlue;
    QTest::newRow("Rock & Roll") << "Rock & Roll" << kRockAndRoll;
}

// Applies the sheet directly first and counts, then through the menu and counts again. The menu
// must cost each sub-window exactly one more unpolish and one more polish: if the sheet alone
// polishes it twice, 3 is expected.
void TestMainWindowLook::choosingASheetAppliesItAndRepolishesEverySubWindow()
{
    QFETCH(QString, entry);
    QFETCH(QString, sheet);
    // What setting the sheet alone costs each sub-window, as the baseline.
    qApp->setStyleSheet(QString());
    // Removing the old sheet may itself re-polish, so the counters are cleared after it and not
    // before.
    m_style->polished.clear();
    m_style->unpolished.clear();
    qApp->setStyleSheet(sheet);
    // Copies, so clearing the style's own counters further down leaves the baseline intact.
    const QHash<QWidget*, int> sheetPolished = m_style->polished;
    const QHash<QWidget*, int> sheetUnpolished = m_style->unpolished;
    // Back to no sheet, so the menu entry starts from the same state as the baseline did.
    qApp->setStyleSheet(QString());
    m_style->polished.clear();
    m_style->unpolished.clear();

    QAction* action = themeEntry(entry);
    QVERIFY(action);
    action->trigger();
    QCOMPARE(qApp->styleSheet(), sheet);
    const QList<QMdiSubWindow*> windows
        = m_window->documentsArea()->subWindowList(QMdiArea::CreationOrder);
    QVERIFY(windows.size() >= 3); // the ECU job list and the two documents
    for (QMdiSubWindow* window : windows) {
        // value() gives 0 for a window that was not counted, so the comparison also holds for one
        // the sheet alone does not touch.
        QCOMPARE(m_style->unpolished.value(window), sheetUnpolished.value(window) + 1);
        QCOMPARE(m_style->polished.value(window), sheetPolished.value(window) + 1);
    }
}

void TestMainWindowLook::sheetDeletedAfterStartLeavesTheLookUnchanged()
{
    const QString kept = QStringLiteral("QLabel { color: #abcdef; }");
    qApp->setStyleSheet(kept);
    QVERIFY(QFile::remove(m_session->work().filePath(QStringLiteral("themes/Gone.qss"))));
    // Cleared after the kept sheet is set, so anything counted from here on comes from the
    // trigger.
    m_style->polished.clear();
    m_style->unpolished.clear();
    QAction* gone = themeEntry(QStringLiteral("Gone"));
    QVERIFY(gone);
    gone->trigger();
    QCOMPARE(qApp->styleSheet(), kept);
    // Beyond keeping the old sheet, a file that cannot be read must not cause any re-polishing
    // either.
    QVERIFY(m_style->unpolished.isEmpty());
    qApp->setStyleSheet(QString());
}

void TestMainWindowLook::themeDialogPreviewsOnTheMainWindow()
{
    // Both start with values that fail the checks below, so the test cannot pass if no dialog
    // opens.
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Runs while the dialog is open. Its parent and modality are noted here, before the rejection
    // ends it.
    ModalAnswerer answerer([&](QWidget* modal) {
        parent = modal->parentWidget();
        modality = modal->windowModality();
        static_cast<QDialog*>(modal)->reject();
    });
    themeEntry(QStringLiteral("Themes..."))->trigger();
    QCOMPARE(parent, m_window.get());
    QVERIFY(modality != Qt::NonModal);
}

// Opens the font dialog from the menu, enters the values into its fields and accepts or rejects
// it, all during the trigger at the end. What the caller checks afterwards is the state after the
// dialog has closed.
void TestMainWindowLook::answerFontDialog(const QString& family, int size, bool accept)
{
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<FontSelectionDialog*>(modal);
        // A different modal window is closed, so that the trigger can return and the caller's
        // checks report the problem.
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->findChild<QFontComboBox*>(QStringLiteral("cmbFont"))->setCurrentFont(QFont(family));
        dialog->findChild<QSpinBox*>(QStringLiteral("spnSize"))->setValue(size);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    themeEntry(QStringLiteral("Font..."))->trigger();
}

void TestMainWindowLook::fontDialogStoresTheFontAndAppliesTheDarkLook()
{
    answerFontDialog(QStringLiteral("DejaVu Sans"), 11, true);
    AppSettings& settings = *AppSettings::instance();
    QCOMPARE(settings.value("ui", "fontFamily").toString(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(settings.value("ui", "fontSize").toInt(), 11);
    QCOMPARE(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(QApplication::font().pointSize(), 11);

    const QString sheet = qApp->styleSheet();
    // Takes the sheet's first rule apart: group 1 is everything before the first "{", group 2 the
    // body up to the first "}". The font has to stand in a leading QWidget rule.
    const QRegularExpressionMatch first
        = QRegularExpression(QStringLiteral("^\\s*([^{]*)\\{([^}]*)\\}")).match(sheet);
    QVERIFY2(first.hasMatch(), qPrintable(sheet.left(200)));
    QCOMPARE(first.captured(1).trimmed(), QStringLiteral("QWidget"));
    QVERIFY(first.captured(2).contains(QStringLiteral("font-family: \"DejaVu Sans\"")));
    QVERIFY(first.captured(2).contains(QStringLiteral("font-size: 11pt")));

    const QPalette palette = QApplication::palette();
    // Disabled text has a grey of its own, darker than the active one, so both groups are checked.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window), QColor(37, 37, 38));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), QColor(106, 106, 106));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(212, 212, 212));
}

// Font, sheet and palette are recorded first and compared afterwards. init() has emptied the
// settings, so keys that are absent at the end show that rejecting stored nothing.
void TestMainWindowLook::cancelledFontDialogChangesNothing()
{
    const QFont font = QApplication::font();
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    answerFontDialog(QStringLiteral("Liberation Serif"), 15, false);
    QVERIFY(!AppSettings::instance()->contains("ui", "fontFamily"));
    QVERIFY(!AppSettings::instance()->contains("ui", "fontSize"));
    QCOMPARE(QApplication::font(), font);
    QCOMPARE(qApp->styleSheet(), sheet);
    QCOMPARE(QApplication::palette(), palette);
}

void TestMainWindowLook::darkLookShowsOnTheWidgets()
{
    // Clears what earlier tests left behind, so the colours measured below come from
    // applyDarkLook().
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    // Set before the look is applied, so that a Qt warning about a style sheet it cannot parse
    // fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("stylesheet"),
                                            QRegularExpression::CaseInsensitiveOption));
    m_window->applyDarkLook();

    QPushButton plain;
    plain.setFixedSize(80, 30);
    QPushButton checked;
    checked.setFixedSize(80, 30);
    // Has to come first: setChecked() does nothing on a button that is not checkable.
    checked.setCheckable(true);
    checked.setChecked(true);
    QTableWidget table(2, 2);
    // Empty labels, because the default column numbers would put text on the pixel sampled in the
    // middle of the header.
    table.setHorizontalHeaderLabels({ QString(), QString() });
    table.resize(300, 200);
    plain.move(0, 0);
    checked.move(0, 60);
    table.move(0, 120);
    for (QWidget* widget : std::initializer_list<QWidget*>{ &plain, &checked, &table })
        widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    // The centre of an 80 by 30 button. The buttons have no text, so this pixel is pure
    // background.
    QCOMPARE(pixelAt(plain, QPoint(40, 15)), QColor(0x2d, 0x2d, 0x30));
    QCOMPARE(pixelAt(checked, QPoint(40, 15)), QColor(0x26, 0x4f, 0x78));
    QHeaderView* header = table.horizontalHeader();
    QCOMPARE(pixelAt(*header, QPoint(header->sectionSize(0) / 2, header->height() / 2)),
             QColor(0x2d, 0x2d, 0x30));
}

void TestMainWindowLook::darkLookTakesTheDocumentsBackgroundFromTheSettings_data()
{
    QTest::addColumn<bool>("fromTheme");
    QTest::addColumn<QColor>("background");
    // A dark theme of black base and white text: 14 % of the way to white.
    QTest::newRow("theme colour") << true << QColor(36, 36, 36);
    // With the setting off the background must be black, whatever the theme would give.
    QTest::newRow("black") << false << QColor(Qt::black);
}

void TestMainWindowLook::darkLookTakesTheDocumentsBackgroundFromTheSettings()
{
    QFETCH(bool, fromTheme);
    QFETCH(QColor, background);
    qt_themes::Theme theme;
    theme.primary = QColor(0x56, 0x9c, 0xd6);
    theme.base = Qt::black;
    theme.text = Qt::white;
    qt_themes::applyTheme(theme);
    AppSettings::instance()->setValue("ui", "mdiAreaThemeBg", fromTheme);
    // Red is neither expected value, so a call that leaves the background alone fails the test.
    m_window->documentsArea()->setBackground(Qt::red);
    m_window->applyDarkLook();
    const QColor shown = m_window->documentsArea()->background().color();
    // Allows a rounding difference of 1 (14 % of 255 is 35.7), but all three channels must be
    // equal, so a tinted colour fails.
    QVERIFY2(qAbs(shown.red() - background.red()) <= 1 && shown.red() == shown.green()
                 && shown.green() == shown.blue(),
             qPrintable(shown.name()));
}

void TestMainWindowLook::startUpCheckRunsOnceWhenSwitchedOn_data()
{
    QTest::addColumn<bool>("checkAtStartup");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// The callback runs once in both rows. With the setting off it is checkForUpdates() that returns
// null, so the test ends there; with it on, the check runs and fails quietly.
void TestMainWindowLook::startUpCheckRunsOnceWhenSwitchedOn()
{
    QFETCH(bool, checkAtStartup);
    AppSettings::instance()->setValue("updates", "checkAtStartup", checkAtStartup);
    // A failing loopback server stands in for the update server.
    testsupport::RecordingHttpPeer updates;
    QVERIFY(updates.listen());
    // The 503 status makes the check fail, which is the case where a message box could appear.
    updates.answer(QStringLiteral("/version.json"), testsupport::CannedReply::text("down", 503));
    AppSettings::instance()->setValue("updates", "url",
                                      updates.url(QStringLiteral("/version.json")));
    int calls = 0;
    QPointer<UpdateManager> manager;
    // Starts as true, so the later check proves that the callback really read it from the manager.
    bool manual = true;
    QWidget* requester = nullptr;
    ModalAnswerer answerer;
    // The lambda writes to these locals by reference, which works because the timer fires during
    // the waits inside this function.
    AppStartup::armUpdateCheck(m_window.get(), 0, [&](bool isManual, QWidget* window) {
        ++calls;
        manager = UpdateManager::checkForUpdates(isManual, window);
        if (manager) {
            manual = manager->isManual();
            requester = manager->parentWindow();
        }
        return manager.data();
    });
    // Even with a delay of 0 the check must wait for the event loop and not run inside
    // armUpdateCheck().
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    if (!checkAtStartup) {
        QVERIFY(!manager);
        return;
    }
    QVERIFY(!manual);
    QCOMPARE(requester, m_window.get());
    // The QPointer turns null once the manager is gone, which marks the end of the check; only
    // then does an empty list of boxes mean anything.
    QTRY_VERIFY(manager.isNull());
    // An automatic check that fails says nothing.
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QCOMPARE(calls, 1);
}

QTEST_MAIN(TestMainWindowLook)
#include "tst_mainwindowlook.moc"
