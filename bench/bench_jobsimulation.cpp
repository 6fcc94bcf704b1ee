/*
 * Writes a recording and a description table into a working folder, points the ECU path there and
 * times EdiabasJobSimulation::runJob for three kinds of job. For each, simulate leaves the
 * answered results in the job, and appendBaseline then adds copies of those same results to an
 * empty job. The fixtures and the path have to be in place before the first simulated job.
 */
#include "benchsupport.h"

#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobsim/ediabasjobsimulation.h"
#include "prgwriter/prgfilewriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

// EdiabasJobSimulation::runJob per job and per result, each beside appending the same number of
// ready-made results to a job. The goal is about 2 µs per simulated result or less.
namespace {

constexpr int kKeys = 30;

// Creates the missing parent folders first, and returns true only if the file opened and took the
// full number of bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

// An ordinary job recorded with 19 values and its status.
QByteArray recording()
{
    QJsonArray results;
    for (int i = 0; i < 19; ++i) {
        // Each result has its figures in rising order: for i = 0 they are min 0, p10 1, median 5,
        // p90 9 and max 10, and each later result shifts them all up by one.
        const QJsonObject running{ { "n", 50 },      { "min", i },     { "max", i + 10 },
                                   { "p10", i + 1 }, { "p90", i + 9 }, { "median", i + 5 } };
        results.append(QJsonObject{ { "name", QStringLiteral("STAT_VALUE%1_WERT").arg(i) },
                                    { "type", "real" },
                                    { "unit", "V" },
                                    { "stats", QJsonObject{ { "running", running } } } });
    }
    // The twentieth result; main rejects a case that gives fewer than 20.
    results.append(QJsonObject{ { "name", "JOB_STATUS" }, { "type", "string" } });
    const QJsonObject job{ { "jobStatus", QJsonObject{ { "OKAY", 100 } } },
                           { "results", results } };
    return QJsonDocument(
               QJsonObject{ { "ecu", "BENCH" }, { "jobs", QJsonObject{ { "IDENT", job } } } })
        .toJson();
}

bool writeDescription(const QString& folder)
{
    QList<QStringList> rows;
    // The IDs run from 1 to kKeys as text, the same numbers main joins into the job argument, so
    // each key has its row.
    for (int i = 1; i <= kKeys; ++i)
        rows.append({ QString::number(i), QStringLiteral("STAT_ROW%1_WERT").arg(i) });
    PrgFileWriter writer;
    writer.addTable(QStringLiteral("MESSWERTETAB"), { "ID", "RESULTNAME" }, rows);
    return writer.write(QDir(folder).filePath(QStringLiteral("BENCH.prg")));
}

struct Figure
{
    double nsPerJob = 0;
    int results = 0;
};

// Returns the average time of a job and the number of results of the last run, not of all rounds.
// The job still holds those results afterwards, and appendBaseline depends on that.
Figure simulate(EdiabasJobSimulation& sim, CJob& job, int rounds)
{
    sim.runJob(job); // plans are read once and cached: the first answer is not measured
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        // Each round starts from an empty job, so the results of earlier rounds don't pile up.
        job.clearResults();
        sim.runJob(job);
    }
    return { static_cast<double>(timer.nsecsElapsed()) / rounds, job.resultCount() };
}

// Needs a job that has already been answered. Its results are copied before the timer starts, so
// only clearing and appending are timed.
double appendBaseline(const CJob& answered, int rounds)
{
    const std::vector<CJobResult> ready = answered.results;
    CJob job(answered.ecu, answered.jobName);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        job.clearResults();
        for (const CJobResult& result : ready)
            job.addResult(result);
    }
    return static_cast<double>(timer.nsecsElapsed()) / rounds;
}

void report(const char* what, const Figure& figure, double baselineNs)
{
    // The lower limit of 1 avoids dividing by zero for a job without results. A job of 40,000 ns
    // with 20 results comes to 2000 ns, or 2 µs, per result.
    const double perResult = figure.nsPerJob / std::max(1, figure.results);
    std::printf("jobsimulation %s (%d results): %.1f us/job, %.0f ns/result; "
                "baseline append: %.1f us/job, %.0f ns/result; ratio %.1fx\n",
                what, figure.results, figure.nsPerJob / 1000, perResult, baselineNs / 1000,
                baselineNs / std::max(1, figure.results), figure.nsPerJob / baselineNs);
}

} // namespace

int main()
{
    benchsupport::BenchWork work;
    if (!work.enter())
        return 1;
    const QString sgbd = work.work.filePath(QStringLiteral("sgbd"));
    if (!QDir().mkpath(sgbd) || !writeDescription(sgbd)
        || !writeFile(work.work.filePath(QStringLiteral("config/sim/recorded/BENCH.json")),
                      recording())) {
        std::fprintf(stderr, "cannot write the fixtures\n");
        return 1;
    }
    // Both folders belong to this run's working directory, and sgbd is where BENCH.prg was just
    // written.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.applicationDir = work.work.path();
    inputs.lastResortFolder = sgbd;
    PRGUtils::resolveEcuPath(inputs);

    EdiabasJobSimulation sim;
    QStringList keys;
    for (int i = 1; i <= kKeys; ++i)
        keys << QString::number(i);

    struct Case
    {
        const char* what;
        // Held by value, so the results that simulate fills in are still there for appendBaseline.
        CJob job;
        int rounds;
    };
    CJob table("BENCH", "MESSWERTBLOCK_LESEN");
    // Becomes "1,2,3" and so on up to 30, one key for each row of the table.
    table.argument = keys.join(QLatin1Char(',')).toStdString();
    // The rounds differ from case to case, but the reported times are averages per job, so they
    // can still be compared.
    std::vector<Case> cases{
        { "ordinary plan from a recording", CJob("BENCH", "IDENT"), 20000 },
        { "MESSWERTBLOCK_LESEN plan, 30 keys", table, 3000 },
        { "TEST_MANY_RESULTS", CJob("BENCH", "TEST_MANY_RESULTS"), 1000 },
    };
    for (Case& c : cases) {
        const Figure figure = simulate(sim, c.job, c.rounds);
        // An unanswered or half-answered job would look very fast, so the run ends with an error
        // instead of printing its figure.
        if (figure.results < 20) {
            std::fprintf(stderr, "%s: only %d results\n", c.what, figure.results);
            return 1;
        }
        report(c.what, figure, appendBaseline(c.job, c.rounds));
    }
    return 0;
}
