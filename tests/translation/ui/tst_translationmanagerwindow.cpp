/*
 * Drives TranslationManagerWindow by clicking its buttons and reads the result from its labels,
 * log, progress bar and message boxes. Builds run a separate lconvert process; most tests put a
 * FakeLconvert in its place, which can hang or fail on demand. The saved locale, the Qt folder and
 * the loaded translations are shared by the whole process, so init() sets the first two back
 * before each test and data row. Settings and files a window should see when it opens are prepared
 * before window() is called; later changes need a click on Refresh.
 */
#include "shell/appsettings.h"
#include "support/fakelconvert.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "translation/translationmanagerservice.h"
#include "translation/translationmgr.h"
#include "translation/ui/translationmanagerwindow.h"
#include "translation/ui/translationviewrform.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

using testsupport::FakeLconvert;
using testsupport::ModalAnswerer;
using Service = TranslationManagerService;

namespace {

// In milliseconds, for waits on a started process. The plain QTRY macros give up after five
// seconds, which a slow machine may exceed.
constexpr int kRunTimeoutMs = 30000;

// Buttons that must be disabled while a build runs and enabled again after it. Cancel is left out
// because it works the other way round.
const char* const kBuildButtons[]
    = { "btnTxtToPo",      "btnPoToQm",         "btnRegenerateAll", "btnApplyLocale",
        "btnSaveQtBinDir", "btnBrowseQtBinDir", "btnRefresh" };

} // namespace

// A test calls window() first; child(), text() and logLines() all read m_window, which is null
// until then.
class TestTranslationManagerWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lconvertStatusSaysWhereTheToolIs_data();
    void lconvertStatusSaysWhereTheToolIs();
    void statusListsTheFilesAndTheSavedLocaleFirst();
    void applySavesTheLocaleAndSaysARestartIsNeeded();
    void savingTheQtFolderStoresItTrimmedOrClearsIt_data();
    void savingTheQtFolderStoresItTrimmedOrClearsIt();
    void runningBuildLocksTheButtonsUntilCancelled();
    void closingTheWindowKillsARunningBuild();
    void finishedRunSetsTheBarAndReloadsOnlyOnSuccess_data();
    void finishedRunSetsTheBarAndReloadsOnlyOnSuccess();
    void viewerOpensInTheDocumentsAreaWhenThereIsOne();
    void helpIsARichTextBox();

private:
    TranslationManagerWindow& window(QMdiArea* area = nullptr);
    template<typename W> W* child(const char* name) const
    {
        W* found = m_window->findChild<W*>(QString::fromLatin1(name));
        // A QVERIFY returns without a value and so cannot stand in a function that returns a
        // pointer. A misspelt name therefore ends the whole program with the name in the message.
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    // An empty log gives a list with one empty string, so last() can be called at any time.
    QStringList logLines() const
    {
        return child<QPlainTextEdit>("txtLog")->toPlainText().split(QLatin1Char('\n'));
    }

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<TranslationManagerWindow> m_window;
    // An existing folder without any tool in it, for looking up lconvert where it must not be
    // found.
    QString m_noTools;
};

void TestTranslationManagerWindow::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), {}).isEmpty());
    m_noTools = m_work->filePath(QStringLiteral("no-tools"));
    QVERIFY(QDir().mkpath(m_noTools));
}

void TestTranslationManagerWindow::init()
{
    // removeRecursively() also succeeds on a folder that does not exist, so the first test passes
    // here too.
    QVERIFY(QDir(Service::translationsDir()).removeRecursively());
    QVERIFY(QDir(m_work->filePath(QStringLiteral("tools"))).removeRecursively());
    QVERIFY(QDir().mkpath(Service::translationsDir()));
    // An empty folder name takes back what the test before may have saved; otherwise its fake tool
    // path would leak into the next test.
    Service::saveQtBinDir(QString());
    Service::saveLocale(QStringLiteral("en_EN"));
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestTranslationManagerWindow::cleanup()
{
    // The window goes while the answerer is still there to take any box it raises on its way out.
    m_window.reset();
    m_answerer.reset();
}

// Opens a new window in place of the one before and shows it. The reference and the child widgets
// taken earlier are valid until the next call, the reset in cleanup() or a reset in the test.
TranslationManagerWindow& TestTranslationManagerWindow::window(QMdiArea* area)
{
    m_window = std::make_unique<TranslationManagerWindow>(area, nullptr);
    m_window->show();
    return *m_window;
}

void TestTranslationManagerWindow::lconvertStatusSaysWhereTheToolIs_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("suffix");
    // Even when nothing is found the label shows a path, namely where the tool was looked for.
    QTest::newRow("nowhere") << ""
                             << "  [NOT FOUND]";
    QTest::newRow("custom folder") << "custom"
                                   << "  [OK, custom Qt bin dir]";
    QTest::newRow("beside the program") << "program"
                                        << "  [OK, bundled]";
}

void TestTranslationManagerWindow::lconvertStatusSaysWhereTheToolIs()
{
    QFETCH(QString, place);
    QFETCH(QString, suffix);
    // Both fakes exist in each row; what differs is which of them the settings and folders point
    // to.
    const FakeLconvert custom(m_work->filePath(QStringLiteral("tools/custom")));
    const FakeLconvert program(m_work->filePath(QStringLiteral("tools/program")));
    QVERIFY(custom.isValid() && program.isValid());
    // Both folders start at the empty one, so that an lconvert installed on the machine cannot be
    // picked up.
    Service::ToolFolders folders{ m_noTools, m_noTools };
    QString expected = QDir(m_noTools).filePath(QStringLiteral("lconvert"));
    if (place == QLatin1String("custom")) {
        Service::saveQtBinDir(custom.folder());
        expected = custom.path();
    } else if (place == QLatin1String("program")) {
        // The custom folder is saved here as well and also holds a working tool, so this row shows
        // that the tool beside the program wins over the custom one.
        folders.program = program.folder();
        Service::saveQtBinDir(custom.folder());
        expected = program.path();
    }
    window().service()->setToolFolders(folders);
    // The window filled its labels on opening, before the folders were replaced, so it has to look
    // again.
    child<QPushButton>("btnRefresh")->click();
    QCOMPARE(text("lblLconvertValue"), expected + suffix);
}

void TestTranslationManagerWindow::statusListsTheFilesAndTheSavedLocaleFirst()
{
    window();
    QCOMPARE(text("lblQmValue"), QStringLiteral("(none found)"));
    QCOMPARE(text("lblIniValue"), AppSettings::instance()->filePath());
    QCOMPARE(text("lblTrDirValue"), Service::translationsDir());

    // The file names carry the locales, de_DE and fr_FR; the contents play no part. Only the .qm
    // file belongs in the list of compiled files.
    m_work->writeFile(QStringLiteral("translations/jobs_all_de_DE.qm"), "x");
    m_work->writeFile(QStringLiteral("translations/custom_jobs_fr_FR.txt"), "");
    Service::saveLocale(QStringLiteral("it_IT"));
    child<QPushButton>("btnRefresh")->click();
    QCOMPARE(text("lblQmValue"), QStringLiteral("jobs_all_de_DE.qm"));
    QCOMPARE(text("lblCurrentLocaleValue"), QStringLiteral("it_IT"));
    auto* combo = child<QComboBox>("comboLocale");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // No file exists for it_IT, yet it is saved, so it is put ahead of the two found in the
    // folder.
    QCOMPARE(items, (QStringList{ "it_IT", "de_DE", "fr_FR" }));
    QCOMPARE(combo->currentText(), QStringLiteral("it_IT"));

    // fr_FR has a file of its own. It is selected where it stands, at index 1, and not added a
    // second time, so two items remain.
    Service::saveLocale(QStringLiteral("fr_FR"));
    child<QPushButton>("btnRefresh")->click();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), 1);
}

void TestTranslationManagerWindow::applySavesTheLocaleAndSaysARestartIsNeeded()
{
    window();
    auto* combo = child<QComboBox>("comboLocale");
    // Blank text must leave the saved locale alone. It raises no box either: the count of one
    // further down covers both clicks.
    combo->setEditText(QStringLiteral("   "));
    child<QPushButton>("btnApplyLocale")->click();
    QCOMPARE(Service::currentLocale(), QStringLiteral("en_EN"));

    // The blanks around the name must not reach the settings, the log or the message.
    combo->setEditText(QStringLiteral(" de_DE "));
    child<QPushButton>("btnApplyLocale")->click();
    QCOMPARE(Service::currentLocale(), QStringLiteral("de_DE"));
    QCOMPARE(text("lblCurrentLocaleValue"), QStringLiteral("de_DE"));
    QVERIFY(logLines().contains(
        QStringLiteral("Saved locale='de_DE' to ini. Restart required for it to take effect.")));
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().first().title, QStringLiteral("Job Translation Files"));
    QCOMPARE(m_answerer->boxes().first().text,
             QStringLiteral("Locale set to 'de_DE'.\nRestart the application for the change to "
                            "take effect."));
}

void TestTranslationManagerWindow::savingTheQtFolderStoresItTrimmedOrClearsIt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    QTest::newRow("folder") << "  /opt/qt/bin "
                            << "/opt/qt/bin"
                            << "Saved custom Qt bin dir: /opt/qt/bin";
    QTest::newRow("cleared") << " "
                             << ""
                             << "Cleared custom Qt bin dir: using the bundled lconvert.exe.";
}

void TestTranslationManagerWindow::savingTheQtFolderStoresItTrimmedOrClearsIt()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, line);
    // A value to start from, so that the "cleared" row has something to clear.
    Service::saveQtBinDir(QStringLiteral("/old/bin"));
    window();
    auto* edit = child<QLineEdit>("editQtBinDir");
    QCOMPARE(edit->text(), QStringLiteral("/old/bin"));
    edit->setText(typed);
    child<QPushButton>("btnSaveQtBinDir")->click();
    QCOMPARE(logLines().last(), line);
    // Clearing stores an empty value and keeps the key. The comparison below could not tell that
    // from a missing key, since both read as an empty string.
    QVERIFY(AppSettings::instance()->contains(QStringLiteral("translation"),
                                              QStringLiteral("qtBinDir")));
    QCOMPARE(AppSettings::instance()
                 ->value(QStringLiteral("translation"), QStringLiteral("qtBinDir"))
                 .toString(),
             stored);
    // The field shows the trimmed text too, so what the user sees is what was stored.
    QCOMPARE(edit->text(), stored);
}

void TestTranslationManagerWindow::runningBuildLocksTheButtonsUntilCancelled()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    // The fake keeps running until it is killed, which holds the window in its busy state for as
    // long as the checks take.
    QVERIFY(tool.isValid() && tool.sleepUntilKilled());
    Service::saveQtBinDir(tool.folder());
    // The .po file gives the build something to convert; without one the tool would not need to
    // start.
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.po"), "");
    window();
    QVERIFY(!child<QPushButton>("btnCancel")->isEnabled());

    child<QPushButton>("btnPoToQm")->click();
    // Waits until the tool has really started, so Cancel has a process to end.
    QTRY_COMPARE_WITH_TIMEOUT(tool.runs(), 1, kRunTimeoutMs);
    for (const char* name : kBuildButtons)
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
    QVERIFY(child<QPushButton>("btnCancel")->isEnabled());
    auto* bar = child<QProgressBar>("progressBar");
    // A range from 0 to 0 makes QProgressBar show a busy indicator without a percentage.
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);

    child<QPushButton>("btnCancel")->click();
    // The process ends after the click has returned, so the failure line is waited for. The
    // buttons are then checked at once: they must be free by the time that line is in the log.
    QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(QStringLiteral("=== FAILED ===")), kRunTimeoutMs);
    for (const char* name : kBuildButtons)
        QVERIFY2(child<QPushButton>(name)->isEnabled(), name);
    QVERIFY(!child<QPushButton>("btnCancel")->isEnabled());
    QVERIFY(logLines().contains(QStringLiteral("Cancel requested")));
}

void TestTranslationManagerWindow::closingTheWindowKillsARunningBuild()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    QVERIFY(tool.isValid() && tool.sleepUntilKilled());
    Service::saveQtBinDir(tool.folder());
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.po"), "");
    window();
    child<QPushButton>("btnPoToQm")->click();
    // The process id is known once the fake has started and reported it; until then there is
    // nothing to look up.
    QTRY_VERIFY_WITH_TIMEOUT(tool.processId(1) > 0, kRunTimeoutMs);
    const QString process = QStringLiteral("/proc/%1").arg(tool.processId(1));
    QVERIFY(QFileInfo::exists(process));
    // Closing the window ends its build with it.
    m_window.reset();
    // Checked without waiting, so destroying the window must both kill the process and wait for
    // its end. A child that is killed but not yet waited for would still be listed under /proc.
    QVERIFY(!QFileInfo::exists(process));
}

void TestTranslationManagerWindow::finishedRunSetsTheBarAndReloadsOnlyOnSuccess_data()
{
    QTest::addColumn<bool>("good");
    QTest::newRow("good run, real lconvert") << true;
    QTest::newRow("failed run") << false;
}

void TestTranslationManagerWindow::finishedRunSetsTheBarAndReloadsOnlyOnSuccess()
{
    QFETCH(bool, good);
    // Set up in both rows but chosen only for the failed one. The good row leaves the Qt folder
    // empty and so needs a real lconvert.
    const FakeLconvert failing(m_work->filePath(QStringLiteral("tools/custom")));
    QVERIFY(failing.isValid() && failing.failOnRun(1));
    if (!good)
        Service::saveQtBinDir(failing.folder());
    // The object shared by the process, the one a successful build has to reload.
    TranslationMgr* manager = TranslationMgr::instance(qApp);
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"),
                      "STAT_DREHZAHL_WERT\tRES_L\tEngine speed, rebuilt\n");
    window();

    child<QPushButton>("btnRegenerateAll")->click();
    const QString marker = good ? QStringLiteral("=== DONE ===") : QStringLiteral("=== FAILED ===");
    QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(marker), kRunTimeoutMs);
    auto* bar = child<QProgressBar>("progressBar");
    // The bar leaves its busy range of 0 to 0 in both cases and then stands at 100 or 0.
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), good ? 100 : 0);
    QCOMPARE(logLines().contains(QStringLiteral("Translations reloaded into running app.")), good);
    // Looks the text up by its key: it is there only if the new file was both built and loaded.
    // After a failed run the name stays empty.
    QCOMPARE(manager->resultDisplayName(QStringLiteral("STAT_DREHZAHL_WERT")),
             good ? QStringLiteral("Engine speed, rebuilt") : QString());
    if (good)
        QCOMPARE(text("lblQmValue"), QStringLiteral("jobs_all_en_EN.qm"));
    // Only Apply and Help ask anything.
    QVERIFY2(m_answerer->boxes().isEmpty(), qPrintable(m_answerer->summary()));
    // The next run starts from an empty catalogue again.
    QVERIFY(QDir(Service::translationsDir()).removeRecursively());
    TranslationMgr::reload();
}

void TestTranslationManagerWindow::viewerOpensInTheDocumentsAreaWhenThereIsOne()
{
    // The viewer reads this table when it opens; a missing one would raise an error box and break
    // the check for no boxes below.
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    QMdiArea area;
    area.show();
    window(&area);
    child<QPushButton>("btnOpenViewer")->click();
    QCOMPARE(area.subWindowList().size(), 1);
    auto* viewer = qobject_cast<TranslationViewrForm*>(area.subWindowList().first()->widget());
    QVERIFY(viewer);
    // Closing the viewer's tab must delete it and not just hide it.
    QVERIFY(viewer->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(viewer->isVisible());

    // Replaces the window made for the area. Without an area the viewer is still a child of the
    // manager window, but stands as a window of its own.
    window(nullptr);
    child<QPushButton>("btnOpenViewer")->click();
    auto* own = m_window->findChild<TranslationViewrForm*>();
    QVERIFY(own);
    QVERIFY(own->isWindow());
    QVERIFY(own->isVisible());
    QCOMPARE(own->windowTitle(), QStringLiteral("Translation Viewer"));
    QVERIFY2(m_answerer->boxes().isEmpty(), qPrintable(m_answerer->summary()));
    m_window.reset();
}

void TestTranslationManagerWindow::helpIsARichTextBox()
{
    window();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Job Translation Files"));
    child<QPushButton>("btnHelp")->click();
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().first().title, QStringLiteral("Job Translation Files — Help"));
    // Only the start is compared, which is enough to show that the help is passed as rich text and
    // leaves the rest free to change.
    QVERIFY(m_answerer->boxes().first().text.startsWith(
        QStringLiteral("<h3>Job Translation Files</h3><p><b>Quick answer:</b>")));
}

QTEST_MAIN(TestTranslationManagerWindow)
#include "tst_translationmanagerwindow.moc"
