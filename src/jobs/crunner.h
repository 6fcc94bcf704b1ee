#pragma once

#include "customjobs/customexpressionseditor.h"
#include "diagnostics/repeatedfailurelog.h"
#include "jobs/cjob.h"
#include "jobs/ecudatasolver.h"
#include "jobs/ecumsg.h"
#include "jobs/jobqueue.h"
#include "jobs/mwblockargument.h"
#include "jobs/resultlist.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QSharedPointer>

#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

class EdiabasJobSimulation;
class TranslationMgr;

// Runs one diagnostic job at a time: from the job simulation, as a telegram on the interface
// cable's serial port, or through the EDIABAS session it keeps open between jobs. Built on the
// GUI thread, which keeps its affinity (the background load ends there); runJob and the session
// calls run on the one job thread that drives it. Not reentrant.
class CRunner : public QObject
{
    Q_OBJECT
public:
    // Codes of the runner's own beside those of EDIABAS.
    enum RunnerCode : int {
        CodeOk = 0,
        CodeSerialReplyFaulty = 119,
        CodeSerialPortFailed = 349,
        // EDIABAS put the job in its error state but gave no error code.
        CodeErrorStateWithoutCode = 1000,
        // The telegram text is not whole hexadecimal byte pairs.
        CodeTelegramUnsupported = 1001,
        // The job was still busy when the runner read it: waitbusy off, or stopped meanwhile.
        CodeJobStillBusy = 1002,
        // EDIABAS broke the job off.
        CodeJobBrokenOff = 1003,
    };

    // What the constructor read from the settings.
    struct Settings
    {
        uint32_t pauseAfter = 0;
        uint32_t pauseBefore = 0;
        uint32_t pauseRead = 0;
        bool syncwrite = false;
        bool waitbusy = false;
        bool clearMWBlock = true;
        uint32_t sleepAfterEdiabasJob = 0;
    };

    explicit CRunner(QObject* parent = nullptr);
    // Waits for the background load, then ends the session this runner opened.
    ~CRunner() override;

    // Milliseconds on a steady scale. The script job's time-out reads it; tests step it.
    using Clock = std::function<qint64()>;

    void setSimulationMode(bool on) { simulationmode = on; }
    // An empty clock restores the real one. Set it before the job thread runs script jobs.
    void setScriptClock(Clock clock) { scriptClock = std::move(clock); }
    bool simulationMode() const { return simulationmode; }
    // What answers in simulation mode; owned by the runner.
    EdiabasJobSimulation* simulation() const { return simulator; }
    Settings settings() const;
    bool isSessionOpen() const { return apiinitdone; }
    bool isSerialMode() const { return serialmode; }

    // Job thread: leaves serial mode and opens the session unless this runner has one.
    void ensureEdiabasSession();
    // Job thread: gives the session and the serial port up for a lend.
    void releaseSession();
    // Ends every later busy wait at its first check; jobs still run. Any thread.
    void stop();
    // The same once graceMs have passed, so a job that ends in time still completes. Any thread.
    void stopAfter(int graceMs);

    // The main window's Start and Stop EDIABAS; no runner's flags change.
    static bool initEdiabas();
    static void endEdiabas();

signals:
    // Emitted on the job thread when an EDIABAS job ends, with the job itself, which the
    // receiver may still change. A queued connection cannot carry the reference, and a direct
    // one runs the receiver on the job thread: connect only job-thread code. GUI readers read
    // the published job from the JobResultRing instead.
    void jobFinished(CJob& job, int result);
    void configLoaded();

private slots:
    void onConfigLoadFinished();
    // Thread of this object: a queue change for a job starts its block rewriting over.
    void onJobQueueStatusChanged(JobQueue::Event ev, CJob job);
    void error(QSerialPort::SerialPortError error);

public slots:
    void setPauseAfter(int time);
    // Runs the job in place and returns 0 or an error code. Whether an EDIABAS job is polled
    // while busy is the "waitbusy" setting's choice, not `waitForBusy`'s.
    int runJob(CJob& job, bool waitForBusy = false);
    // Runner thread: one job for a script, with every result set and a readable error. Returns
    // the last EDIABAS state: 1 ready, 2 or 3 failed, 0 stopped while busy. A job still busy
    // after timeoutMs is broken off once.
    int runScriptJob(const QString& ecu, const QString& job, const QString& argument,
                     ResultList& sets, int* errorCode, QString* errorText, int timeoutMs);
    void closeSerialPort();

private:
    int runSimulatedJob(CJob& job);
    int runEdiabasJob(CJob& job);
    int runTelegramJob(CJob& job);
    // Job thread: the port object, created without a parent on first use.
    QSerialPort* ensureSerialPort();
    // Job thread: opens the "serial"/"port" setting with the cable's fixed line settings.
    bool openPort();
    // Job thread: writes the request and collects echo and reply into msg.
    // Returns the ms it waited for the reply's first bytes (the whole wait when none came).
    qint64 exchangeTelegram(const QByteArray& request);
    void readResult(CJob& job, uint16_t index);
    void applyResultUnits(CJob& job);
    void clearMWBlockFunk(CJob* job);
    void readSettings();
    bool stopDue() const;
    // Blocks until the custom expressions are loaded, so no job meets a half-filled set.
    void waitForExpressions();

    bool simulationmode = false;
    bool serialmode = false;
    QDateTime jobTime;
    QElapsedTimer clock;
    log4cplus::Logger logger;
    log4cplus::Logger serialLogger;
    // A pulled cable or a bad telegram fails at every run of the job.
    RepeatedFailureLog serialFailures;
    EdiabasJobSimulation* simulator = nullptr;
    QSerialPort* serialPort = nullptr;
    EcuDataSolver solver;
    bool timedOut = false;
    EcuMsg msg;
    uint32_t pauseAfter = 0;
    uint32_t pauseBefore = 0;
    uint32_t pauseRead = 0;
    bool apiinitdone = false;
    bool apiEnded = false;
    bool syncwrite = false;
    bool waitbusy = false;
    bool clearMWBlock = true;
    uint32_t sleepAfterEdiabasJob = 0;
    CustomExpressionsEditor customExpressions;
    std::atomic_bool stopped{ false };
    std::atomic<qint64> stopAtMs{ -1 }; // on stopClock's scale; -1 while none is asked
    QElapsedTimer stopClock; // started once, so any thread may read it
    Clock scriptClock; // empty: stopClock
    // Jobs that have produced results once, by ECU and key.
    QList<QSharedPointer<CJob>> knownJobs;
    // Unit per ECU, job key and result name, learnt from each job's first run with results.
    std::map<std::string, std::string, std::less<>> unitCache;
    TranslationMgr* translator = nullptr;
    std::string unitKey; // scratch for cache keys, so lookups do not allocate
    QFutureWatcher<void>* configWatcher = nullptr;
    QFuture<void> configFuture; // a copy for the job thread; QFuture is thread-safe
    std::atomic_bool expressionsReady{ false };
    // Measured-value block state per upper-cased ECU and job key; guarded by mwMutex.
    QHash<QString, MWBlockState> mwBlocks;
    QMutex mwMutex;

    // Connects the queue's events to onJobQueueStatusChanged.
    friend class QRunnerThread;
};
