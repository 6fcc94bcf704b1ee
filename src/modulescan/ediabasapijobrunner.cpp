/*
 * Runs EDIABAS jobs one at a time and turns what comes back into a JobOutcome. The session must be
 * opened first; a run then sends the job, polls until the state leaves busy, and either reads the
 * result sets or builds an error message. The state returned by the wait decides the rest: ready
 * without a break leads to results, still busy after a break leads to a fresh session. The flag
 * m_open guards jobs, configuration reads and the closing call.
 */
#include "modulescan/ediabasapijobrunner.h"

#include "diagnostics/logformat.h"
#include "jobs/cjobresult.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "modulescan/jobresulthelpers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

const char kLoggerName[] = "modulescan.job";
constexpr int kLogMaxLen = 200;
constexpr int kDumpMaxLen = 120;

// EDIABAS's current error text, empty when it has none.
QString apiErrorMessage()
{
    const char* text = apiErrorText();
    return text ? decodeEdiabasText(text, static_cast<qsizetype>(strnlen(text, kApiErrorTextSize)))
                : QString();
}

// strnlen stops at the end of the buffer, so text that fills it without a terminating zero is not
// read past it.
QString terminatedText(const char* buffer, size_t size)
{
    return decodeEdiabasText(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

// Hex pairs separated by blanks, so a scan log shows byte boundaries ("01 AB FF").
QString binaryText(const char* name, uint16_t set)
{
    uint8_t bytes[kApiBinaryBufferSize];
    uint16_t length = 0;
    if (!apiResultBinary(bytes, &length, name, set, sizeof(bytes)))
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), length).toHex(' ').toUpper());
}

// Set 0 is read along with sets 1 to count, so a count of 2 gives three entries. Result indexes
// within a set start at 1.
ResultSets readResultSets()
{
    ResultSets sets;
    uint16_t count = 0;
    apiResultSets(&count);
    // int counters: a count of 65535 would never end a 16-bit loop.
    for (int set = 0; set <= count; ++set) {
        const auto setNumber = static_cast<uint16_t>(set);
        // Zero beforehand, so a call that leaves it alone gives the set an empty list.
        uint16_t results = 0;
        apiResultNumber(&results, setNumber);
        QList<CJobResult> list;
        list.reserve(results);
        for (int index = 1; index <= results; ++index) {
            char name[kApiNameBufferSize] = {};
            apiResultName(name, static_cast<uint16_t>(index), setNumber, sizeof(name));
            char text[kApiTextBufferSize];
            // The buffer is not initialised as a whole; this one byte makes it an empty string
            // should the call write nothing.
            text[0] = '\0';
            apiResultText(text, name, setNumber, "", sizeof(text));
            int format = CJobResult::FormatText;
            if (!apiResultFormat(&format, name, setNumber))
                format = CJobResult::FormatText;

            CJobResult r;
            r.name = name;
            r.displayName = r.name;
            r.format = format;
            r.formatName = CJobResult::formatNameFor(format);
            // Binary results are fetched again as bytes, and the text read above is dropped for
            // them.
            r.text = format == CJobResult::FormatBinary ? binaryText(name, setNumber)
                                                        : terminatedText(text, sizeof(text));
            list.append(r);
        }
        // Stored even when the list is empty, so the set numbers have no gaps.
        sets.insert(set, list);
    }
    return sets;
}

} // namespace

// Opens nothing: until open() succeeds, run returns ERROR and configValue an empty text.
EdiabasApiJobRunner::EdiabasApiJobRunner(std::function<bool()> cancelCheck, Sleep sleep)
    : m_cancelCheck(std::move(cancelCheck))
    , m_sleep(std::move(sleep))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

EdiabasApiJobRunner::~EdiabasApiJobRunner()
{
    close();
}

void EdiabasApiJobRunner::pause(int ms)
{
    // Calling an empty std::function throws, hence the test; isCancelled does the same for
    // m_cancelCheck.
    if (m_sleep)
        m_sleep(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

bool EdiabasApiJobRunner::open()
{
    // A second call neither starts another session nor waits again.
    if (m_open)
        return true;
    KLOG_INFO(m_logger, "apiInit, apiState before: %d", apiState());
    if (!apiInit()) {
        m_lastError = apiErrorMessage();
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("apiInit failed");
        KLOG_ERROR(m_logger, "apiInit failed: %S", logText(m_lastError, kLogMaxLen));
        return false;
    }
    pause(kOpenPauseMs);
    m_open = true;
    KLOG_INFO(m_logger, "EDIABAS session open");
    return true;
}

void EdiabasApiJobRunner::close()
{
    if (!m_open)
        return;
    apiEnd();
    m_open = false;
    KLOG_INFO(m_logger, "EDIABAS session closed");
}

bool EdiabasApiJobRunner::isCancelled()
{
    return m_cancelCheck ? m_cancelCheck() : false;
}

QString EdiabasApiJobRunner::configValue(const QString& name)
{
    if (!m_open)
        return {};
    char value[kApiConfigBufferSize] = {};
    if (!apiGetConfig(name.toLatin1().constData(), value, sizeof(value)))
        return {};
    return terminatedText(value, sizeof(value)).trimmed();
}

JobOutcome EdiabasApiJobRunner::run(const QString& sgbd, const QString& job, const QString& args,
                                    int timeoutMs)
{
    const QString described = describeJob(sgbd, job, args);
    if (!m_open) {
        KLOG_WARN(m_logger, "not sent, session closed: %S", described);
        return { JobOutcome::ERROR, QStringLiteral("EDIABAS session not open") };
    }
    // Tested before sending, so while the cancel check holds, jobs end here without reaching
    // EDIABAS.
    if (isCancelled()) {
        KLOG_INFO(m_logger, "not sent, cancelled: %S", described);
        return { JobOutcome::CANCELLED, QStringLiteral("Cancelled") };
    }
    KLOG_DEBUG(m_logger, ">> %S timeout %d ms", described, timeoutMs);
    QElapsedTimer clock;
    clock.start();
    // The temporary byte arrays live until the end of this statement, so the pointers are valid
    // for the whole call.
    apiJob(sgbd.toLatin1().constData(), job.toLatin1().constData(), args.toLatin1().constData(),
           "");

    std::optional<JobOutcome::Status> broken;
    const int state = waitForJob(timeoutMs, broken);
    // Ready alone is not enough: a job that finished in the very poll that broke it is ready too,
    // but its results are not read.
    if (!broken && state == kApiReady) {
        JobOutcome outcome(JobOutcome::OK, QString());
        outcome.apiState = state;
        outcome.resultSets = readResultSets();
        // Set 0 is not counted: sets 0, 1 and 2 are logged as 2 result sets.
        KLOG_INFO(m_logger, "<< %S OK in %lld ms, %lld result set(s)", described, clock.elapsed(),
                  std::max<qsizetype>(outcome.resultSets.size() - 1, 0));
        if (m_logger.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {
            for (const QString& line : dumpResultSets(outcome.resultSets, kDumpMaxLen))
                KLOG_DEBUG(m_logger, "   %S", line);
        }
        return outcome;
    }

    // No break reason here means the job ended by itself in a state other than ready.
    const JobOutcome::Status status = broken.value_or(JobOutcome::ERROR);
    // Fetched before a reset ends the session. A timeout keeps EDIABAS's own text if there is one,
    // while a cancel always replaces it.
    QString message = apiErrorMessage();
    if (status == JobOutcome::TIMEOUT && message.isEmpty())
        message = QStringLiteral("Timeout");
    else if (status == JobOutcome::CANCELLED)
        message = QStringLiteral("Cancelled");
    if (message.isEmpty())
        message = QStringLiteral("EDIABAS error %1").arg(state);
    KLOG_INFO(m_logger, "<< %S %S after %lld ms (apiState %d): %S", described,
              jobStatusName(status), clock.elapsed(), state, logText(message, kLogMaxLen));

    // Still busy means the break had no effect within its polls; the session is restarted before
    // the next job. The outcome keeps the busy state read before the reset.
    if (state == kApiBusy)
        resetSession();
    JobOutcome outcome(status, message);
    outcome.apiState = state;
    return outcome;
}

// The limit is counted in polls, not clock time, and the break comes one poll after it: 1000 ms
// gives a limit of 20, so a busy job is broken at poll 21, after about 1050 ms. Timeouts below 100
// ms, zero included, give a limit of 1 and a break at poll 2.
int EdiabasApiJobRunner::waitForJob(int timeoutMs, std::optional<JobOutcome::Status>& broken)
{
    const int pollLimit = std::max(timeoutMs / kPollMs, 1);
    int state = apiState();
    // Cancel and limit come before the state, so a job that ends in the poll that passes the
    // limit still counts as timed out.
    for (int polls = 1; state == kApiBusy; ++polls) {
        pause(kPollMs);
        state = apiState();
        const bool cancelled = isCancelled();
        if (cancelled || polls > pollLimit) {
            broken = cancelled ? JobOutcome::CANCELLED : JobOutcome::TIMEOUT;
            break;
        }
    }
    if (!broken)
        return state;

    KLOG_DEBUG(m_logger, "%s, apiBreak()",
               *broken == JobOutcome::CANCELLED ? "cancelled" : "timeout");
    apiBreak();
    // Gives the job up to 20 polls of 50 ms to leave busy; skipped when it had already ended in
    // the last poll above.
    for (int polls = 0; state == kApiBusy && polls < kPollsAfterBreak; ++polls) {
        pause(kPollMs);
        state = apiState();
    }
    return state;
}

// The two pauses add 600 ms to the run that called this, on top of its timeout and the wait after
// the break.
void EdiabasApiJobRunner::resetSession()
{
    KLOG_WARN(m_logger, "EDIABAS stuck in APIBUSY after apiBreak(), resetting session");
    apiEnd();
    pause(kResetEndPauseMs);
    const int result = apiInit();
    KLOG_DEBUG(m_logger, "apiInit after reset == %d", result);
    pause(kResetInitPauseMs);
}
