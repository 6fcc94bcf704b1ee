#include "benchsupport.h"
#include "jobs/ediabasgateway.h"
#include "jobs/qrunnerthread.h"
#include "jsscripting/jobrunner.h"
#include "jsscripting/scriptrunner.h"
#include "scripting/scriptingservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

// A script's job loop on a real engine thread, as the script console runs it, beside a plain
// C++ thread that makes the same gateway calls: the stand-in answers at once, so the runner
// thread hand-off is in both, and the difference is what the engine and the script objects add
// per job.
namespace {

constexpr int kJobs = 2000;
constexpr int kRounds = 3;

const QByteArray kDescription = R"({ "ecus": { "MOTOR": { "jobs": {
  "IDENT": { "sets": [[ { "name": "ID_SG_ADR", "format": "integer", "value": 18 },
                        { "name": "ID_BMW_NR", "format": "text", "value": "7 123 456" } ]] }
} } } })";

double microsPerJob(qint64 nanoseconds)
{
    return nanoseconds / 1000.0 / kJobs;
}

// N jobs on a thread of their own, as the engine thread makes them; `job` answers whether one
// succeeded.
template<typename Job> double cppThreadRound(Job job)
{
    qint64 elapsed = 0;
    int ok = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kJobs; ++i)
            ok += job() ? 1 : 0;
        elapsed = timer.nsecsElapsed();
    }));
    thread->start();
    thread->wait();
    return ok == kJobs ? microsPerJob(elapsed) : -1;
}

// Wall time from queuing the loop to its announced end; the hand-off to and from the engine
// thread is spread over the jobs.
double scriptRound(ScriptRunner& runner, const QString& call)
{
    const QString code = QStringLiteral("var ok = 0;"
                                        "for (var i = 0; i < %1; ++i) {"
                                        "  var r = %2('MOTOR', 'IDENT');"
                                        "  if (r.ok !== false && r.error === undefined) ++ok;"
                                        "}"
                                        "ok")
                             .arg(kJobs)
                             .arg(call);
    QEventLoop loop;
    QString result;
    const QMetaObject::Connection done = QObject::connect(
        &runner, &ScriptRunner::runFinished, &loop, [&](qlonglong, const ScriptRun& run) {
            result = run.ok ? run.resultJson : run.reason;
            loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    runner.runScriptCode(code);
    loop.exec();
    const qint64 elapsed = timer.nsecsElapsed();
    QObject::disconnect(done);
    if (result != QString::number(kJobs)) {
        std::fprintf(stderr, "%s loop failed: %s\n", qPrintable(call), qPrintable(result));
        return -1;
    }
    return microsPerJob(elapsed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::DroppedLogs logs(log4cplus::WARN_LOG_LEVEL);

    QTemporaryDir work;
    if (!benchsupport::enterFolder(work))
        return 1;
    if (!benchsupport::bindStandin(argc, argv, work, kDescription))
        return 1;

    auto host = std::make_unique<benchsupport::RunnerOnThread>();
    EdiabasGateway::setRunner(host->runner());
    auto runner = std::make_unique<ScriptRunner>();
    JobRunner jobRunner;
    ScriptingService* scripting = ScriptingService::instance();
    const QString ecu = QStringLiteral("MOTOR");
    const QString job = QStringLiteral("IDENT");

    // The plain gateway call, then each script object's own call from C++: what a script loop
    // costs beyond them is the engine's part.
    const std::function<bool()> cppJobs[] = {
        [&] { return !EdiabasGateway::runJob(ecu, job, {}).results.isEmpty(); },
        [&] { return !jobRunner.execJob(ecu, job).contains(QStringLiteral("error")); },
        [&] { return scripting->execJob(ecu, job).value(QStringLiteral("ok")).toBool(); },
    };
    const char* cppNames[]
        = { "EdiabasGateway::runJob", "JobRunner::execJob", "ScriptingService::execJob" };
    const QString scriptCalls[]
        = { QStringLiteral("jobRunner.execJob"), QStringLiteral("scripting.execJob") };

    // The first job opens the runner's session, and the first loops warm the engine up.
    for (const auto& cpp : cppJobs)
        if (cppThreadRound(cpp) < 0)
            return 1;
    for (const QString& call : scriptCalls)
        if (scriptRound(*runner, call) < 0)
            return 1;

    double bestCpp[3] = { 1e9, 1e9, 1e9 };
    double bestScript[2] = { 1e9, 1e9 };
    for (int round = 0; round < kRounds; ++round) {
        for (int c = 0; c < 3; ++c) {
            const double us = cppThreadRound(cppJobs[c]);
            if (us < 0)
                return 1;
            bestCpp[c] = std::min(bestCpp[c], us);
        }
        for (int c = 0; c < 2; ++c) {
            const double us = scriptRound(*runner, scriptCalls[c]);
            if (us < 0)
                return 1;
            bestScript[c] = std::min(bestScript[c], us);
        }
    }

    runner.reset();
    EdiabasGateway::setRunner(nullptr);
    host.reset();

    std::printf("%d jobs per loop, best of %d rounds\n", kJobs, kRounds);
    for (int c = 0; c < 3; ++c)
        std::printf("%s from a C++ thread: %.1f us/job\n", cppNames[c], bestCpp[c]);
    for (int c = 0; c < 2; ++c)
        std::printf("%s loop on the engine thread: %.1f us/job, %+.1f us/job beside the gateway "
                    "call (target under 50), %+.1f beside %s from C++\n",
                    qPrintable(scriptCalls[c]), bestScript[c], bestScript[c] - bestCpp[0],
                    bestScript[c] - bestCpp[c + 1], cppNames[c + 1]);
    return 0;
}
