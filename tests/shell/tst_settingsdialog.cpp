/*
 * Drives the settings dialog through its widgets, found by object name, and checks what Apply
 * leaves in the INI file, in the configuration files beside the loaded library and in the dialog
 * itself. One library session serves the whole run, while init() deletes those files before each
 * test and each data row. A test therefore writes the configuration it needs first, then calls
 * makeDialog(), and opens the EDIABAS page when it needs that page filled. Modal windows hold up
 * the click that opens them, so a ModalAnswerer is created before such a click. Failing writes
 * come from a file size limit that lasts for one block around the Apply clicks.
 */
#include "datalog/jobresultlistprocessor.h"
#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/prgutils.h"
#include "platform/registrysource.h"
#include "shell/appsettings.h"
#include "shell/ui/settingsdialog.h"
#include "shell/ui/settingspage.h"
#include "support/filesizelimit.h"
#include "support/modalanswerer.h"
#include "support/standinsession.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using testsupport::ModalAnswerer;
using testsupport::readBytes;
using testsupport::StandinSession;
using testsupport::writeBytes;

namespace {

// The stand-in identifies itself as EdiabasLib.
const QByteArray kDescription = R"json({
  "identity": { "FileVersion": "1.4.0.0", "FileDescription": "EdiabasLib API" }
})json";

// A null ecuPath leaves the EcuPath entry out, while an empty but non-null one writes the entry
// with an empty value; the ECU folder tests depend on that difference. The path goes in unescaped,
// so it must hold no characters that XML reserves. extra must be complete lines, as it lands
// inside appSettings. Equal arguments give equal bytes, which lets tests compare a whole file with
// a second call.
QByteArray libConfig(const QString& ecuPath, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?>\n<configuration>\n  <appSettings>\n"
           "    <add key=\"Interface\" value=\"STD:OBD\"/>\n"
           "    <add key=\"ObdComPort\" value=\"COM3\"/>\n"
        + (ecuPath.isNull() ? QByteArray()
                            : "    <add key=\"EcuPath\" value=\"" + ecuPath.toUtf8() + "\"/>\n")
        + extra + "  </appSettings>\n</configuration>\n";
}

// Stands in for the registry during detection. It answers one key path and value name, compared
// exactly and with case, and gives a null string for anything else, so the result does not depend
// on what is installed on the machine.
class FakeRegistry : public RegistrySource
{
public:
    QString folder;
    QString value(const QString& keyPath, const QString& valueName) const override
    {
        return keyPath == QLatin1String("SOFTWARE/BMWGroup/ediabas")
                && valueName == QLatin1String("Path")
            ? folder
            : QString();
    }
};

// Counts how often the dialog fills and applies a registered page. Setting refuse makes apply()
// report failure, which the dialog must take as a reason to stay open.
class TestPage : public SettingsPage
{
public:
    using SettingsPage::SettingsPage;
    int fills = 0;
    int applies = 0;
    bool refuse = false;
    void fill() override { ++fills; }
    bool apply() override
    {
        // Counted before the answer is given, so a refused Apply shows up in the count too.
        ++applies;
        return !refuse;
    }
};

} // namespace

// The settings dialog over a real kovra.ini in the test's working folder and the stand-in
// library loaded as the program loads it, with its configuration files written beside it.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs initTestCase() once, and init() and cleanup() around each test function and each
    // of its data rows. Tests run in the order they are declared here.
    void initTestCase();
    void init();
    void cleanup();

    void applyOnAFreshIniWritesTheEdiabasKeysAndCloses();
    void menuIsBuiltOnTheFirstVisitOfTheEdiabasPage();
    void hiddenResults_data();
    void hiddenResults();
    void storedImplementationSelectsItsEntry_data();
    void storedImplementationSelectsItsEntry();
    void statusLineFollowsTheSelectionAndTheStoredChoice();
    void installationFinder();
    void noInstallationFound();
    void ecuFolderSource_data();
    void ecuFolderSource();
    void applyEcuPathWritesOnlyAChange();
    void blankEcuPathAsksBeforeClearing();
    void failedEcuPathWriteOffersDiscardOrCancel();
    void connectionBoxAndTestFromTheMenu();
    void failedIniWriteKeepsTheDialogOpen_data();
    void failedIniWriteKeepsTheDialogOpen();
    void mutedStyleAndSecondaryFonts();
    void registeredPageIsFilledOnceAndAppliedLast();

private:
    std::unique_ptr<SettingsDialog> makeDialog();
    void showEdiabasPage(SettingsDialog& dialog);
    // Needs the session from initTestCase(), since the folder is that of the library it loaded.
    // Files put here are the ones the dialog finds beside the loaded library.
    QString besideLibrary(const QString& name) const
    {
        return QDir(m_lib->dirPath()).filePath(name);
    }
    QString iniPath() const { return AppSettings::instance()->filePath(); }

    std::unique_ptr<StandinSession> m_lib;
    // Filled by the URL opener that makeDialog() installs and emptied by init(), so it holds the
    // folders revealed during the current test.
    QList<QUrl> m_opened;
};

// If a check fails here, QtTest runs none of the tests. The last one matters to most of the
// expected texts, which take EdiabasLib to be the library in use.
void TestSettingsDialog::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QCOMPARE(EdiabasLoader::currentlyLoaded().implementation,
             EdiabasLoader::kImplementationEdiabasLib);
}

void TestSettingsDialog::init()
{
    // remove() on a file that is not there just returns false, so a test that wrote nothing needs
    // no special case.
    QFile::remove(iniPath());
    for (const char* name : { "EdiabasLib.config", "ediabas.ini" })
        QFile::remove(besideLibrary(QString::fromLatin1(name)));
    m_opened.clear();
}

void TestSettingsDialog::cleanup()
{
    // Runs after failed tests as well. A modal window left open would block input to the dialog of
    // the next test, so it is reported against the test that left it.
    QVERIFY(!QApplication::activeModalWidget());
}

// The dialog is shown with show() and not run modally, so the test keeps control while it is open
// and can look at it after Apply. The opener records each URL and returns true as if the folder
// had been opened, so no file manager starts. It captures this, which outlives the dialog.
std::unique_ptr<SettingsDialog> TestSettingsDialog::makeDialog()
{
    auto dialog = std::make_unique<SettingsDialog>();
    dialog->setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
    dialog->show();
    return dialog;
}

// Selects the list row instead of switching the page stack, so the dialog reacts as it does to a
// user's choice. Row 1 is the EDIABAS page. Selecting a row that is already current sends no
// signal and so does nothing.
void TestSettingsDialog::showEdiabasPage(SettingsDialog& dialog)
{
    dialog.findChild<QListWidget*>(QStringLiteral("categoryList"))->setCurrentRow(1);
}

// Applies without opening the EDIABAS page or changing anything, which shows what a first Apply
// stores by itself.
void TestSettingsDialog::applyOnAFreshIniWritesTheEdiabasKeysAndCloses()
{
    const QByteArray config = libConfig(QDir::toNativeSeparators(m_lib->dirPath()));
    QVERIFY(writeBytes(besideLibrary(QStringLiteral("EdiabasLib.config")), config));
    auto dialog = makeDialog();
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(applied.count(), 1);
    QVERIFY(dialog->isHidden());
    AppSettings& settings = *AppSettings::instance();
    QCOMPARE(settings.value("ediabas", "implementation").toString(), QStringLiteral("ediabaslib"));
    // contains() is needed beside value(): a missing key would also read as an empty string, and
    // here the key must be written although no path was chosen.
    QVERIFY(settings.contains("ediabas", "detectedPath"));
    QCOMPARE(settings.value("ediabas", "detectedPath").toString(), QString());
    // Patterns equal to the defaults are not stored, so the key must be absent.
    QVERIFY(!settings.contains("results", "hiddenPatterns"));
    // The ECU folder was not edited, so the configuration file must be the same byte for byte.
    QCOMPARE(readBytes(besideLibrary(QStringLiteral("EdiabasLib.config"))), config);
}

void TestSettingsDialog::menuIsBuiltOnTheFirstVisitOfTheEdiabasPage()
{
    auto dialog = makeDialog();
    auto* menuButton = dialog->findChild<QToolButton*>(QStringLiteral("menuButton"));
    QVERIFY(!menuButton->menu());
    showEdiabasPage(*dialog);
    QMenu* menu = menuButton->menu();
    QVERIFY(menu);
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Separators take up positions in actions(), so the indexes used below count them: 2 is Test
    // connection, 4 is Reveal, 7 is Forget. A new menu entry shifts these numbers here and in the
    // connection test.
    QCOMPARE(entries,
             (QStringList{ "Configure EdiabasLib...", "Configure BMW EDIABAS...", "Test connection",
                           "-", "Reveal selected api64.dll in Explorer",
                           "Open ediabas.ini location", "-", "Forget remembered detected path" }));
    // No EdiabasLib.config beside the library, no BMW library: both configurators are off.
    QVERIFY(!menu->actions().at(0)->isEnabled());
    QVERIFY(!menu->actions().at(1)->isEnabled());

    // Reveal opens the loaded library's folder.
    menu->actions().at(4)->trigger();
    QCOMPARE(m_opened, QList<QUrl>{ QUrl::fromLocalFile(m_lib->dirPath()) });
    // Forgetting says so even when nothing was remembered.
    ModalAnswerer answerer;
    // Answers a box if the action opens one. The test does not require that one appears, it checks
    // the status text alone.
    answerer.setAnswer(QMessageBox::Yes);
    menu->actions().at(7)->trigger();
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"));
    QCOMPARE(status->text(), QStringLiteral("Detected path forgotten (apply to save)"));
    // isVisible() also needs each parent to be visible, so this holds only because the EDIABAS
    // page is the current one.
    QVERIFY(status->isVisible());
}

void TestSettingsDialog::hiddenResults_data()
{
    QTest::addColumn<QString>("edited"); // "<reset>" presses Reset to default
    QTest::addColumn<bool>("apply");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::addColumn<bool>("patternsWritten");
    QTest::addColumn<bool>("telegramHidden");
    // The refused pattern is not taken over: nothing is stored and the default filter still hides
    // telegrams.
    QTest::newRow("invalid pattern")
        << "(" << true << "Invalid regular expression:\n'(': " << false << true;
    // Blank lines are dropped before the comparison. What remains equals the default list, so no
    // key is written.
    QTest::newRow("current patterns between blank lines") << "\n\n^_TEL_\n\n"
                                                          << true << "" << false << true;
    // An emptied list differs from the default one, so the key is written with an empty value, and
    // no result is hidden from then on.
    QTest::newRow("emptied") << "" << true << "" << true << false;
    // Closing without Apply stores nothing, and the filter stays as it was.
    QTest::newRow("reset, then closed") << "<reset>" << false << "" << false << true;
}

void TestSettingsDialog::hiddenResults()
{
    QFETCH(QString, edited);
    QFETCH(bool, apply);
    QFETCH(QString, warning);
    QFETCH(bool, patternsWritten);
    QFETCH(bool, telegramHidden);
    // Each row starts from the defaults.
    QVERIFY(setHiddenResultPatterns(defaultHiddenResultPatterns()).isEmpty());
    QFile::remove(iniPath());

    auto dialog = makeDialog();
    auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("hiddenResultsEdit"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("^_TEL_"));
    if (edited == QLatin1String("<reset>")) {
        // Another pattern goes in first, so that the reset has something to undo; otherwise the
        // check after it would pass even if the button did nothing.
        editor->setPlainText(QStringLiteral("^X$"));
        dialog->findChild<QPushButton*>(QStringLiteral("resetHiddenResultsButton"))->click();
        QCOMPARE(editor->toPlainText(), QStringLiteral("^_TEL_"));
    } else {
        editor->setPlainText(edited);
    }
    ModalAnswerer answerer;
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    if (apply)
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    else
        dialog->close();

    if (warning.isEmpty()) {
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
        QCOMPARE(applied.count(), apply ? 1 : 0);
    } else {
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().title, QStringLiteral("Hidden job results"));
        QVERIFY2(answerer.boxes().first().text.startsWith(warning), qPrintable(answerer.summary()));
        // The pattern is a single opening bracket, so the missing closing one is noticed at its
        // end, which is offset 1.
        QVERIFY(answerer.boxes().first().text.endsWith(QStringLiteral("(at offset 1)")));
        QCOMPARE(applied.count(), 0);
        QVERIFY(dialog->isVisible());
        // Not a single key was written.
        QVERIFY(!QFile::exists(iniPath()) || readBytes(iniPath()).isEmpty());
    }
    AppSettings& settings = *AppSettings::instance();
    // Presence of the key is checked apart from its value, because an emptied list and an unset
    // key both read as an empty string but mean different things.
    QCOMPARE(settings.contains("results", "hiddenPatterns"), patternsWritten);
    if (patternsWritten)
        QCOMPARE(settings.value("results", "hiddenPatterns").toString(), QString());
    // Asks the filter itself, not the stored key. The name begins with _TEL_, so the default
    // pattern ^_TEL_ hides it, and it shows only after the emptied row.
    QCOMPARE(isHiddenResult(QStringLiteral("_TEL_ANTWORT")), telegramHidden);
}

void TestSettingsDialog::storedImplementationSelectsItsEntry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    // The stored name is matched without regard to case: BMW selects the entry whose data is bmw.
    QTest::newRow("BMW") << "BMW"
                         << "bmw";
    // A name that no entry has falls back to EdiabasLib.
    QTest::newRow("foo") << "foo"
                         << "ediabaslib";
    // Stands for a key that was never written: the test skips setValue() for an empty text.
    QTest::newRow("nothing") << ""
                             << "ediabaslib";
}

void TestSettingsDialog::storedImplementationSelectsItsEntry()
{
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    if (!stored.isEmpty())
        AppSettings::instance()->setValue("ediabas", "implementation", stored);
    auto dialog = makeDialog();
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"))->currentData().toString(),
             selected);
    // isHidden() asks for the label's own state. The EDIABAS page was not opened, so isVisible()
    // would be false here whatever the label does.
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"))->isHidden());
}

// The text depends on three things: the library loaded, the stored choice and the selected entry.
// With EdiabasLib loaded, selecting bmw while it is not stored asks for Apply and restart, bmw
// once stored asks for the restart alone, and going back to EdiabasLib with bmw stored asks for
// Apply alone.
void TestSettingsDialog::statusLineFollowsTheSelectionAndTheStoredChoice()
{
    auto dialog = makeDialog();
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"));
    combo->setCurrentIndex(combo->findData(QStringLiteral("bmw")));
    QCOMPARE(status->text(),
             QStringLiteral("EdiabasLib is loaded now. Apply, then restart Kovr0 to switch."));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: #ef6c00;"));
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();

    // The assignment destroys the first dialog and its widgets, so both pointers must be looked up
    // again before use.
    dialog = makeDialog();
    combo = dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"));
    status = dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("bmw"));
    // Selecting the current index again sends no signal. Going to EdiabasLib and back makes the
    // dialog work out the text for bmw anew, now that bmw is the stored choice.
    combo->setCurrentIndex(combo->findData(QStringLiteral("ediabaslib")));
    QCOMPARE(status->text(), QStringLiteral("Apply to save."));
    combo->setCurrentIndex(combo->findData(QStringLiteral("bmw")));
    QCOMPARE(status->text(), QStringLiteral("EdiabasLib is loaded now. Restart Kovr0 to switch."));
}

void TestSettingsDialog::installationFinder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString library = EdiabasLoader::apiLibraryFileName();
    const QString bmwBin = root.filePath(QStringLiteral("bmw/Bin"));
    const QString libCopy = root.filePath(QStringLiteral("copy"));
    QVERIFY(QDir().mkpath(bmwBin) && QDir().mkpath(libCopy));
    // Both folders get a library file, but only the bmw one also has api64.exe beside it. The copy
    // without it must be listed as EdiabasLib-like. One byte of content is enough, as these files
    // are never loaded.
    QVERIFY(writeBytes(bmwBin + QLatin1Char('/') + library, "x"));
    QVERIFY(writeBytes(bmwBin + QStringLiteral("/api64.exe"), "x"));
    QVERIFY(writeBytes(libCopy + QLatin1Char('/') + library, "x"));
    FakeRegistry registry;
    // The registry names the installation folder, not its Bin folder, so detection has to find the
    // library one level further down.
    registry.folder = root.filePath(QStringLiteral("bmw"));
    EdiabasApiDetect::Sources sources;
    // Copies of sources share this pointer, including the one captured by the finder below. The
    // registry object is declared before the dialog and therefore outlives it.
    sources.registry = &registry;
    sources.knownFolders = { libCopy };
    const QList<EdiabasApiDetect::Candidate> found
        = EdiabasApiDetect::detectApi64Candidates(sources);
    // The registry find comes first and the known folder second; the rows chosen below rely on
    // that order.
    QCOMPARE(found.size(), 2);
    const QString bmwPath = found.at(0).path;

    // Reveal keeps the chooser open; Use selected, unchanged, takes the first item.
    auto dialog = makeDialog();
    dialog->setCandidateFinder(
        [sources] { return EdiabasApiDetect::detectApi64Candidates(sources); });
    QStringList items;
    bool openAfterReveal = false;
    QString chooserTitle;
    int row = 0;
    QString button = QStringLiteral("Use selected");
    // Runs for each chooser that opens. row and button are captured by reference, so changing them
    // between clicks decides what the next chooser does. Reveal is pressed first, while the window
    // is still open, and the closing button last.
    ModalAnswerer answerer([&](QWidget* modal) {
        chooserTitle = modal->windowTitle();
        auto* list = modal->findChild<QListWidget*>();
        // Emptied on each opening, so the list describes the latest chooser and does not grow from
        // one click to the next.
        items.clear();
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        list->setCurrentRow(row);
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Reveal in Explorer")) {
                b->click();
                openAfterReveal = modal->isVisible();
            }
        }
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == button) {
                b->click();
                break;
            }
        }
    });
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"));
    auto* detect = dialog->findChild<QPushButton*>(QStringLiteral("btnDetectEdiabas"));

    // Cancel changes nothing, though Reveal opened the folder.
    button = QStringLiteral("Cancel");
    detect->click();
    QCOMPARE(chooserTitle, QStringLiteral("Installed EDIABAS"));
    QCOMPARE(items.size(), 2);
    // Each entry has two lines: source and path, then the kind of installation and where it was
    // found.
    QCOMPARE(items.at(0),
             QStringLiteral("[REGISTRY] %1\n    BMW-like — BMWGroup legacy ediabas").arg(bmwPath));
    QVERIFY(items.at(1).endsWith(QStringLiteral("\n    EdiabasLib-like — common path")));
    QVERIFY(openAfterReveal);
    // Reveal opens the folder that holds the library, not the file. This is checked after the
    // first chooser, because later ones press Reveal again and add to the list.
    QCOMPARE(m_opened, QList<QUrl>{ QUrl::fromLocalFile(QFileInfo(bmwPath).absolutePath()) });
    QCOMPARE(combo->currentData().toString(), QStringLiteral("ediabaslib"));

    // An EdiabasLib-like copy is refused with an explanation.
    row = 1;
    button = QStringLiteral("Use selected");
    detect->click();
    // Two choosers have opened by now but a single box is recorded, so choosers do not count among
    // the boxes.
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Find installed EDIABAS"));
    QVERIFY(answerer.boxes().first().text.endsWith(
        QStringLiteral("\n\nis an EdiabasLib copy, not BMW EDIABAS. Kovr0 uses its own "
                       "EdiabasLib; choose \"EdiabasLib\" in the Implementation list for that.")));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("ediabaslib"));

    // Row 0 is the BMW installation. Accepting it switches the Implementation list as well, so the
    // user need not do both.
    row = 0;
    detect->click();
    QCOMPARE(combo->currentData().toString(), QStringLiteral("bmw"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"));
    QCOMPARE(status->text(),
             QStringLiteral("EdiabasLib is loaded now. Apply, then restart Kovr0 to switch.\n"
                            "Chosen: %1")
                 .arg(bmwPath));
    // Nothing reaches the INI file before Apply.
    QVERIFY(!QFile::exists(iniPath()));
    // Apply stores the chosen path and the implementation together.
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(AppSettings::instance()->value("ediabas", "detectedPath").toString(), bmwPath);
    QCOMPARE(AppSettings::instance()->value("ediabas", "implementation").toString(),
             QStringLiteral("bmw"));
}

// An empty result opens no chooser: the dialog reports it in a box and in the status line. The
// finder is replaced so that an installation on the test machine cannot change the outcome.
void TestSettingsDialog::noInstallationFound()
{
    auto dialog = makeDialog();
    dialog->setCandidateFinder([] { return QList<EdiabasApiDetect::Candidate>{}; });
    ModalAnswerer answerer;
    dialog->findChild<QPushButton*>(QStringLiteral("btnDetectEdiabas"))->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Find installed EDIABAS"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("ediabasStatusLabel"));
    QCOMPARE(status->text(), QStringLiteral("No EDIABAS installations found"));
    QVERIFY(!status->isHidden());
}

void TestSettingsDialog::ecuFolderSource_data()
{
    QTest::addColumn<QByteArray>("config"); // EdiabasLib.config; empty: none
    QTest::addColumn<QByteArray>("ini"); // ediabas.ini; empty: none
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("orange");
    QTest::addColumn<bool>("enabled");

    // The temporary folder is sure to exist, while the subfolder named below is not created, so
    // the second row meets a folder that is missing.
    const QString existing = QDir::toNativeSeparators(QDir::tempPath());
    const QString missing = QDir::toNativeSeparators(QDir::tempPath() + "/no-such-ecu-folder");
    QTest::newRow("existing EcuPath") << libConfig(existing) << QByteArray() << existing
                                      << "(source: EdiabasLib.config)" << false << true;
    // The %1 stays in the expected text until the row runs; the test puts in the folder that
    // PRGUtils reports at that time.
    QTest::newRow("missing folder")
        << libConfig(missing) << QByteArray() << missing
        << "(source: EdiabasLib.config -- path not found here; Kovr0 is actually using: %1)" << true
        << true;
    // An entry with an empty value still counts as the source, without a warning colour and
    // without looking further.
    QTest::newRow("empty EcuPath") << libConfig(QStringLiteral("")) << QByteArray() << ""
                                   << "(source: EdiabasLib.config)" << false << true;
    // The null string leaves EcuPath out of EdiabasLib.config, so the search goes on to
    // ediabas.ini.
    QTest::newRow("no EcuPath, ediabas.ini beside")
        << libConfig(QString())
        << QByteArray("[Configuration]\nEcuPath=" + existing.toUtf8() + "\n") << existing
        << "(source: ediabas.ini)" << false << true;
    // With no file to write to, the field and both of its buttons are disabled.
    QTest::newRow("no configuration file")
        << QByteArray() << QByteArray() << ""
        << "(source: no config file found next to loaded DLL)" << false << false;
}

void TestSettingsDialog::ecuFolderSource()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QString, source);
    QFETCH(bool, orange);
    QFETCH(bool, enabled);
    if (!config.isEmpty())
        QVERIFY(writeBytes(besideLibrary(QStringLiteral("EdiabasLib.config")), config));
    if (!ini.isEmpty())
        QVERIFY(writeBytes(besideLibrary(QStringLiteral("ediabas.ini")), ini));
    // Asked for after the configuration files are written, so the folder is looked up with them in
    // place. Only the row with a missing folder has a placeholder to fill.
    if (orange)
        source = source.arg(QDir::toNativeSeparators(PRGUtils::ecuPath()));

    auto dialog = makeDialog();
    showEdiabasPage(*dialog);
    auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"));
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("ecuPathSourceLabel"));
    QCOMPARE(line->text(), field);
    QCOMPARE(label->text(), source);
    QCOMPARE(label->styleSheet(),
             orange ? QStringLiteral("color: orange;") : QStringLiteral("color: palette(text);"));
    QCOMPARE(line->isEnabled(), enabled);
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("btnBrowseEcuPath"))->isEnabled(),
             enabled);
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("btnRevealEcuPath"))->isEnabled(),
             enabled);
}

// Applies twice, with two dialogs: first with an edit that amounts to nothing, then with a
// different folder.
void TestSettingsDialog::applyEcuPathWritesOnlyAChange()
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QString configPath = besideLibrary(QStringLiteral("EdiabasLib.config"));
    const QByteArray config = libConfig(QDir::toNativeSeparators(first.path()));
    QVERIFY(writeBytes(configPath, config));

    // Blanks around the shown folder are no change.
    auto dialog = makeDialog();
    showEdiabasPage(*dialog);
    auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"));
    // Surrounding blanks are ignored in the comparison, so Apply succeeds and the file keeps its
    // exact bytes.
    line->setText(QStringLiteral("  ") + line->text() + QStringLiteral(" "));
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(readBytes(configPath), config);

    // A new folder changes only the EcuPath entry, and the program resolves its folder anew; here
    // with BMW EDIABAS chosen, from an ediabas.ini beside the loaded library.
    const QString before = PRGUtils::ecuPath();
    const QString target = QDir::toNativeSeparators(second.path());
    QVERIFY(writeBytes(besideLibrary(QStringLiteral("ediabas.ini")),
                       "[Configuration]\nEcuPath=" + target.toUtf8() + "\n"));
    dialog = makeDialog();
    showEdiabasPage(*dialog);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"));
    combo->setCurrentIndex(combo->findData(QStringLiteral("bmw")));
    line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"));
    line->setText(target);
    // A second spy is needed, because the first one watched the dialog that has just been
    // replaced.
    QSignalSpy appliedAgain(dialog.get(), &SettingsDialog::settingsApplied);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(appliedAgain.count(), 1);
    // Comparing with a freshly built file shows that the other entries and the layout survive the
    // rewrite.
    QCOMPARE(readBytes(configPath), libConfig(target));
    QVERIFY(before != target);
    QCOMPARE(PRGUtils::ecuPath(), target);
}

// Blanks alone count as an empty path. Answering No stops Apply and keeps the dialog open, so the
// same dialog can be applied again with Yes.
void TestSettingsDialog::blankEcuPathAsksBeforeClearing()
{
    const QString configPath = besideLibrary(QStringLiteral("EdiabasLib.config"));
    const QByteArray config = libConfig(QDir::toNativeSeparators(QDir::tempPath()));
    QVERIFY(writeBytes(configPath, config));
    auto dialog = makeDialog();
    showEdiabasPage(*dialog);
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"))->setText(QStringLiteral("   "));
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::No);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Clear ECU path"));
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("ECU path is empty. Continue and clear it in the config file?"));
    QCOMPARE(applied.count(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(readBytes(configPath), config);
    // The keys before the folder step stay written.
    QVERIFY(AppSettings::instance()->contains("ediabas", "implementation"));

    answerer.setAnswer(QMessageBox::Yes);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(applied.count(), 1);
    // Clearing keeps the EcuPath entry and empties its value; it does not remove the entry.
    QCOMPARE(readBytes(configPath), libConfig(QStringLiteral("")));
}

// Applies twice while the configuration file cannot be rewritten. Cancel keeps the dialog and the
// typed folder; Discard finishes Apply and puts the old folder back into the field.
void TestSettingsDialog::failedEcuPathWriteOffersDiscardOrCancel()
{
    const QString configPath = besideLibrary(QStringLiteral("EdiabasLib.config"));
    const QString shown = QDir::toNativeSeparators(QDir::tempPath());
    // Larger than the write limit below, so its rewrite fails while kovra.ini still fits.
    const QByteArray config = libConfig(shown, "    <!-- " + QByteArray(600, 'x') + " -->\n");
    QVERIFY(writeBytes(configPath, config));
    auto dialog = makeDialog();
    showEdiabasPage(*dialog);
    auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"));
    line->setText(QStringLiteral("/data/ECU"));
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    ModalAnswerer answerer;
    {
        // The limit ends with this block, so it covers the two Apply clicks and not the checks
        // that follow. The 600 filler characters alone exceed 400.
        testsupport::FileSizeLimit limit(400);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        answerer.setAnswer(QMessageBox::Cancel);
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
        QCOMPARE(applied.count(), 0);
        QVERIFY(dialog->isVisible());
        QCOMPARE(line->text(), QStringLiteral("/data/ECU"));

        answerer.setAnswer(QMessageBox::Discard);
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    }
    // One box for each Apply: the answer to the first is not remembered for the second.
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Save ECU path"));
    QVERIFY2(answerer.boxes().first().text.startsWith(
                 QStringLiteral("Could not write ECU path to the config file:\n")),
             qPrintable(answerer.summary()));
    QVERIFY(answerer.boxes().first().text.endsWith(
        QStringLiteral("\n\nClose anyway and discard the change?")));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(line->text(), shown);
    // Two failed attempts must leave the old file whole, neither cut short nor emptied.
    QCOMPARE(readBytes(configPath), config);
}

void TestSettingsDialog::connectionBoxAndTestFromTheMenu()
{
    QVERIFY(writeBytes(besideLibrary(QStringLiteral("EdiabasLib.config")),
                       libConfig(QDir::toNativeSeparators(QDir::tempPath()))));
    auto dialog = makeDialog();
    showEdiabasPage(*dialog);
    QCOMPARE(dialog->findChild<QGroupBox*>(QStringLiteral("connectionGroupBox"))->title(),
             QStringLiteral("Connection (EdiabasLib)"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblInterfaceValue"))->text(),
             QStringLiteral("STD:OBD"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblComPort"))->text(),
             QStringLiteral("COM port:"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblComPortValue"))->text(),
             QStringLiteral("COM3"));
    auto* configure = dialog->findChild<QPushButton*>(QStringLiteral("btnConfigureInterface"));
    QVERIFY(configure->isEnabled());
    QCOMPARE(configure->text(), QStringLiteral("Configure EdiabasLib..."));
    const QString loaded = dialog->findChild<QLabel*>(QStringLiteral("ediabasLoadedLabel"))->text();
    QCOMPARE(loaded,
             QStringLiteral("EdiabasLib 1.4.0.0\n%1")
                 .arg(QDir::toNativeSeparators(EdiabasLoader::currentlyLoaded().path)));

    // Without a runner the test borrows from nobody and runs at once.
    QMenu* menu = dialog->findChild<QToolButton*>(QStringLiteral("menuButton"))->menu();
    // Earlier tests share the same library session, so its call counts start again here. The check
    // for exactly one init then speaks for this menu action alone.
    m_lib->resetStats();
    ModalAnswerer answerer;
    menu->actions().at(2)->trigger();
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY2(answerer.boxes().first().text.startsWith(
                 QStringLiteral("EDIABAS initialized successfully.")),
             qPrintable(answerer.summary()));
    QCOMPARE(m_lib->stat("init"), 1);
    // A busy cursor set during the test must be gone again, or it would stay over the whole
    // application.
    QVERIFY(!QApplication::overrideCursor());
}

void TestSettingsDialog::failedIniWriteKeepsTheDialogOpen_data()
{
    // What Apply writes that no longer fits. A long value fails alone while the short writes after
    // it would fit, so each check shows itself: without it Apply would go on and close.
    QTest::addColumn<QString>("tooLong");
    QTest::addColumn<int>("limit");
    // With 8 bytes not even a section line such as [ediabas] fits, which takes 9, so the first
    // write already fails.
    QTest::newRow("any write") << "" << 8;
    QTest::newRow("hidden result patterns") << "patterns" << 1000;
    QTest::newRow("detected path") << "path" << 1000;
}

void TestSettingsDialog::failedIniWriteKeepsTheDialogOpen()
{
    QFETCH(QString, tooLong);
    QFETCH(int, limit);
    // Twice the limit of 1000 used by the two rows with a long value.
    const QString longText = QStringLiteral("x").repeated(2000);
    auto dialog = makeDialog();
    // The long pattern is still a valid expression, so Apply gets past the pattern check and fails
    // on writing.
    if (tooLong == QLatin1String("patterns")) {
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("hiddenResultsEdit"))
            ->setPlainText(QStringLiteral("^") + longText);
    } else if (tooLong == QLatin1String("path")) {
        // A made-up find with a path of more than 2000 characters; no such file exists. It is
        // marked as BMW because an EdiabasLib copy would be refused and its path would never reach
        // Apply.
        EdiabasApiDetect::Candidate candidate;
        candidate.path = QStringLiteral("/opt/") + longText + QStringLiteral("/api64.dll");
        candidate.source = QStringLiteral("filesystem");
        candidate.bmw = true;
        dialog->setCandidateFinder([candidate] { return QList{ candidate }; });
        // Lives until the end of this branch, so it is gone before the answerer that records the
        // warning is created.
        ModalAnswerer chooser([](QWidget* modal) {
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Use selected"))
                    button->click();
            }
        });
        showEdiabasPage(*dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("btnDetectEdiabas"))->click();
        // Makes sure the long path was really accepted. Otherwise Apply would have nothing too
        // long to write and the row would test something else.
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("cmbImpl"))->currentData(),
                 QVariant(QStringLiteral("bmw")));
    }
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    ModalAnswerer answerer;
    {
        // Set after the dialog is prepared, so that only Apply runs under the limit.
        testsupport::FileSizeLimit fileLimit(limit);
        if (!fileLimit.isActive())
            QSKIP("no file size limit on this platform");
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    }
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().warning);
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("Could not save the settings to %1.")
                 .arg(QDir::toNativeSeparators(iniPath())));
    QCOMPARE(applied.count(), 0);
    QVERIFY(dialog->isVisible());
    // Apply stopped at the failed write: the service settings come later.
    QVERIFY(!AppSettings::instance()->contains("services", "websocket/enabled"));
}

void TestSettingsDialog::mutedStyleAndSecondaryFonts()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(200, 100, 50));
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    // The colour is 60 % text and 40 % window. With a black window only the text part remains:
    // 200, 100 and 50 become 120, 60 and 30, which is 78, 3c and 1e in hexadecimal.
    QCOMPARE(mutedTextStyle(palette), QStringLiteral("color: #783c1e;"));

    const QFont original = QApplication::font();
    struct Case
    {
        QFont font;
        int points;
    };
    // A font sized in pixels reports a point size of -1, so one point less cannot be taken from
    // it; 7 is expected instead. The 12 point font gives 11.
    QFont pixels = original;
    pixels.setPixelSize(13);
    QFont twelve = original;
    twelve.setPointSize(12);
    for (const Case& c : { Case{ pixels, 7 }, Case{ twelve, 11 } }) {
        // Set before the dialog is built, because its labels derive their size from the
        // application font. The dialog is neither shown nor opened on a page, so this checks the
        // styles it is built with.
        QApplication::setFont(c.font);
        SettingsDialog dialog;
        for (const char* name : { "ecuPathSourceLabel", "ediabasLoadedLabel" }) {
            auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            QCOMPARE(label->font().pointSize(), c.points);
            QCOMPARE(label->styleSheet(), mutedTextStyle(dialog.palette()));
        }
    }
    // The application font is shared by the whole process, so it is put back for the tests that
    // follow.
    QApplication::setFont(original);
}

// Follows a registered page from its late creation to Apply, where its answer comes after the ECU
// folder has been written and decides whether the dialog closes.
void TestSettingsDialog::registeredPageIsFilledOnceAndAppliedLast()
{
    QVERIFY(writeBytes(besideLibrary(QStringLiteral("EdiabasLib.config")),
                       libConfig(QDir::toNativeSeparators(QDir::tempPath()))));
    auto dialog = makeDialog();
    // Null until the factory runs, which is how the test tells that adding a page does not create
    // it. It also turns null if the page is destroyed with its parent.
    QPointer<TestPage> page;
    dialog->addPage(QStringLiteral("Extra"), [&page](QWidget* parent) {
        page = new TestPage(parent);
        return page.data();
    });
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("categoryList"));
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(2)->text(), QStringLiteral("Job results"));
    QCOMPARE(list->item(3)->text(), QStringLiteral("Extra"));
    QVERIFY(!page);
    list->setCurrentRow(3);
    QVERIFY(page);
    QCOMPARE(dialog->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->currentWidget(),
             page.data());
    // Leaving and returning must neither create nor fill the page again, or edits made on it would
    // be lost. The visit to row 1 also fills the folder field that is edited below.
    list->setCurrentRow(1);
    list->setCurrentRow(3);
    QCOMPARE(page->fills, 1);

    // A refusal stops Apply after the folder step; the dialog stays.
    page->refuse = true;
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEcuPath"))->setText(QDir::homePath());
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(page->applies, 1);
    QCOMPARE(applied.count(), 0);
    // The folder written before the refusal stays written; a refusing page does not undo the
    // earlier steps.
    QVERIFY(readBytes(besideLibrary(QStringLiteral("EdiabasLib.config")))
                .contains(QDir::toNativeSeparators(QDir::homePath()).toUtf8()));
    page->refuse = false;
    dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QCOMPARE(applied.count(), 1);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
