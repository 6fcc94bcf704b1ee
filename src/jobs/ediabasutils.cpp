/*
 * Starts an EDIABAS job, polls its state until it is no longer busy, then copies the result sets
 * into the caller's list. The thread's events are handled between polls, with nested EDIABAS calls
 * blocked. Results are read straight from the API's last job, so they must be fetched before
 * another job starts. apiFinished is emitted whether or not the job succeeded.
 */
#include "jobs/ediabasutils.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>

namespace {

constexpr int kPollIntervalMs = 50;
constexpr int kPollsBeforeBreak = 50;

constexpr char kLoggerName[] = "ediabasutils";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

EdiabasUtils::EdiabasUtils(QObject* parent)
    : QObject(parent)
{
}

int EdiabasUtils::execApiJob(QString ecu, QString jobName, QString params, ResultList& lst)
{
    return runApiJob(ecu, jobName, params, lst, 0);
}

int EdiabasUtils::runApiJob(const QString& ecu, const QString& jobName, const QString& params,
                            ResultList& lst, int firstWaitMs)
{
    // The UTF-8 copies live only until this statement ends.
    apiJob(ecu.toUtf8().constData(), jobName.toUtf8().constData(), params.toUtf8().constData(), "");

    if (firstWaitMs > 0)
        QThread::msleep(static_cast<unsigned long>(firstWaitMs));
    int state = apiState();
    int polls = 0;
    while (state == kApiBusy) {
        QThread::msleep(kPollIntervalMs);
        state = apiState();
        ++polls;
        // First true on poll 51, after about 2.55 s of sleeping; the break is then repeated on
        // each poll while the state stays busy.
        if (polls > kPollsBeforeBreak)
            apiBreak();
        // Handlers run here may not use the session: a nested job would replace this one.
        ApiNestedCallBlock block;
        QCoreApplication::processEvents();
    }

    if (state == kApiReady) {
        uint16_t sets = 0;
        apiResultSets(&sets);
        // Set 0 is read besides the counted ones: a count of 2 reads sets 0, 1 and 2. The int
        // counter can't wrap at 65535 as a uint16_t would.
        for (int set = 0; set <= sets; ++set) {
            QList<CJobResult> results;
            fillResults(results, set);
            // The list isn't cleared first, so entries under other set numbers stay.
            lst.insert(set, results);
        }
    } else {
        const char* error = apiErrorText();
        KLOG_DEBUG(logger(), "direct job %S:%S: %s", ecu, jobName, error ? error : "(no text)");
    }
    KLOG_DEBUG(logger(), "direct job %S:%S ended in state %d after %d polls", ecu, jobName, state,
               polls);
    emit apiFinished();
    return state;
}

int EdiabasUtils::execApiState()
{
    return apiState();
}

void EdiabasUtils::fillResults(QList<CJobResult>& reslist, int set)
{
    const auto setNumber = static_cast<uint16_t>(set);
    uint16_t count = 0;
    apiResultNumber(&count, setNumber);
    // Results count from 1. With a count of 65535 the index wraps to 0, and the second test ends
    // the loop.
    for (uint16_t index = 1; index <= count && index != 0; ++index) {
        // Zeroed for each result, so a call that writes nothing leaves an empty text, not the
        // previous one.
        char name[kApiNameBufferSize] = {};
        char text[kApiTextBufferSize] = {};
        apiResultName(name, index, setNumber, sizeof(name));
        apiResultText(text, name, setNumber, "", sizeof(text));
        int format = -1;
        apiResultFormat(&format, name, setNumber);

        CJobResult r;
        r.name = name;
        r.displayName = r.name;
        r.format = format;
        r.formatName = CJobResult::formatNameFor(format);
        // strnlen keeps the length inside the buffer even if no terminator was written.
        r.text = decodeEdiabasText(text, static_cast<qsizetype>(strnlen(text, sizeof(text))));
        reslist.append(r);
    }
}
