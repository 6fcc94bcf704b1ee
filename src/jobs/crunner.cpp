/*
 * Runs a diagnostic job through the simulator, a serial telegram or the EDIABAS library and fills
 * the CJob with results, times and error. runJob picks the path; the EDIABAS path opens a session
 * if needed, starts the job, reads its results, evaluates the custom expressions and emits
 * jobFinished. Those expressions load on a pool thread from construction on, and a job waits for
 * them before evaluating. apiinitdone, apiEnded and serialmode record the state of the connection
 * across jobs. Units are learnt from a job's first run with results and reused afterwards.
 */
#include "jobs/crunner.h"

#include "datalog/jobresultlistprocessor.h"
#include "diagnostics/logformat.h"
#include "ediabas/serialsettings.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "jobs/runnersettings.h"
#include "jobsim/ediabasjobsimulation.h"
#include "platform/timerresolution.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QFutureInterface>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kResultSet = 1;
constexpr unsigned long kSessionSettleMs = 20;
constexpr char kStateWithoutCodeText[]
    = "EDIABAS ended the job in its error state without an error code";
constexpr char kStillBusyText[] = "The job was still busy when it was stopped.";
constexpr char kBrokenOffText[] = "The job was broken off.";

// A missing key gives the default pause, but a stored value that is no number, such as "abc",
// gives 0, that is no pause.
uint32_t readPause(AppSettings* settings, const char* group, const char* key)
{
    bool ok = false;
    const uint value
        = settings->value(QLatin1String(group), QLatin1String(key), RunnerSettings::kDefaultPause)
              .toUInt(&ok);
    return ok ? value : 0;
}

bool readFlag(AppSettings* settings, const char* group, const char* key, bool defaultValue)
{
    return settings->value(QLatin1String(group), QLatin1String(key), defaultValue).toBool();
}

// The key of a job's identity without building the QString of CJob::key().
const std::string& jobKeyOf(const CJob& job)
{
    return job.virtualName.empty() ? job.jobName : job.virtualName;
}

// The same identity as CJob::operator==, compared without converting the names to QString.
bool sameJob(const CJob& a, const CJob& b)
{
    return a.ecu == b.ecu && jobKeyOf(a) == jobKeyOf(b);
}

// ECU "A", job "B" and result "C" give "A|B.C". The caller's string is reused, so its capacity
// survives from one result to the next.
void buildUnitKey(std::string& key, const CJob& job, const std::string& resultName)
{
    key.clear();
    key.append(job.ecu).append(1, '|').append(jobKeyOf(job)).append(1, '.').append(resultName);
}

} // namespace

CRunner::CRunner(QObject* parent)
    : QObject(parent)
{
    unitKey.reserve(128);
    // Deadlines for stopping are points on this clock, so it must run before stopAfter or stopDue
    // is called.
    stopClock.start();

    configWatcher = new QFutureWatcher<void>(this);
    // Connected before setFuture so that a load which finishes at once is still announced.
    connect(configWatcher, &QFutureWatcher<void>::finished, this, &CRunner::onConfigLoadFinished);
    if (QThreadPool* pool = QThreadPool::globalInstance()) {
        configFuture = QtConcurrent::run(pool, [this] {
            customExpressions.loadConfig();
            // Set after the load, with release order: a thread that sees the flag through the
            // acquire load in waitForExpressions also sees the loaded expressions.
            expressionsReady.store(true, std::memory_order_release);
        });
    } else {
        // Shutting down: no load, and the future reports that at once.
        QFutureInterface<void> cancelled;
        // The future must be reported as finished as well as cancelled, or waitForFinished would
        // block on it.
        cancelled.reportStarted();
        cancelled.reportCanceled();
        cancelled.reportFinished();
        configFuture = cancelled.future();
    }
    configWatcher->setFuture(configFuture);

    translator = TranslationMgr::instance();
    simulator = new EdiabasJobSimulation(this);
    logger = log4cplus::Logger::getInstance("runner");
    serialLogger = log4cplus::Logger::getInstance("serial");
    // Lets the error type be passed by name through queued signal connections.
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    solver.loadTables();
    // Must come before the log lines below, which print two of the values read here.
    readSettings();

    KLOG_INFO(logger, "sleepAfterEdiabasJob :%d", sleepAfterEdiabasJob);
    if (syncwrite)
        KLOG_ERROR(logger, "syncwrite active");
    else
        KLOG_ERROR(logger, "syncwrite NOT active");
}

CRunner::~CRunner()
{
    KLOG_DEBUG(logger, "> ~CRUNNER");
    // The pool task writes into customExpressions; it must be done before anything goes.
    configFuture.waitForFinished();
    // Only the session this runner opened: ending another owner's session would cut it off.
    if (apiinitdone)
        apiEnd();
    // The simulator is also a child of this object; deleting it here takes it off the child list,
    // so QObject does not delete it again.
    delete simulator;
    simulator = nullptr;
    delete serialPort;
    serialPort = nullptr;
    KLOG_DEBUG(logger, "< ~CRUNNER");
}

void CRunner::readSettings()
{
    using namespace RunnerSettings;
    AppSettings* settings = AppSettings::instance();
    const char* serial = SerialSettings::kGroup;
    pauseAfter = readPause(settings, serial, SerialSettings::kPauseAfterKey);
    pauseBefore = readPause(settings, serial, SerialSettings::kPauseBeforeKey);
    pauseRead = readPause(settings, serial, SerialSettings::kPauseReadKey);
    syncwrite = readFlag(settings, serial, SerialSettings::kSyncWriteKey,
                         SerialSettings::kDefaultSyncWrite);
    waitbusy = readFlag(settings, serial, SerialSettings::kWaitBusyKey,
                        SerialSettings::kDefaultWaitBusy);
    sleepAfterEdiabasJob = readPause(settings, kEdiabasGroup, kPauseAfterJobKey);
    bool ok = false;
    const uint clear = settings
                           ->value(QLatin1String(kCustomJobGroup), QLatin1String(kClearMWBlockKey),
                                   kDefaultClearMWBlock)
                           .toUInt(&ok);
    // Stored as a number: any value but 0 switches it on, while text that is no number switches it
    // off.
    clearMWBlock = ok && clear != 0;
}

CRunner::Settings CRunner::settings() const
{
    // Filled by position, so the order here must follow the fields of Settings.
    return { pauseAfter, pauseBefore,  pauseRead,           syncwrite,
             waitbusy,   clearMWBlock, sleepAfterEdiabasJob };
}

// Reached through the watcher, so it runs on the thread the runner lives in and not on the pool
// thread that did the loading.
void CRunner::onConfigLoadFinished()
{
    KLOG_INFO(logger, "Custom expressions config loaded successfully in background");
    emit configLoaded();
}

void CRunner::error(QSerialPort::SerialPortError error)
{
    KLOG_WARN(serialLogger, "error: %d", static_cast<int>(error));
}

void CRunner::setPauseAfter(int time)
{
    // Without the clamp, -5 would turn into a pause of 4294967291 ms.
    pauseAfter = static_cast<uint32_t>(std::max(time, 0));
}

// Only sets the flag; a running job notices it at its next call of stopDue.
void CRunner::stop()
{
    stopped.store(true);
}

void CRunner::stopAfter(int graceMs)
{
    // With the clock at 2000, a grace of 500 sets the deadline to 2500. A negative grace counts as
    // 0 and makes the stop due at once.
    stopAtMs.store(stopClock.elapsed() + std::max(graceMs, 0));
}

bool CRunner::stopDue() const
{
    if (stopped.load())
        return true;
    const qint64 at = stopAtMs.load();
    // A negative deadline means that none is set.
    return at >= 0 && stopClock.elapsed() >= at;
}

bool CRunner::initEdiabas()
{
    if (!apiInit())
        return false;
    // Both traces are switched off once the library is initialised; after a failed apiInit they
    // are not touched.
    apiSetConfig("IfhTrace", "0");
    apiSetConfig("ApiTrace", "0");
    return true;
}

void CRunner::endEdiabas()
{
    apiEnd();
}

// Gets the connection ready for an EDIABAS job: a serial port still open from serial mode is
// closed first, then the session is opened unless apiinitdone says it already is.
void CRunner::ensureEdiabasSession()
{
    if (serialmode) {
        KLOG_DEBUG(logger, "serialmode true");
        if (serialPort && serialPort->isOpen()) {
            KLOG_DEBUG(logger, "close serialport");
            serialPort->close();
        }
        KLOG_DEBUG(logger, "endapi");
        // Entering serial mode ended the session already; a second end is not asked of EDIABAS.
        if (!apiEnded)
            apiEnd();
        serialmode = false;
    } else {
        KLOG_DEBUG(logger, "serialmode false");
    }
    if (apiinitdone)
        return;

    KLOG_DEBUG(logger, "apiinitdone == false");
    // A failed opening is not reported here: the job that follows carries the library's error.
    initEdiabas();
    // Gives the newly opened session a moment before the first job is sent.
    QThread::msleep(kSessionSettleMs);
    // Set whether or not the opening worked, so the next job does not repeat the attempt and the
    // pause; releaseSession clears it.
    apiinitdone = true;
    apiEnded = false;
}

// Gives up both the session and the port, so the next EDIABAS job opens a new session. The port
// object is kept, only closed; closeSerialPort also deletes it.
void CRunner::releaseSession()
{
    if (apiinitdone)
        apiEnd();
    apiinitdone = false;
    apiEnded = true;
    if (serialPort && serialPort->isOpen()) {
        KLOG_INFO(serialLogger, "releaseSession: closing the serial port");
        serialPort->close();
    }
    serialmode = false;
}

void CRunner::closeSerialPort()
{
    // A second call finds the pointer null and does nothing.
    if (!serialPort)
        return;
    KLOG_DEBUG(serialLogger, "closeSerialPort on thread %p",
               static_cast<void*>(QThread::currentThreadId()));
    if (serialPort->isOpen())
        serialPort->close();
    delete serialPort;
    serialPort = nullptr;
}

int CRunner::runJob(CJob& job, bool waitForBusy)
{
    // The argument has no effect; the waitbusy setting decides whether a busy job is polled.
    Q_UNUSED(waitForBusy);
    // Results are appended one by one, so those of an earlier run would otherwise stay in front of
    // the new ones.
    job.clearResults();
    // A run that succeeds must not show the error of an earlier run of the same job object.
    job.errorText.clear();
    jobTime = QDateTime::currentDateTime();
    KLOG_DEBUG(logger, ">runjob");
    // Simulation is tested first, so a job with a telegram is simulated too and nothing goes out
    // on the serial line.
    if (simulationmode)
        return runSimulatedJob(job);
    if (job.hasTelegram())
        return runTelegramJob(job);
    return runEdiabasJob(job);
}

int CRunner::runSimulatedJob(CJob& job)
{
    KLOG_TRACE(logger, "simulationmode");
    KLOG_TRACE(logger, "> getJob");
    simulator->runJob(job);
    KLOG_TRACE(logger, "< getJob");
    clearMWBlockFunk(&job);
    if (!job.argument.empty())
        KLOG_INFO(logger, "run simulated job:'%S:%S' with argument:'%S'", job.ecu, job.jobName,
                  job.argument);
    else
        KLOG_INFO(logger, "run simulated job:'%S'", job.jobName);

    // Restarted after the simulator has run: the duration covers the pause and the expressions,
    // not the simulation itself.
    clock.restart();
    QElapsedTimer pause;
    pause.start();
    {
        TimerResolutionScope resolution;
        if (sleepAfterEdiabasJob != 0)
            QThread::msleep(sleepAfterEdiabasJob);
    }
    // Moves the end time on by the pause as measured, which can be longer than the configured
    // sleep.
    job.endTime += pause.elapsed();

    waitForExpressions();
    customExpressions.evaluate(job);
    KLOG_TRACE(logger, "return job");
    job.duration = clock.elapsed();
    applyResultUnits(job);
    return CodeOk;
}

// Returns the library's error code or one of the runner's own codes, and publishes the same code
// with the job. The local state decides which results are read and which code is given, so the
// order of the state queries matters.
int CRunner::runEdiabasJob(CJob& job)
{
    KLOG_DEBUG(logger, "EDIABAS JOB");
    // Started before the session is ensured: a job that has to open one includes the 20 ms
    // settling time in its duration.
    clock.restart();
    ensureEdiabasSession();
    KLOG_DEBUG(logger, ">apijob");
    clearMWBlockFunk(&job);
    if (!job.argument.empty()) {
        KLOG_INFO(logger, "run apijob:'%S:%S' with argument:'%S'", job.ecu, job.jobName,
                  job.argument);
        apiJob(job.ecu.c_str(), job.jobName.c_str(), job.argument.c_str(), "");
    } else {
        KLOG_INFO(logger, "run apijob:'%S'", job.jobName);
        apiJob(job.ecu.c_str(), job.jobName.c_str(), "", "");
    }
    KLOG_INFO(logger, "after apijob");

    int state = apiState();
    KLOG_DEBUG(logger, "state:%d", state);
    bool brokenOffAtStop = false;
    if (waitbusy) {
        // Asks about once per millisecond and tests for a stop in each round, so a job that never
        // becomes ready cannot hold the runner after stop() or a passed deadline.
        while (state == kApiBusy && !stopDue()) {
            KLOG_DEBUG(logger, " APIBUSY ");
            state = apiState();
            QThread::msleep(1);
        }
        // A job EDIABAS still keeps when the runner stops is broken off, not left running.
        if (state == kApiBusy) {
            KLOG_INFO(logger, "stopped while the job was busy - breaking it off");
            apiBreak();
            // state is left at busy on purpose: with this flag set it is not queried again, and
            // the job is reported as still busy.
            brokenOffAtStop = true;
        }
    }
    if (sleepAfterEdiabasJob != 0) {
        KLOG_INFO(logger, "sleeping for %d", sleepAfterEdiabasJob);
        QThread::msleep(sleepAfterEdiabasJob);
    } else {
        KLOG_INFO(logger, "NOT sleeping for %d", sleepAfterEdiabasJob);
    }
    KLOG_DEBUG(logger, "<apijob,apiState=%d", apiState());

    // Taken before the results are read, so the duration includes the busy wait and the pause but
    // not the reading or the expressions.
    job.duration = clock.elapsed();
    jobTime = QDateTime::currentDateTime();
    job.endTime = jobTime.toMSecsSinceEpoch();

    KLOG_DEBUG(logger, "before apiResultNumber:apistate:%d", apiState());
    uint16_t count = 0;
    apiResultNumber(&count, kResultSet);
    KLOG_DEBUG(logger, "start looping results:%d", count);
    // A job in the error state gets no results and no expressions, only its code and text.
    if (state != kApiError) {
        // Results are numbered from 1. With a count of 65535 the index wraps to 0 after the last
        // result, and the second test ends the loop that i <= count alone never would.
        for (uint16_t i = 1; i <= count && i != 0; ++i)
            readResult(job, i);
        waitForExpressions();
        customExpressions.evaluate(job);
    }
    // Not polled (waitbusy off): the library may have finished the job while its results were
    // read, or it may still be running, and then what was read is not its answer.
    if (state == kApiBusy && !brokenOffAtStop) {
        state = apiState();
        KLOG_DEBUG(logger, "state after the results:%d", state);
    }

    int code = apiErrorCode();
    KLOG_DEBUG(logger, "apiErrorCode()==%d,%d", code, apiErrorCode());
    const char* errorText = apiErrorText();
    KLOG_DEBUG(logger, "apiErrorText: '%S'", errorText);
    // Decoded into the job's own string straight away; the library's pointer is not kept.
    if (errorText)
        job.errorText = decodeEdiabasText(errorText, static_cast<qsizetype>(std::strlen(errorText)))
                            .toStdString();
    else
        KLOG_DEBUG(logger, "errTxt == NULL");
    // A job that did not end ready must never be published as success.
    if (state == kApiError && code == 0) {
        // Returning the 0 would read as success. A code other than 0 is passed on unchanged, with
        // the library's text.
        code = CodeErrorStateWithoutCode;
        if (job.errorText.empty())
            job.errorText = kStateWithoutCodeText;
    } else if (state == kApiBusy) {
        code = CodeJobStillBusy;
        job.errorText = kStillBusyText;
    } else if (state == kApiBreak) {
        code = CodeJobBrokenOff;
        job.errorText = kBrokenOffText;
    }
    KLOG_DEBUG(logger, "<runjob");
    applyResultUnits(job);
    // Comes last, so receivers get the job with its units, times and error text in place.
    emit jobFinished(job, code);
    return code;
}

void CRunner::readResult(CJob& job, uint16_t index)
{
    // The access layer copies at most the buffer size; the last byte is forced to NUL anyway.
    char name[kApiNameBufferSize] = {};
    char text[kApiTextBufferSize] = {};
    apiResultName(name, index, kResultSet, sizeof name);
    name[sizeof name - 1] = '\0';
    const int ok = apiResultText(text, name, kResultSet, "", sizeof text);
    text[sizeof text - 1] = '\0';
    // If the call leaves the format unset, -1 remains: the type word is then empty and the
    // library's text is kept.
    int format = -1;
    apiResultFormat(&format, name, kResultSet);
    KLOG_DEBUG(logger, "format:%d", format);

    CJobResult r;
    r.name = name;
    const QString upper = QString::fromUtf8(name).toUpper();
    const QString translated = translator ? translator->resultDisplayName(upper) : QString();
    // Names without a translation are shown as the library spells them.
    r.displayName = translated.isEmpty() ? r.name : translated.toStdString();
    KLOG_DEBUG(logger, "translate: %S -> '%S' (empty=%d)", upper, translated,
               translated.isEmpty() ? 1 : 0);
    if (ok)
        r.text = decodeEdiabasText(text, static_cast<qsizetype>(std::strlen(text)));

    r.format = format;
    r.formatName = CJobResult::formatNameFor(format);
    switch (format) {
    case CJobResult::FormatChar:
        KLOG_TRACE(logger, "CHAR");
        apiResultChar(&r.charValue, name, kResultSet);
        r.text = QString::number(r.charValue);
        break;
    case CJobResult::FormatByte:
        KLOG_TRACE(logger, "BYTE");
        apiResultByte(&r.byteValue, name, kResultSet);
        r.text = QString::number(r.byteValue);
        break;
    case CJobResult::FormatInteger:
        KLOG_TRACE(logger, "INTEGER");
        apiResultInt(&r.intValue, name, kResultSet);
        r.text = QString::number(r.intValue);
        break;
    case CJobResult::FormatWord:
        KLOG_TRACE(logger, "WORD");
        apiResultWord(&r.wordValue, name, kResultSet);
        r.text = QString::number(r.wordValue);
        break;
    case CJobResult::FormatLong:
        KLOG_TRACE(logger, "LONG");
        apiResultLong(&r.longValue, name, kResultSet);
        r.text = QString::number(r.longValue);
        break;
    case CJobResult::FormatDWord:
        KLOG_TRACE(logger, "DWORD");
        apiResultDWord(&r.dwordValue, name, kResultSet);
        r.text = QString::number(r.dwordValue);
        break;
    case CJobResult::FormatBinary: {
        KLOG_TRACE(logger, "BINARY");
        uint8_t bytes[kApiBinaryBufferSize] = {};
        uint16_t length = 0;
        apiResultBinary(bytes, &length, name, kResultSet, sizeof bytes);
        // The reported length may exceed the buffer; the clamp keeps the copy below inside it.
        length = std::min<uint16_t>(length, sizeof bytes);
        // Two upper-case hex digits per byte without separators: the bytes 10 and 255 become
        // "0AFF".
        r.text = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes), length).toHex().toUpper());
        break;
    }
    case CJobResult::FormatReal:
        KLOG_TRACE(logger, "REAL");
        apiResultReal(&r.realValue, name, kResultSet);
        // Only the text is rounded, 12.34567 to "12.346"; realValue keeps full precision.
        r.text = QString::number(r.realValue, 'f', 3);
        break;
    default:
        // Text and unknown codes keep the library's text.
        break;
    }
    job.addResult(r);
}

// Works out units once per job identity. The first run with results is processed and its units go
// into unitCache; later runs take them from there by key without processing the job again.
void CRunner::applyResultUnits(CJob& job)
{
    const auto known
        = std::find_if(knownJobs.cbegin(), knownJobs.cend(),
                       [&job](const QSharedPointer<CJob>& k) { return sameJob(*k, job); });
    // A known job is not learnt from again: a result that the cache does not hold, because the
    // first run lacked it, has its unit cleared.
    if (known != knownJobs.cend()) {
        for (CJobResult& r : job.results) {
            buildUnitKey(unitKey, job, r.name);
            const auto it = unitCache.find(unitKey);
            if (it != unitCache.end())
                r.unit = it->second;
            else
                r.unit.clear();
        }
        return;
    }
    // Learn only from a run with results: a first run that failed would leave the job without
    // units for the rest of the session.
    if (job.results.empty())
        return;
    // A copy, so the processing works on the remembered job and not on the caller's.
    auto remembered = QSharedPointer<CJob>::create(job);
    JobResultListProcessor processor;
    processor.processJob(*remembered);
    knownJobs.append(remembered);
    const QMap<int, CJobResult> processed = processor.results();
    for (auto it = processed.cbegin(); it != processed.cend(); ++it) {
        // Keyed by the name of the processed result; a result of the run finds its unit only under
        // exactly the same name.
        buildUnitKey(unitKey, job, it->name);
        unitCache[unitKey] = it->unit;
    }
    // This run carries the units just learnt, as every later run will.
    for (CJobResult& r : job.results) {
        buildUnitKey(unitKey, job, r.name);
        if (const auto it = unitCache.find(unitKey); it != unitCache.end())
            r.unit = it->second;
    }
}

void CRunner::waitForExpressions()
{
    // The usual way after the first job: one atomic read instead of a wait on the future.
    if (expressionsReady.load(std::memory_order_acquire))
        return;
    // Runs the load here when the pool has not started it yet; a cancelled load counts as done.
    configFuture.waitForFinished();
    // Also covers a cancelled load, where the pool task never sets the flag; later jobs then skip
    // the wait.
    expressionsReady.store(true, std::memory_order_release);
}
