// CRunner's script jobs: one EDIABAS job with all its result sets, run for the EDIABAS gateway.

#include "diagnostics/logformat.h"
#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/ediabastext.h"
#include "jobs/ediabasutils.h"
#include "jobsim/ediabasjobsimulation.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Runs one job for a script and hands back its result sets, final state, error code and message.
// In simulation mode the simulator answers, with runJob as fallback; otherwise the job is started
// in the EDIABAS session and polled until it is no longer busy or a stop is due. Only the ready
// state leads to reading results; the others end in the error report.
constexpr unsigned long kScriptPollMs = 2;

QString lastEdiabasErrorText()
{
    const char* text = apiErrorText();
    if (!text)
        return {};
    return decodeEdiabasText(text, static_cast<qsizetype>(std::strlen(text)));
}

} // namespace

int CRunner::runScriptJob(const QString& ecu, const QString& job, const QString& argument,
                          ResultList& sets, int* errorCode, QString* errorText, int timeoutMs)
{
    sets.clear();
    int code = 0;
    QString message;
    // Written on every return path, so a caller never keeps an earlier call's error.
    auto finish = [&](int state) {
        if (errorCode)
            *errorCode = code;
        if (errorText)
            *errorText = message;
        return state;
    };

    if (simulationmode) {
        if (simulator->runScriptJob(ecu, job, argument, sets))
            return finish(kApiReady);
        // Without a scripted answer the job takes the ordinary path, and its results become set 1
        // even when it failed.
        CJob simulated(ecu.toStdString(), job.toStdString());
        simulated.argument = argument.toStdString();
        const int result = runJob(simulated);
        sets.insert(1, QList<CJobResult>(simulated.results.cbegin(), simulated.results.cend()));
        if (result != CodeOk) {
            code = result;
            message = QString::fromStdString(simulated.errorText);
            return finish(kApiError);
        }
        return finish(kApiReady);
    }

    ensureEdiabasSession();
    KLOG_INFO(logger, "script job %S %S arg='%S'", ecu, job, argument);
    apiJob(ecu.toUtf8().constData(), job.toUtf8().constData(), argument.toUtf8().constData(), "");

    const auto now = [this] { return scriptClock ? scriptClock() : stopClock.elapsed(); };
    const qint64 started = now();
    int state = apiState();
    bool brokenOff = false;
    while (state == kApiBusy) {
        // Leaves state busy, so the stop is reported through the error path below.
        if (stopDue())
            break;
        // With timeoutMs 5000 the break goes out at the first poll past 5000 ms. Polling then
        // continues, because the state may still be busy after the break.
        if (!brokenOff && now() - started > timeoutMs) {
            apiBreak();
            brokenOff = true;
        }
        QThread::msleep(kScriptPollMs);
        state = apiState();
    }

    if (state == kApiReady) {
        EdiabasUtils utils;
        uint16_t count = 0;
        apiResultSets(&count);
        // The bound is inclusive because set 0 comes on top of the counted ones: a count of 2
        // reads sets 0, 1 and 2.
        for (int set = 0; set <= count; ++set) {
            QList<CJobResult> results;
            utils.fillResults(results, set);
            sets.insert(set, results);
        }
        return finish(kApiReady);
    }

    code = apiErrorCode();
    message = ediabasErrorMessage(code, lastEdiabasErrorText());
    // Whole seconds, rounded down: 2500 ms reads as 2 s, and a negative limit as 0 s.
    if (brokenOff)
        message.prepend(QStringLiteral("The job was still busy after %1 s and was stopped. ")
                            .arg(std::max(timeoutMs, 0) / 1000));
    KLOG_INFO(logger, "script job failed: %S", message);
    return finish(state);
}
