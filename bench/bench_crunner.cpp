#include "benchsupport.h"
#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobresultring.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <cstdio>

// Per-job cost of CRunner::runJob plus the publish into the ring, against a stand-in job that is
// ready at once with 20 results and no configured pauses, beside the cost of the same library
// calls made directly.
namespace {

constexpr int kResults = 20;
constexpr int kJobs = 5000;

QByteArray description()
{
    // Results come in groups of four: i = 4 to 7 gives STAT_R4_WERT, STAT_R4_EINH, STAT_I6 and
    // STAT_B7. The unit takes i - 1 so that its name matches the value before it.
    QByteArray results;
    for (int i = 0; i < kResults; ++i) {
        if (i)
            results += ",";
        switch (i % 4) {
        case 0:
            results += QByteArray(R"({ "name": "STAT_R)") + QByteArray::number(i)
                + R"(_WERT", "format": "real", "value": 12.345 })";
            break;
        case 1:
            results += QByteArray(R"({ "name": "STAT_R)") + QByteArray::number(i - 1)
                + R"(_EINH", "format": "text", "value": "rpm" })";
            break;
        case 2:
            results += QByteArray(R"({ "name": "STAT_I)") + QByteArray::number(i)
                + R"(", "format": "integer", "value": -42 })";
            break;
        default:
            results += QByteArray(R"({ "name": "STAT_B)") + QByteArray::number(i)
                + R"(", "format": "binary", "hex": "0A0B0C0D" })";
            break;
        }
    }
    return R"({ "ecus": { "MOTOR": { "jobs": { "BENCH": { "sets": [[ )" + results + " ]] } } } } }";
}

// The calls the runner makes for one job, without anything around them.
void rawJob()
{
    // The sequence has to stay in step with CRunner::runJob: a call made there and not here would
    // count as overhead.
    apiJob("MOTOR", "BENCH", "", "");
    apiState();
    uint16_t count = 0;
    apiResultNumber(&count, 1);
    char name[kApiNameBufferSize];
    char text[kApiTextBufferSize];
    uint8_t binary[kApiBinaryBufferSize];
    // Results are numbered from 1, and the name found by number is the key for the reads that
    // follow. The text is fetched whatever the format; real, integer and binary results get a
    // typed read on top.
    for (uint16_t i = 1; i <= count; ++i) {
        apiResultName(name, i, 1);
        apiResultText(text, name, 1, "");
        int format = 0;
        apiResultFormat(&format, name, 1);
        if (format == CJobResult::FormatReal) {
            double d = 0;
            apiResultReal(&d, name, 1);
        } else if (format == CJobResult::FormatInteger) {
            int16_t v = 0;
            apiResultInt(&v, name, 1);
        } else if (format == CJobResult::FormatBinary) {
            uint16_t length = 0;
            apiResultBinary(binary, &length, name, 1);
        }
    }
    apiErrorCode();
    apiErrorText();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    if (!benchsupport::bindStandin(argc, argv, bench.work, description()))
        return 1;

    CRunner runner;
    CJob job("MOTOR", "BENCH");
    // Opens the session (with its one-time pause) and fills the unit cache.
    if (runner.runJob(job) != 0 || job.resultCount() != kResults) {
        std::fprintf(stderr, "warm-up job failed: %s\n", job.errorText.c_str());
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kJobs; ++i) {
        const int code = runner.runJob(job);
        // One CJob is reused for all the runs, so the ring gets a copy of its own; making that
        // copy is part of the measured time.
        JobResultRing::instance()->publish(JobPtr::create(job), code);
    }
    // Nanoseconds to microseconds per job: 500 ms for 5000 jobs are 100 us.
    const double runnerUs = timer.nsecsElapsed() / 1000.0 / kJobs;

    timer.restart();
    for (int i = 0; i < kJobs; ++i)
        rawJob();
    const double rawUs = timer.nsecsElapsed() / 1000.0 / kJobs;

    std::printf("crunner runJob+publish (%d results): %.1f us/job\n", kResults, runnerUs);
    std::printf("stand-in library calls alone: %.1f us/job\n", rawUs);
    std::printf("runner overhead: %.1f us/job (target < 100 us)\n", runnerUs - rawUs);
    return 0;
}
