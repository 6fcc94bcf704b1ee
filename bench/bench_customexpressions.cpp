/*
 * Times the same formulas in three stages: muParser alone, ExpressionEvaluator, which takes the
 * values from a job, and CustomExpressionsEditor, which loads the formulas from a config file and
 * appends results to the job. Each stage writes new values before each run, so the times per
 * expression can be subtracted from each other. Two smaller measurements cover the text of an
 * appended number and a job that has no expressions. main moves into a temporary folder first,
 * because the config file is written under a relative path.
 */
#include "customjobs/customexpressionseditor.h"
#include "customjobs/expressionevaluator.h"
#include "extsources/extsourceresults.h"
#include "jobs/cjob.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <muParser.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Custom expressions on every job: the editor's binding and evaluation beside bare muParser
// parsers whose variables were defined once (value writes and Eval only), the same formulas.
namespace {

constexpr int kRuns = 100000;

std::string resultName(int i)
{
    return "STAT_WERT_" + std::to_string(i) + "[1]";
}

// The result name without its brackets: STAT_WERT_3[1] appears in a formula as STAT_WERT_31. The
// formulas use this form while the job carries resultName, so the two must change together.
std::string variable(int i)
{
    return "STAT_WERT_" + std::to_string(i) + "1";
}

// Sums and products over the results, each formula reading a few of them.
QStringList formulas(int results, int count)
{
    QStringList out;
    for (int f = 0; f < count; ++f) {
        // Steps of 7 spread the formulas over the results, and the modulo keeps the indices in
        // range. With 20 results, f = 3 picks 1, 4, 6 and 12.
        const int a = (f * 7) % results;
        const int b = (f * 7 + 3) % results;
        const int c = (f * 7 + 5) % results;
        const int d = (f * 7 + 11) % results;
        out << QString::fromStdString(variable(a) + " + " + variable(b) + " * " + variable(c)
                                      + " - " + variable(d) + " * 0.5");
    }
    return out;
}

CJob sampleJob(int results)
{
    CJob job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    for (int i = 0; i < results; ++i) {
        CJobResult r;
        r.name = resultName(i);
        r.formatName = "real";
        r.format = CJobResult::FormatReal;
        r.realValue = 13.8 + i / 7.0;
        job.addResult(r);
    }
    return job;
}

bool writeConfig(const QStringList& exprs)
{
    // ecu and job have to equal those of sampleJob, or the editor has no expressions for it. The
    // formulas go in unescaped, which works as long as they hold no ampersands or angle brackets.
    QByteArray xml = "<x><customexpression><ecu>MOTOR</ecu><job>STATUS_MESSWERTBLOCK_LESEN</job>";
    for (int f = 0; f < exprs.size(); ++f)
        xml += "<result><resultname>F" + QByteArray::number(f) + "</resultname><expression>"
            + exprs[f].toUtf8() + "</expression><unit>u</unit></result>";
    xml += "</customexpression></x>";
    QDir().mkpath(QStringLiteral("config"));
    QFile file(QStringLiteral("config/customexpressions.xml"));
    return file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size();
}

double bareNs(int results, const QStringList& exprs, double& sink)
{
    // DefineVar keeps the address of each double, so the vector gets its final size here and must
    // not grow later. It is declared before the parsers, so it outlives them.
    std::vector<double> values(size_t(results), 1.0);
    std::vector<std::unique_ptr<mu::Parser>> parsers;
    for (const QString& e : exprs) {
        auto parser = std::make_unique<mu::Parser>();
        for (int i = 0; i < results; ++i)
            parser->DefineVar(variable(i), &values[size_t(i)]);
        parser->SetExpr(e.toStdString());
        parsers.push_back(std::move(parser));
    }
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < results; ++i)
            values[size_t(i)] = 13.8 + i / 7.0 + run;
        for (const auto& parser : parsers)
            sink += parser->Eval();
    }
    // Writing the values is shared out among the expressions too: 100 ms for 100,000 runs of 5
    // expressions are 200 ns each.
    return double(timer.nsecsElapsed()) / kRuns / double(exprs.size());
}

double evaluatorNs(int results, const QStringList& exprs, double& sink)
{
    ExpressionEvaluator evaluator;
    const CJob key("MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    for (int f = 0; f < exprs.size(); ++f)
        evaluator.addExpression(key, QStringLiteral("F%1").arg(f), QStringLiteral("u"), exprs[f]);
    CJob job = sampleJob(results);
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < results; ++i)
            job.results[size_t(i)].realValue = 13.8 + i / 7.0 + run;
        const QList<ExpressionEntry*> computed = evaluator.evaluate(job);
        // front() needs a list that is not empty, so the key given to addExpression has to match
        // the ECU and job name of the sample.
        sink += computed.front()->value;
    }
    return double(timer.nsecsElapsed()) / kRuns / double(exprs.size());
}

double editorNs(int results, const QStringList& exprs, double& sink)
{
    // If the config cannot be written, the -1 goes straight into the printed line as the time of
    // this stage.
    if (!writeConfig(exprs))
        return -1;
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob job = sampleJob(results);
    // Room for the appended results up front, so the loop does not measure the vector moving to a
    // larger block.
    job.results.reserve(size_t(results + exprs.size()));
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        // Drops what the previous run appended. Without it the job would grow by one result per
        // expression with each run, 500,000 in the case of 5 expressions, and each run would work
        // on a longer list.
        job.results.resize(size_t(results));
        for (int i = 0; i < results; ++i)
            job.results[size_t(i)].realValue = 13.8 + i / 7.0 + run;
        editor.evaluate(job);
        sink += job.results.back().realValue;
    }
    return double(timer.nsecsElapsed()) / kRuns / double(exprs.size());
}

void runCase(int results, int expressions)
{
    const QStringList exprs = formulas(results, expressions);
    double sink = 0;
    const double bare = bareNs(results, exprs, sink);
    const double bound = evaluatorNs(results, exprs, sink);
    const double editor = editorNs(results, exprs, sink);
    std::printf("custom expressions %d results, %d expressions: bare muParser %.1f ns/expr, "
                "binding+evaluation %.1f ns/expr (+%.1f ns, target +200), with the appended "
                "result %.1f ns/expr\n",
                results, expressions, bare, bound, bound - bare, editor);
    // Read, so the loops cannot be dropped.
    std::fprintf(stderr, "checksum %g\n", sink);
}

void formatting()
{
    // value runs on into the second loop, which starts at 1234.5 + 100,000 * 0.25 = 26234.5, so
    // both loops format a new number each time.
    double value = 1234.5;
    qsizetype length = 0;
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        length += ExtSourceResults::scientific(value).size();
        value += 0.25;
    }
    const double ours = double(timer.nsecsElapsed()) / kRuns;
    char buffer[64];
    timer.restart();
    for (int run = 0; run < kRuns; ++run) {
        length += std::snprintf(buffer, sizeof buffer, "%E", value);
        value += 0.25;
    }
    const double printf = double(timer.nsecsElapsed()) / kRuns;
    std::printf("custom expressions \"%%E\" text of an appended result: %.1f ns (snprintf %.1f "
                "ns)\n",
                ours, printf);
    std::fprintf(stderr, "checksum %lld\n", static_cast<long long>(length));
}

void keyWithoutExpressions()
{
    if (!writeConfig(formulas(20, 5)))
        return;
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob job = sampleJob(20);
    // The config names a single job, and this is another one, so the lookup finds nothing. No
    // resize is needed in the loop, and the printed count stays 20 as long as evaluate leaves the
    // job alone.
    job.jobName = "IDENT";
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run)
        editor.evaluate(job);
    const double ns = double(timer.nsecsElapsed()) / kRuns;
    std::printf("custom expressions job of a key without expressions: %.1f ns/job (%d results "
                "kept)\n",
                ns, job.resultCount());
}

} // namespace

int main()
{
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "cannot use a temporary folder\n");
        return 1;
    }
    runCase(20, 5);
    runCase(100, 10);
    formatting();
    keyWithoutExpressions();
    return 0;
}
