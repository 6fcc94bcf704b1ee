/*
 * Checks the rows of the Service page by pressing the dialog's own buttons and comparing the text,
 * colour and button caption with the state of the worker behind them. init() empties the settings
 * before each test; a test then builds its own window through the rig, and all but the last open
 * the dialog by launching its menu action. The workers report from other threads, so changes are
 * awaited with the QTRY macros, while settle() comes before a check that something did not happen.
 * Settings and job queue are shared by the whole process, so a test that adds jobs removes them
 * before it ends.
 */
#include "app/mainwindow.h"
#include "app/toollaunchers.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdatabase.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "shell/appsettings.h"
#include "shell/ui/settingsdialog.h"
#include "support/logcollector.h"
#include "support/mainwindowrig.h"
#include "support/sqlitefile.h"
#include "support/testnet.h"
#include "support/wstestclient.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

// The settings dialog's Service page over a real main window: the WebSocket server on its
// thread, the day-database writer on the pool and the runner, each row following the worker.
namespace {

const QString kServices = QString::fromLatin1(PhoneLinkSettings::kServicesGroup);
const QString& kPairingSecret = testsupport::MainWindowRig::pairingSecret();

// The two jobs the tests put into the queue, each with one set that holds a single real value.
const QByteArray kRunningDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {
  "STATUS_DREHZAHL": { "sets": [[ { "name": "N", "format": "real", "value": 800 } ]] },
  "STATUS_LMM": { "sets": [[ { "name": "M", "format": "real", "value": 12 } ]] }
} } } })";

// Searches the whole tree below the parent for an object with this name and type, and gives null
// when none fits. The names in the tests must therefore match the object names of the dialog and
// the main window exactly.
template<typename T> T* child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

QString statusOf(const QObject& dialog, const char* label)
{
    return child<QLabel>(dialog, label)->text();
}

// Reads the database file of the current day through a connection of its own, so a run counts only
// once the writer has put it there. The date is taken anew on each call. The job name goes into
// the SQL as it is and must hold no quote.
int storedRuns(const char* jobName)
{
    testsupport::SqliteFile file(jobDatabasePath(QDate::currentDate()));
    return file
        .scalar("SELECT COUNT(*) FROM job_executions e JOIN jobs j ON j.id = e.jobId "
                "WHERE j.name = '"
                + QString::fromLatin1(jobName) + "'")
        .toInt();
}

// Everything the server's thread has emitted so far has reached this thread.
void settle(WebSocketServer* server)
{
    // The empty call queues behind what was already posted to the server's thread and blocks until
    // it has run. Signals sent from there before it are then waiting in this thread's event queue,
    // and processEvents() delivers them. The server must live on another thread: a blocking call
    // into one's own thread never returns.
    QMetaObject::invokeMethod(
        server, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
}

} // namespace

// One process, one kovra.ini (fixed at first use): each test starts from an emptied file.
class TestMainWindowServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void webSocketRowFollowsTheServer();
    void webSocketStartOnTakenPortsStaysStopped();
    void databaseRowFollowsStopAndStart();
    void runnerRowTurnsGrayWhileEdiabasIsLent();
    void applyStoresTheServiceKeysAndStartsNothing();
    void storedPortOutside16BitsStartsOnTheDefault();

private:
    std::unique_ptr<MainWindow> makeWindow()
    {
        return testsupport::MainWindowRig::makeWindow(QStringList{ "Kovr0" });
    }
    // Launches the dialog the way the menu does, and gives null if the action opens something
    // else. The QPointer turns null when the dialog is deleted, which the Apply test waits for.
    static QPointer<SettingsDialog> openDialog(MainWindow& window)
    {
        QAction* action = child<QAction>(window, "actionSerial_Port_2");
        return qobject_cast<SettingsDialog*>(window.toolLaunchers().launch(action));
    }
    AppSettings& settings() { return *AppSettings::instance(); }

    // A member, so that what initTestCase() sets up lasts for all the tests of the run.
    testsupport::MainWindowRig m_rig;
};

void TestMainWindowServices::initTestCase()
{
    QString error;
    // When a check fails here, Qt Test runs none of the test functions, so they can take the rig
    // and its job description for granted.
    QVERIFY2(m_rig.setUp(&error), qPrintable(error));
    QVERIFY(m_rig.standin().useDescription(kRunningDescription));
}

void TestMainWindowServices::init()
{
    QFile ini(settings().filePath());
    // Opening with Truncate is what empties the file; nothing needs to be written.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.close();
    // Windows built by the tests leave the WebSocket server idle unless a test overrides this key
    // before it builds its window, as the last one does.
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kEnabledKey), false);
}

void TestMainWindowServices::webSocketRowFollowsTheServer()
{
    auto window = makeWindow();
    const QPointer<SettingsDialog> dialog = openDialog(*window);
    QVERIFY(dialog);
    auto* status = child<QLabel>(*dialog, "wsStatus");
    auto* button = child<QPushButton>(*dialog, "wsBtn");
    // Disabled at start: the server exists but does not listen, and the row says so.
    QCOMPARE(status->text(), QStringLiteral("○ Stopped"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: gray;"));
    QCOMPARE(button->text(), QStringLiteral("Start"));

    // Both spies are in place before the first press, so the counts at the end cover all three:
    // start, stop, start.
    QSignalSpy starts(dialog, &SettingsDialog::webSocketStartRequested);
    QSignalSpy stops(dialog, &SettingsDialog::webSocketStopRequested);
    // The port is only typed into the field, never saved, and must reach the server through the
    // start signal.
    const quint16 port = testsupport::freeTcpPort();
    child<QLineEdit>(*dialog, "wsPortEdit")->setText(QString::number(port));
    button->click();
    QTRY_COMPARE(status->text(), QStringLiteral("● 0 clients"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: green;"));
    QCOMPARE(button->text(), QStringLiteral("Stop"));

    {
        testsupport::WsTestClient client;
        QVERIFY(client.open(port, kPairingSecret));
        QTRY_COMPARE(status->text(), QStringLiteral("● 1 client"));

        // Stopped with the client still connected: the row goes to Stopped, not to a client count,
        // and the client sees its connection closed.
        button->click();
        QTRY_COMPARE(status->text(), QStringLiteral("○ Stopped"));
        QCOMPARE(button->text(), QStringLiteral("Start"));
        QVERIFY(client.waitForClosed());
    }
    // The second press asks for a start on the field's port again, and the server listens.
    button->click();
    QTRY_COMPARE(status->text(), QStringLiteral("● 0 clients"));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(starts.count(), 2);
    // The last recorded signal's first argument is the port that the dialog asked for.
    QCOMPARE(starts.last().first().value<quint16>(), port);
    testsupport::WsTestClient again;
    QVERIFY(again.open(port, kPairingSecret));
    // Nothing of the field was stored.
    QVERIFY(!settings().contains(kServices, QString::fromLatin1(PhoneLinkSettings::kPortKey)));
}

void TestMainWindowServices::webSocketStartOnTakenPortsStaysStopped()
{
    // The server tries the port and the one after it: hold both.
    QTcpServer first;
    QTcpServer second;
    // Port 0 lets the system choose the first port, and the second must be the next one up: 40000
    // needs 40001. If that one is taken, both are tried afresh, up to 20 times. 65535 is passed
    // over because 65536 cut to 16 bits is 0, which would let the second socket listen on an
    // unrelated port and end the loop.
    for (int attempt = 0; attempt < 20 && !second.isListening(); ++attempt) {
        first.close();
        QVERIFY(first.listen(QHostAddress::LocalHost, 0));
        if (first.serverPort() < 0xFFFF)
            second.listen(QHostAddress::LocalHost, quint16(first.serverPort() + 1));
    }
    QVERIFY(second.isListening());

    const testsupport::LogCollector log(QStringLiteral("websocket"));
    auto window = makeWindow();
    const QPointer<SettingsDialog> dialog = openDialog(*window);
    child<QLineEdit>(*dialog, "wsPortEdit")->setText(QString::number(first.serverPort()));
    child<QPushButton>(*dialog, "wsBtn")->click();
    QTRY_VERIFY(log.contains(QStringLiteral("WebSocket server FAILED on both ports")));
    // The row read Stopped before the press as well, so the text proves something only after the
    // server's signals have arrived. The log line alone does not tell that they have.
    settle(window->webSocketServer());
    QCOMPARE(statusOf(*dialog, "wsStatus"), QStringLiteral("○ Stopped"));
    QCOMPARE(child<QPushButton>(*dialog, "wsBtn")->text(), QStringLiteral("Start"));
}

void TestMainWindowServices::databaseRowFollowsStopAndStart()
{
    auto window = makeWindow();
    const QPointer<SettingsDialog> dialog = openDialog(*window);
    auto* status = child<QLabel>(*dialog, "dbStatus");
    auto* button = child<QPushButton>(*dialog, "dbBtn");
    // Only the start of the text is compared, since the queue length after it can change at any
    // moment.
    QVERIFY(status->text().startsWith(QStringLiteral("● Running  queue: ")));
    QCOMPARE(button->text(), QStringLiteral("Stop"));

    QSignalSpy stops(dialog, &SettingsDialog::databaseStopRequested);
    QSignalSpy starts(dialog, &SettingsDialog::databaseStartRequested);
    button->click();
    QCOMPARE(stops.count(), 1);
    QTRY_COMPARE(status->text(), QStringLiteral("○ Stopped"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: gray;"));
    QVERIFY(window->databaseWorker()->isStopped());

    // One button both stops and starts, so the next press waits until its caption has changed.
    QTRY_COMPARE(button->text(), QStringLiteral("Start"));
    button->click();
    QCOMPARE(starts.count(), 1);
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("● Running  queue: ")));
    QCOMPARE(button->text(), QStringLiteral("Stop"));

    // The restarted writer stores runs in today's database.
    CJob job("D_MOTOR", "STATUS_DREHZAHL");
    JobQueue::instance()->addJob(job);
    // The job has to be run and then written by the pool before the count rises, hence the longer
    // limit of 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(storedRuns("STATUS_DREHZAHL") > 0, 10000);
    // The queue outlives this window, and the runner test expects to start from 0 jobs.
    JobQueue::instance()->removeJob(job);
}

void TestMainWindowServices::runnerRowTurnsGrayWhileEdiabasIsLent()
{
    auto window = makeWindow();
    const QPointer<SettingsDialog> dialog = openDialog(*window);
    // The process-wide service keeps the first queue it saw: count this window's.
    JobService service(JobQueue::instance());
    dialog->setJobService(&service);
    auto* status = child<QLabel>(*dialog, "runnerStatus");
    QTRY_COMPARE(status->text(), QStringLiteral("● Running  (0 jobs)"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: green;"));
    QCOMPARE(statusOf(*dialog, "loggingStatus"), QStringLiteral("● Ready"));

    CJob speed("D_MOTOR", "STATUS_DREHZAHL");
    CJob air("D_MOTOR", "STATUS_LMM");
    {
        // EDIABAS is lent out for as long as the guard lives, which is this block. The two jobs
        // join the queue meanwhile, and the gray row must still count them.
        EdiabasSessionGuard guard(window->runnerThread(), 5000);
        QVERIFY(guard.ok());
        JobQueue::instance()->addJob(speed);
        JobQueue::instance()->addJob(air);
        QTRY_COMPARE(status->text(), QStringLiteral("○ EDIABAS in use by another tool  (2 jobs)"));
        QCOMPARE(status->styleSheet(), QStringLiteral("color: gray;"));
    }
    // The guard is gone, so the row must recover by itself with both jobs still in the queue.
    QTRY_COMPARE(status->text(), QStringLiteral("● Running  (2 jobs)"));
    JobQueue::instance()->removeJob(speed);
    JobQueue::instance()->removeJob(air);
}

void TestMainWindowServices::applyStoresTheServiceKeysAndStartsNothing()
{
    auto window = makeWindow();
    const QPointer<SettingsDialog> dialog = openDialog(*window);
    // The writer has to be running beforehand, or the same check after Apply would say nothing
    // about the cleared check box.
    QVERIFY(!window->databaseWorker()->isStopped());
    child<QCheckBox>(*dialog, "wsCheck")->setChecked(true);
    child<QLineEdit>(*dialog, "wsPortEdit")->setText(QStringLiteral("34000"));
    child<QCheckBox>(*dialog, "dbCheck")->setChecked(false);
    child<QCheckBox>(*dialog, "mcpCheck")->setChecked(true);
    child<QLineEdit>(*dialog, "mcpPortEdit")->setText(QStringLiteral("13722"));
    // Created just before the press, so it holds only what is logged from Apply onwards.
    const testsupport::LogCollector log(QStringLiteral("websocket"));
    child<QPushButton>(*dialog, "applyButton")->click();
    // Apply closes and deletes the dialog, and the QPointer turning null shows it. No child of the
    // dialog may be touched after this.
    QTRY_VERIFY(!dialog);

    // The keys are spelled out instead of taken from the constants, so a renamed key fails here.
    QCOMPARE(settings().value(kServices, "websocket/enabled").toBool(), true);
    QCOMPARE(settings().value(kServices, "websocket/port").toInt(), 34000);
    QCOMPARE(settings().value(kServices, "database/enabled").toBool(), false);
    QCOMPARE(settings().value("mcp", "enabled").toBool(), true);
    QCOMPARE(settings().value("mcp", "httpPort").toInt(), 13722);
    // The check boxes are for the next program start only.
    QVERIFY(!window->databaseWorker()->isStopped());
    QVERIFY(!window->mcpServer());
    // A start that Apply had queued would have run by the time this returns, so the two checks
    // below cannot pass merely by being early.
    settle(window->webSocketServer());
    QVERIFY(!window->webSocketServer()->isListening());
    QVERIFY(!log.contains(QStringLiteral("attempting port")));
}

// A port above 65535 must not wrap into a plausible one: 70000 less 65536 is 4464. The window has
// to warn and ask for the default port instead.
void TestMainWindowServices::storedPortOutside16BitsStartsOnTheDefault()
{
    // Both keys must be stored before the window is built, because the server is started along
    // with it.
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kEnabledKey), true);
    // Once cut to 16 bits: 70000 listened on 4464.
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kPortKey), 70000);
    const testsupport::LogCollector log;
    quint16 asked = 0;
    const auto window = testsupport::MainWindowRig::makeWindow({ QStringLiteral("Kovr0") }, &asked);
    QVERIFY(log.contains(QStringLiteral("websocket/port is no port number; using %1")
                             .arg(PhoneLinkSettings::kDefaultPort),
                         log4cplus::WARN_LOG_LEVEL));
    // The port the window asked for, recorded by the rig; nothing listens there.
    QCOMPARE(asked, quint16(PhoneLinkSettings::kDefaultPort));
    // The rig moved it onto a free port of 127.0.0.1, where it listens.
    QTRY_VERIFY(log.contains(QStringLiteral("WebSocket server listening on port")));
    QVERIFY(window->webSocketServer()->listeningPort() != asked);
}

// The widgets need a QApplication, which this macro creates before it runs the tests. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
