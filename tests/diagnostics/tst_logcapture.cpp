/*
 * Checks how LogCapture turns log4cplus events into lineLogged signals and how it gives the
 * loggers back. While attached, the named loggers are set to DEBUG; lines logged on the capture's
 * own thread arrive directly, those from a worker thread through the event loop. Detaching or
 * destroying the capture restores the former levels. The loggers belong to one hierarchy shared by
 * the whole process, so init() resets it before each test.
 */
#include "diagnostics/logcapture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <functional>
#include <memory>

namespace {
log4cplus::Logger logger(const char* name)
{
    return log4cplus::Logger::getInstance(name);
}

// Returns after the worker has finished. The calling thread is blocked meanwhile, so signals
// queued for it are delivered only when it next processes events.
void logOnWorker(const std::function<void()>& work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    worker->wait();
}
} // namespace

class TestLogCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void workerEventArrivesOnceWithoutLineEnd();
    void detachWithoutAttachDoesNothing();
    void slotMayLogToCapturedLogger();
    void destroyedCaptureDropsQueuedEvents();

private:
    // log4cplus stays initialized as long as this object lives, which covers all the tests.
    std::unique_ptr<log4cplus::Initializer> m_log;
};

void TestLogCapture::initTestCase()
{
    m_log = std::make_unique<log4cplus::Initializer>();
}

void TestLogCapture::init()
{
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
}

void TestLogCapture::workerEventArrivesOnceWithoutLineEnd()
{
    logger("modulescan").setLogLevel(log4cplus::WARN_LOG_LEVEL);
    LogCapture capture;
    QSignalSpy spy(&capture, &LogCapture::lineLogged);
    capture.attach({ "modulescan", "modulescan.job" });
    // Events of modulescan.job also reach the appenders of its parent modulescan. Attaching to
    // both would deliver the job's line twice, so only the parent is listed, while the level is
    // set on both.
    QCOMPARE(capture.attachedLoggers(), QStringList{ "modulescan" });
    QCOMPARE(logger("modulescan").getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);
    QCOMPARE(logger("modulescan.job").getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);

    logOnWorker([] {
        LOG4CPLUS_DEBUG(logger("modulescan.job"), "probe\r\n");
        LOG4CPLUS_INFO(logger("modulescan"), "done");
    });
    QTRY_COMPARE(spy.count(), 2);
    const QString jobLine = spy.at(0).at(0).toString();
    static const QRegularExpression layout(
        QStringLiteral(R"(^\d\d:\d\d:\d\d,\d{3} \[[^\]]+\] DEBUG modulescan\.job: probe$)"));
    QVERIFY2(layout.match(jobLine).hasMatch(), qPrintable(jobLine));
    // The level is padded to five characters, hence the two spaces after INFO.
    QVERIFY(spy.at(1).at(0).toString().endsWith("INFO  modulescan: done"));

    capture.detach();
    QVERIFY(!capture.isAttached());
    QCOMPARE(logger("modulescan").getLogLevel(), log4cplus::WARN_LOG_LEVEL);
    // The child had no level of its own before, so it has to inherit again instead of keeping a
    // fixed one.
    QCOMPARE(logger("modulescan.job").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    // Emission on the capture's own thread is direct, so a line would show at once.
    LOG4CPLUS_ERROR(logger("modulescan"), "after detach");
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 2);
}

void TestLogCapture::detachWithoutAttachDoesNothing()
{
    logger("modulescan").setLogLevel(log4cplus::WARN_LOG_LEVEL);
    LogCapture capture;
    capture.detach();
    QVERIFY(!capture.isAttached());
    QCOMPARE(logger("modulescan").getLogLevel(), log4cplus::WARN_LOG_LEVEL);
}

void TestLogCapture::slotMayLogToCapturedLogger()
{
    LogCapture capture;
    QStringList lines;
    connect(&capture, &LogCapture::lineLogged, this, [&lines](const QString& line) {
        lines << line;
        // Only the first line triggers another one; without this condition the slot would call
        // itself through the logger without end.
        if (lines.size() == 1)
            LOG4CPLUS_DEBUG(logger("modulescanwindow"), "shown in tab");
    });
    capture.attach({ "modulescanwindow", "modulescanwindow" });
    LOG4CPLUS_DEBUG(logger("modulescanwindow"), "first");
    // Both lines are there without running the event loop, because logger and capture share a
    // thread.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(1).endsWith("modulescanwindow: shown in tab"));
    capture.detach();
    // A repeated name must not leave the logger at the capture's DEBUG.
    QCOMPARE(logger("modulescanwindow").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
}

void TestLogCapture::destroyedCaptureDropsQueuedEvents()
{
    int received = 0;
    auto capture = std::make_unique<LogCapture>();
    connect(capture.get(), &LogCapture::lineLogged, this, [&received] { ++received; });
    capture->attach({ "modulescan" });
    logOnWorker([] {
        for (int i = 0; i < 50; ++i)
            LOG4CPLUS_DEBUG(logger("modulescan"), "queued " << i);
    });
    // The worker's 50 events are still queued here, as the event loop has not run since;
    // destroying the capture has to discard them.
    capture.reset();
    QCoreApplication::processEvents();
    QCOMPARE(received, 0);
    QCOMPARE(logger("modulescan").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    // An appender left behind would keep receiving later events for a capture that is gone.
    QVERIFY(logger("modulescan").getAllAppenders().empty());
}

QTEST_GUILESS_MAIN(TestLogCapture)
#include "tst_logcapture.moc"
