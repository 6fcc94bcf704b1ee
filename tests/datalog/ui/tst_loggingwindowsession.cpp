/*
 * Starts and stops logging through the shared logging service and checks that the window's status,
 * button, line count and file follow the session. A click only asks the service for something; the
 * answer comes later, so most checks after a click wait for it. Each case begins with one stored
 * job and with the service and markers switched on, and opens its own window. The shutdown case
 * has to run last, because the threads it stops are not started again.
 */
#include "datalog/loggingsettingskeys.h"
#include "datalog/ui/loggingsettingswidget.h"
#include "datalog/ui/loggingwindow.h"
#include "support/loggingwindowrig.h"
#include "support/loggingwindowtest.h"
#include "support/modalanswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

using testsupport::LoggingWindowRig;
using testsupport::ModalAnswerer;

namespace {

namespace Keys = LoggingSettingsKeys;

// A single result gives one table row and one column for the rule, and each published job adds one
// line to the file.
CJob motorJob(const char* rpm = "800")
{
    return LoggingWindowRig::job("DME", "STATUS_MOTOR", { { "STAT_RPM", rpm } });
}

} // namespace

// The logging window with "logging/useService": it runs sessions of the process-wide logging
// service and follows them through the service's signals.
class TestLoggingWindowSession : public testsupport::LoggingWindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void sessionShowsLoggingAndItsTotalOnceStopped();
    void failedSessionShowsItsErrorAndEndsIdle();
    void ruleSessionWaitsForItsRuleAfterEachFile();
    // Last: the logging service and the receiver thread stay stopped.
    void startAfterShutdownSaysTheServiceIsNotAvailable_data();
    void startAfterShutdownSaysTheServiceIsNotAvailable();
};

void TestLoggingWindowSession::initTestCase()
{
    QVERIFY(makeRig());
}

void TestLoggingWindowSession::init()
{
    m_rig->reset();
    // The settings go in after the reset and before a case calls open(). The last case sets this
    // key once more, to a value of its own.
    m_rig->setLogging(Keys::kUseService, true);
    m_rig->setLogging(Keys::kEnableMarkers, true);
    m_rig->storeLatest(motorJob());
}

void TestLoggingWindowSession::cleanup()
{
    // The last case deletes the window itself, which leaves a null pointer here, and deleting that
    // does nothing.
    delete m_window.data();
}

void TestLoggingWindowSession::cleanupTestCase()
{
    // The last case has stopped the threads already, once for each of its rows, so this call has
    // to cope with threads that no longer run.
    LoggingWindowRig::shutdownThreads();
    m_rig.reset();
}

void TestLoggingWindowSession::sessionShowsLoggingAndItsTotalOnceStopped()
{
    open();
    QVERIFY(m_window->usesService());
    QVERIFY(!m_window->dataLogger());
    // Without a session a marker goes nowhere.
    QTest::keyClick(m_window, Qt::Key_Return);

    QTest::mouseClick(exec(), Qt::LeftButton);
    // The id is there as soon as the click returns, while the status has to be waited for.
    const QString id = m_window->sessionId();
    QVERIFY(!id.isEmpty());
    QTRY_COMPARE(pill(), QStringLiteral("Logging"));
    QCOMPARE(exec()->text(), QStringLiteral("Stop"));
    // Kept now, while the session runs, so that the file can be read after the stop.
    const QString file = fileLabel();
    QCOMPARE(QFileInfo(file).absolutePath(), QDir(m_rig->logDir()).absolutePath());
    QCOMPARE(LoggingWindowRig::leaseHolders(), QStringList{ QStringLiteral("logging:") + id });

    LoggingWindowRig::publish(motorJob("1"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    QTest::keyClick(m_window, Qt::Key_Enter);
    // Makes sure the marker has arrived before the next job is published; otherwise the lines that
    // follow could be written with the old marker number.
    QVERIFY(LoggingWindowRig::syncServiceThread());
    LoggingWindowRig::publish(motorJob("2"));
    LoggingWindowRig::publish(motorJob("3"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 3"));

    QTest::mouseClick(exec(), Qt::LeftButton);
    // Checked without waiting: the button is locked from the click until the service reports that
    // the session has ended, so a second click cannot get in between.
    QVERIFY(!exec()->isEnabled());
    QCOMPARE(exec()->text(), QStringLiteral("Stopping..."));
    QTRY_VERIFY(exec()->isEnabled());
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    QCOMPARE(exec()->text(), QStringLiteral("Start Datalog"));
    QCOMPARE(lines(), QStringLiteral("Lines saved: 3"));
    QVERIFY(m_window->sessionId().isEmpty());
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());

    const QStringList written = LoggingWindowRig::csvLines(file);
    QCOMPARE(written.size(), 4);
    QVERIFY2(written.at(1).endsWith(QLatin1String(";Marker.0")), qPrintable(written.at(1)));
    QVERIFY2(written.at(3).endsWith(QLatin1String(";Marker.1")), qPrintable(written.at(3)));
}

void TestLoggingWindowSession::failedSessionShowsItsErrorAndEndsIdle()
{
    open();
    // With a plain file where the log folder should be, no log file can be created. An empty
    // result means that this could not be set up.
    const QString plain = logFolderIsAFile();
    QVERIFY(!plain.isEmpty());

    // Has to exist before the click, since a modal box with nobody to answer it would hold up the
    // test.
    ModalAnswerer answerer;
    QTest::mouseClick(exec(), Qt::LeftButton);
    // The session gets its id first and loses it once the failure is reported, so the error
    // arrives after the start and not during the click.
    QVERIFY(!m_window->sessionId().isEmpty());
    QTRY_VERIFY(m_window->sessionId().isEmpty());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Data logging"));
    QVERIFY2(answerer.boxes().first().text.startsWith(QStringLiteral("Cannot open log file: ")),
             qPrintable(answerer.summary()));
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    QVERIFY(exec()->isEnabled());
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
}

void TestLoggingWindowSession::ruleSessionWaitsForItsRuleAfterEachFile()
{
    open();
    child<QTabWidget>("tabWidget")->setCurrentIndex(2);
    // All rows are ticked after open() and the job has one result, so its column is the only entry
    // and needs no choosing.
    QCOMPARE(child<QComboBox>("cmbJobs")->count(), 1);
    child<QCheckBox>("chkRuleEnable")->setChecked(true);
    child<QLineEdit>("txtMin")->setText(QStringLiteral("100"));
    child<QLineEdit>("txtMax")->setText(QStringLiteral("1000"));

    QTest::mouseClick(exec(), Qt::LeftButton);
    QTRY_COMPARE(pill(), QStringLiteral("Waiting for rule"));
    QCOMPARE(exec()->text(), QStringLiteral("Stop"));
    QStringList files;
    // 500 lies within 100 to 1000 and opens a file; 5000 lies above and ends it, but not the
    // session. The second round shows that the rule is still being watched, and the names compared
    // below that it opens a new file.
    for (int round = 0; round < 2; ++round) {
        LoggingWindowRig::publish(motorJob("500"));
        QTRY_COMPARE(pill(), QStringLiteral("Logging"));
        files << fileLabel();
        LoggingWindowRig::publish(motorJob("5000"));
        QTRY_COMPARE(pill(), QStringLiteral("Waiting for rule"));
    }
    QVERIFY(files.at(0) != files.at(1));
    QTest::mouseClick(exec(), Qt::LeftButton);
    QTRY_COMPARE(pill(), QStringLiteral("Stopped"));
}

void TestLoggingWindowSession::startAfterShutdownSaysTheServiceIsNotAvailable_data()
{
    QTest::addColumn<bool>("useService");
    QTest::newRow("session") << true;
    // The threads are already stopped when this row begins, so here the window is also opened
    // without them.
    QTest::newRow("own logger") << false;
}

void TestLoggingWindowSession::startAfterShutdownSaysTheServiceIsNotAvailable()
{
    QFETCH(bool, useService);
    m_rig->setLogging(Keys::kUseService, useService);
    open();
    // Comes after open(), so in the first row it is the start, and not the opening, that meets the
    // stopped service.
    LoggingWindowRig::shutdownThreads();
    ModalAnswerer answerer;
    QTest::mouseClick(exec(), Qt::LeftButton);
    // Counted without waiting: the start is refused within the click itself, in contrast to a
    // session that fails later.
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("The logging service is not available."));
    QVERIFY(m_window->sessionId().isEmpty());
    QVERIFY(!m_window->isLogging());
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    QCOMPARE(exec()->text(), QStringLiteral("Start Datalog"));
    QVERIFY(exec()->isEnabled());
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
    // Dropping the ring reader used to wait on the receiver thread, which never answers once it
    // has stopped.
    delete m_window.data();
    QVERIFY(!m_window);
}

QTEST_MAIN(TestLoggingWindowSession)
#include "tst_loggingwindowsession.moc"
