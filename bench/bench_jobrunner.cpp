/*
 * Runs the same small job through three paths: EdiabasGateway::runJob, JobRunner::runJob called
 * from C++, and the same method called in a loop inside a QJSEngine. All of them end at one runner
 * thread, which is handed to the gateway before the first job and taken back before the thread is
 * destroyed. The best round of each path is printed, and the last line gives the difference
 * between script and C++.
 */
#include "benchsupport.h"
#include "jobs/ediabasgateway.h"
#include "jobs/qrunnerthread.h"
#include "jsscripting/jobrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QTemporaryDir>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <cstdio>
#include <memory>

// What a job loop in a script costs beyond the same jobs run from C++: the stand-in answers at
// once, so the runner thread hand-off and the job itself are the baseline, and the difference is
// the script engine's call into JobRunner and the answer's way back.
namespace {

constexpr int kJobs = 2000;
constexpr int kRounds = 3;

// The value 12.5 is also what main looks for in the first answer, so the two must change together.
const QByteArray kDescription = R"({ "ecus": { "MOTOR": { "jobs": {
  "BENCH": { "sets": [[ { "name": "STAT_WERT", "format": "real", "value": 12.5 },
                         { "name": "STAT_EINH", "format": "text", "value": "rpm" } ]] }
} } } })";

// Nanoseconds to microseconds, shared among the kJobs of one round: 100 ms for 2000 jobs is 50 µs
// each.
double microsPerJob(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1000.0 / kJobs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    if (!benchsupport::bindStandin(argc, argv, bench.work, kDescription))
        return 1;

    // The host owns the runner, so the raw pointer given to the gateway is valid only until host
    // is reset.
    auto host = std::make_unique<benchsupport::RunnerOnThread>();
    QRunnerThread* runner = host->runner();
    EdiabasGateway::setRunner(runner);

    JobRunner jobRunner;
    QJSEngine engine;
    // jobRunner lives on the stack and has no parent. Without this the engine would take ownership
    // in newQObject, and its garbage collector could delete the object.
    QJSEngine::setObjectOwnership(&jobRunner, QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("jobRunner"), engine.newQObject(&jobRunner));
    // Evaluates to a function without running it, so parsing the script stays outside the timed
    // part. The function returns the total length of the answers.
    const QString script
        = QStringLiteral("(function (n) { var chars = 0;"
                         "  for (var i = 0; i < n; ++i)"
                         "    chars += jobRunner.runJob('MOTOR', 'BENCH', 0, '').length;"
                         "  return chars; })");
    QJSValue loop = engine.evaluate(script);

    // The first job opens the runner's session; it counts for nothing.
    const QString first = jobRunner.runJob(QStringLiteral("MOTOR"), QStringLiteral("BENCH"), 0);
    if (!first.contains(QStringLiteral("STAT_WERT=12.5"))) {
        std::fprintf(stderr, "the stand-in job failed:\n%s\n", qPrintable(first));
        return 1;
    }

    // Larger than any expected figure, so the first round replaces it; the minimum then keeps the
    // round with the least disturbance.
    double bestGateway = 1e9;
    double bestCpp = 1e9;
    double bestScript = 1e9;
    long long chars = 0;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        timer.start();
        for (int i = 0; i < kJobs; ++i)
            chars += EdiabasGateway::runJob(QStringLiteral("MOTOR"), QStringLiteral("BENCH"), {})
                         .results.size();
        bestGateway = std::min(bestGateway, microsPerJob(timer));

        timer.start();
        for (int i = 0; i < kJobs; ++i)
            chars
                += jobRunner.runJob(QStringLiteral("MOTOR"), QStringLiteral("BENCH"), 0, {}).size();
        bestCpp = std::min(bestCpp, microsPerJob(timer));

        timer.start();
        // One call from C++ covers the whole round; the crossings being measured are the kJobs
        // calls the script makes back into jobRunner.
        const QJSValue result = loop.call({ kJobs });
        bestScript = std::min(bestScript, microsPerJob(timer));
        if (result.isError()) {
            std::fprintf(stderr, "script failed: %s\n", qPrintable(result.toString()));
            return 1;
        }
        chars += result.toInt();
    }

    // The gateway must let go of the runner before the host that owns it is destroyed.
    EdiabasGateway::setRunner(nullptr);
    host.reset();

    std::printf("gateway runJob from C++ (%d jobs, best of %d): %.1f us/job\n", kJobs, kRounds,
                bestGateway);
    std::printf("JobRunner::runJob from C++: %.1f us/job\n", bestCpp);
    std::printf("jobRunner.runJob from a script loop: %.1f us/job, %.1f us/job more than C++ "
                "(target under 50)\n",
                bestScript, bestScript - bestCpp);
    // The total mixes result counts with text lengths; only its being above zero matters, as a
    // sign that answers came back.
    return chars > 0 ? 0 : 1;
}
