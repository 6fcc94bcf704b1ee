/*
 * Drives the ADX menu of one real MainWindow by triggering its actions, then compares menu texts,
 * queued jobs, the status bar and files on disk. initTestCase puts one usable and one broken
 * definition into a temporary working folder, and the tests share that folder and window. They
 * have the menu refilled through shown() and turn it into plain strings with describe(). Slots run
 * in declaration order, which matters here: the tests that need good.adx come before
 * emptyFolderSaysSo deletes the definitions, and the last test removes the folder itself.
 */
#include "adx/adxdefinitionparser.h"
#include "adx/ui/adxlogrecording.h"
#include "adx/ui/adxmenu.h"
#include "app/mainwindow.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobviews.h"
#include "support/adxdemo.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/standinsession.h"
#include "support/testfiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <cstring>
#include <memory>

using testsupport::ModalAnswerer;

namespace {

const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {} } } })";

// The expected wording while nothing is being recorded; during a recording the same entry's tip
// names the log file instead.
const QString kRecordTip = QStringLiteral(
    "Writes the serial traffic with the ECU into logs\\adx_<date>.log. Start it, run the ADX job "
    "until the problem shows, then use Send logs.");
const QString kSendTip = QStringLiteral("Sends the recorded logs to the Kovr0 developer");

// Flattens a menu to one string per action, so that a single QCOMPARE covers order, titles, tool
// tips and enabled state. A submenu's title stands in brackets, and a disabled entry ends in " |
// disabled".
QStringList describe(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("----");
            continue;
        }
        QString line = action->menu() ? "[" + action->menu()->title() + "]" : action->text();
        // QAction::toolTip() falls back to the action's text when no tip is set, so an entry can
        // show the same words on both sides of the bar.
        line += " | " + action->toolTip();
        if (!action->isEnabled())
            line += " | disabled";
        out << line;
    }
    return out;
}

// Matches the whole text and returns the first hit, or null when there is none. Look an action up
// again after each refill instead of keeping the pointer, as the recording test does.
QAction* actionTitled(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The ADX menu of a real main window over the definition files of its working folder.
class TestMainWindowAdx : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void menuListsUsableAndBrokenFiles();
    void startOpensARunningViewOrSaysWhyNot();
    void emptyFolderSaysSo();
    void recordingFollowsTheMenuAndTheStatusBar();
    void openFolderMakesTheFolderFirst();

private:
    QMenu* adxMenu() const { return m_window->findChild<QMenu*>(QStringLiteral("menuAdx")); }
    // Emits the signal by hand, so the menu refills without popping up on the screen.
    QMenu* shown() const
    {
        QMenu* menu = adxMenu();
        emit menu->aboutToShow();
        return menu;
    }

    // Declared before the window, so it is destroyed after it.
    std::unique_ptr<testsupport::StandinSession> m_session;
    std::unique_ptr<MainWindow> m_window;
    // The parser's own message for zbroken.adx, so the expected menu text follows the parser's
    // wording.
    QString m_brokenError;
};

// The broken file stops inside its header, which gives the parser something to report. That the
// error is not empty is checked here, since the menu test would otherwise compare against a blank
// tip.
void TestMainWindowAdx::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    const QByteArray demo = testsupport::adxdemo::definition();
    QVERIFY(!m_session->work().writeFile("config/adx/good.adx", demo).isEmpty());
    const QString broken
        = m_session->work().writeFile("config/adx/zbroken.adx", "<ADXFORMAT><ADXHEADER>");
    AdxDefinitionParser::parseFile(broken, &m_brokenError);
    QVERIFY(!m_brokenError.isEmpty());
    m_window = std::make_unique<MainWindow>(QStringList{ QStringLiteral("Kovr0") });
}

void TestMainWindowAdx::cleanupTestCase()
{
    m_window.reset();
}

void TestMainWindowAdx::menuListsUsableAndBrokenFiles()
{
    QMenu* menu = adxMenu();
    QVERIFY(menu);
    QVERIFY(menu->menuAction()->isEnabled()); // the set-up installed its filler
    shown();
    shown(); // filled afresh each time, without piling up
    QCOMPARE(describe(menu),
             (QStringList{ "Record ADX log | " + kRecordTip, "Send logs... | " + kSendTip, "----",
                           "[good.adx] | Demo engine stream",
                           "zbroken.adx (not usable) | " + m_brokenError + " | disabled", "----",
                           "Open ADX folder | Open ADX folder" }));
    // Two fills have run by now. A submenu left over from the first would still be a direct child
    // and make this 2.
    QCOMPARE(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // Entries 0 to 2 are Record, Send and the separator, so the first definition file is at 3.
    const QMenu* good = menu->actions().at(3)->menu();
    // QMenu shows no tool tips for its actions unless this property is set.
    QVERIFY(good->toolTipsVisible());
    QCOMPARE(
        describe(good),
        (QStringList{
            "Start Engine data | ADX_GOOD / MONITOR: opens a plot window that keeps it running",
            "Start Temperatures | ADX_GOOD / TEMPERATURES: opens a plot window that keeps it "
            "running" }));
}

void TestMainWindowAdx::startOpensARunningViewOrSaysWhyNot()
{
    testsupport::LogCollector log("adx");
    const QMenu* good = shown()->actions().at(3)->menu();
    QAction* monitor = actionTitled(good, "Start Engine data");
    QVERIFY(monitor);
    monitor->trigger();
    // The job must be in the queue as soon as trigger() returns, while the log message may follow
    // later and is waited for.
    QVERIFY(JobQueue::instance()->findJob("MONITOR.ADX_GOOD").has_value());
    QTRY_VERIFY(log.contains("ADX job added: MONITOR.ADX_GOOD"));
    QVERIFY(log.contains("ADX start good.adx MONITOR"));

    // A host that makes no window.
    JobViews::instance()->setViewFactories(
        [](const CJob&, JobViews::Kind, const JobKey&) { return nullptr; }, {});
    // Has to exist before the trigger, because the warning box appears while trigger() is still
    // running.
    ModalAnswerer answerer;
    QAction* temperatures = actionTitled(good, "Start Temperatures");
    QVERIFY(temperatures);
    temperatures->trigger();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].title, QString("ADX"));
    QCOMPARE(answerer.boxes()[0].text,
             QString("Could not open a plot window for ADX_GOOD / TEMPERATURES."));
    QVERIFY(answerer.boxes()[0].warning);
    // A start that got no window must leave no job behind in the queue.
    QVERIFY(!JobQueue::instance()->findJob("TEMPERATURES.ADX_GOOD").has_value());
}

void TestMainWindowAdx::emptyFolderSaysSo()
{
    // Only the files go; the folder stays, so this covers an empty folder and not an absent one.
    const QDir folder(m_session->work().filePath("config/adx"));
    for (const QString& name : folder.entryList(QDir::Files))
        QVERIFY(QFile::remove(folder.filePath(name)));
    QCOMPARE(describe(shown()),
             (QStringList{ "Record ADX log | " + kRecordTip, "Send logs... | " + kSendTip, "----",
                           "No .adx files in config/adx | No .adx files in config/adx | disabled",
                           "----", "Open ADX folder | Open ADX folder" }));
}

void TestMainWindowAdx::recordingFollowsTheMenuAndTheStatusBar()
{
    QAction* record = actionTitled(shown(), "Record ADX log");
    QVERIFY(record && record->isCheckable() && !record->isChecked());
    record->trigger();
    auto* label = m_window->statusBar()->findChild<QLabel*>(QStringLiteral("lblAdxRecording"));
    QVERIFY(label);
    QVERIFY(label->isVisibleTo(m_window.get()));
    QCOMPARE(label->text(),
             QStringLiteral("Recording ADX log - Tools > ADX > Send logs when done"));
    QCOMPARE(label->styleSheet(), QStringLiteral("color: #d03030; font-weight: bold;"));

    // Filled afresh: ticked, with the file it writes to.
    record = actionTitled(shown(), "Record ADX log");
    QVERIFY(record->isChecked());
    const QString prefix = QStringLiteral("Recording to ");
    QVERIFY2(record->toolTip().startsWith(prefix), qPrintable(record->toolTip()));
    // Cuts the path out of "Recording to <path>. Click to stop." by dropping 13 characters in
    // front and 16 at the end. It has to be read while recording, because the saved message is
    // compared with it later.
    const QString path
        = record->toolTip().mid(prefix.size()).chopped(int(std::strlen(". Click to stop.")));
    QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("adx_")), qPrintable(path));
    QVERIFY(QFile::exists(path));

    record->trigger();
    // Waits until the label no longer exists at all; a label that was merely hidden would still be
    // found.
    QTRY_VERIFY(!m_window->statusBar()->findChild<QLabel*>(QStringLiteral("lblAdxRecording")));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("ADX log saved: %1").arg(QDir::toNativeSeparators(path)));
    QVERIFY(!actionTitled(shown(), "Record ADX log")->isChecked());
}

void TestMainWindowAdx::openFolderMakesTheFolderFirst()
{
    const QString folder = m_session->work().filePath("config/adx");
    QDir(folder).removeRecursively();
    QList<QUrl> opened;
    auto* menu = m_window->findChild<AdxMenu*>();
    QVERIFY(menu);
    // Takes the place of the real opener, so the test records the URL and no file manager starts.
    menu->setFolderOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    actionTitled(shown(), "Open ADX folder")->trigger();
    QVERIFY(QFileInfo(folder).isDir());
    // Comparing the whole list also proves that the folder was opened exactly once.
    QCOMPARE(opened, QList<QUrl>{ QUrl::fromLocalFile(QDir(folder).absolutePath()) });
}

QTEST_MAIN(TestMainWindowAdx)
#include "tst_mainwindowadx.moc"
