#include "demorecording.h"

#include "description.h"
#include "resultvalue.h"
#include "vehicledescription.h"

#include "jobs/ediabastext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

// Ten minutes of driving with a run every half second: the warm-up, and every swing of the
// engine speed, fall inside it.
constexpr double kDriveS = 600.0;
constexpr double kEveryS = 0.5;
// The sample sets come from a warm engine.
constexpr double kSampleAtS = 300.0;
// The stand-in's car runs all the time.
constexpr char kMode[] = "running";

using standin::ResultValue;

// The range test relies on the integer formats being numbered in one block from FormatChar to
// FormatDWord.
bool isNumeric(int format)
{
    return (format >= standin::FormatChar && format <= standin::FormatDWord)
        || format == standin::FormatReal;
}

double number(const ResultValue& r)
{
    const standin::NumericValue n = standin::numericValue(r);
    return n.isReal ? n.real : static_cast<double>(n.integer);
}

// The text the program's runner makes of the value.
QString cellText(const ResultValue& r)
{
    if (r.format == standin::FormatBinary)
        return QString::fromLatin1(QByteArray::fromStdString(r.binary).toHex().toUpper());
    // Must come before the isNumeric branch, which would also take a real and print its integer
    // member. Three fixed decimals turn 12.5 into "12.500".
    if (r.format == standin::FormatReal)
        return QString::number(number(r), 'f', 3);
    if (isNumeric(r.format))
        return QString::number(standin::numericValue(r).integer);
    const std::string text = standin::textForm(r);
    return decodeEdiabasText(text.data(), static_cast<qsizetype>(text.size()));
}

// Four decimals say all the demo's values carry, and keep the files readable.
double rounded(double v)
{
    // For example, 1.23456 becomes 1.2346.
    return std::round(v * 1e4) / 1e4;
}

// Interpolates between the two neighbours of the wanted position. Five values with p = 0.9 give
// position 3.6, which is 60 % of the way from the fourth value to the fifth. The list must be
// sorted and must not be empty.
double percentile(const QList<double>& sorted, double p)
{
    const double at = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<qsizetype>(std::floor(at));
    const auto above = static_cast<qsizetype>(std::ceil(at));
    return sorted.at(below) + (sorted.at(above) - sorted.at(below)) * (at - std::floor(at));
}

// Takes both lists by value because it sorts them. Neither may be empty; recordJob appends to both
// together, so a numeric series has at least one entry in each.
QJsonObject statistics(QList<double> values, QList<double> steps)
{
    std::sort(values.begin(), values.end());
    std::sort(steps.begin(), steps.end());
    const auto n = static_cast<int>(values.size());
    // The list is sorted, so equal ends mean that all values are equal. Such a series is reduced
    // to its count and one value, without spread or steps.
    if (values.first() == values.last())
        return QJsonObject{ { QStringLiteral("n"), n },
                            { QStringLiteral("value"), rounded(values.first()) } };
    double mean = 0;
    for (double v : std::as_const(values))
        mean += v / n;
    // Divides by n, not n - 1: the values 1 and 3 have the mean 2, the variance 1 and the
    // deviation 1.
    double variance = 0;
    for (double v : std::as_const(values))
        variance += (v - mean) * (v - mean) / n;
    return QJsonObject{
        { QStringLiteral("n"), n },
        { QStringLiteral("min"), rounded(values.first()) },
        { QStringLiteral("max"), rounded(values.last()) },
        { QStringLiteral("median"), rounded(percentile(values, 0.5)) },
        { QStringLiteral("std"), rounded(std::sqrt(variance)) },
        { QStringLiteral("p10"), rounded(percentile(values, 0.1)) },
        { QStringLiteral("p90"), rounded(percentile(values, 0.9)) },
        { QStringLiteral("stepMedian"), rounded(percentile(steps, 0.5)) },
        { QStringLiteral("stepMax"), rounded(steps.last()) },
    };
}

// One result name over every run and every set of a job.
struct Series
{
    QString name;
    QString type;
    QString unit;
    bool numeric = false;
    QList<double> values;
    QList<double> steps; // to the same value one run later
    QMap<QString, int> texts;
};

// The pointer leads into job.results and is valid only as long as that list is unchanged. Null
// means the scenario answers with a result the job does not declare.
const DemoItem* declared(const DemoJob& job, const QString& name)
{
    const auto it = std::find_if(job.results.cbegin(), job.results.cend(),
                                 [&](const DemoItem& r) { return r.name == name; });
    return it == job.results.cend() ? nullptr : &*it;
}

// Works on a copy of the sets, so the scenario's answer stays as it was and can be evaluated again
// for another time.
std::vector<standin::ResultSet> answerAt(const standin::JobAnswer& answer,
                                         const std::string& argument, double t)
{
    std::vector<standin::ResultSet> sets = answer.sets;
    standin::applyLiveValues(sets, t);
    standin::applyMemoryReads(sets, argument);
    return sets;
}

// What the stand-in keeps EDIABAS busy for one run, jitter aside.
int busyMs(const standin::JobAnswer& answer)
{
    // The results of all sets count together: busyMs 40, busyPerResultMs 2 and ten results give 60
    // ms.
    size_t results = 0;
    for (const standin::ResultSet& set : answer.sets)
        results += set.size();
    return answer.busyMs + answer.busyPerResultMs * static_cast<int>(results);
}

QJsonObject countsJson(const QMap<QString, int>& counts)
{
    QJsonObject o;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Each result becomes a triple of name, text and type; an undeclared one gets the type "string".
QJsonArray sampleSets(const DemoJob& job, const std::vector<standin::ResultSet>& sets)
{
    QJsonArray out;
    for (const standin::ResultSet& set : sets) {
        QJsonArray cells;
        for (const ResultValue& r : set) {
            const QString name = QString::fromStdString(r.name);
            const DemoItem* item = declared(job, name);
            cells.append(
                QJsonArray{ name, cellText(r), item ? item->type : QStringLiteral("string") });
        }
        out.append(cells);
    }
    return out;
}

// An argument without an answer of its own falls back to the job's general answer.
QJsonObject recordJob(const DemoJob& job, const standin::JobSpec& spec, const std::string& argument)
{
    const auto exact = spec.byArgument.find(argument);
    const standin::JobAnswer& answer = exact != spec.byArgument.end() ? exact->second : spec.answer;
    // 600 s at one run per 0.5 s gives 1200 runs; the last one starts at 599.5 s.
    const int runs = static_cast<int>(kDriveS / kEveryS);
    QJsonObject o{ { QStringLiteral("family"), QStringLiteral("ORDINARY") },
                   { QStringLiteral("runs"), runs },
                   { QStringLiteral("durationMs"),
                     QJsonObject{ { QStringLiteral("median"), busyMs(answer) } } } };
    // Such a job yields no results, so its error text is counted once for every run and the
    // statistics are left out.
    if (answer.finalState != 1) {
        const std::string& text = answer.error.text;
        o.insert(QStringLiteral("apiErrors"),
                 QJsonObject{ { decodeEdiabasText(text.data(), static_cast<qsizetype>(text.size())),
                                runs } });
        return o;
    }

    QList<Series> series;
    QHash<QString, qsizetype> index;
    QMap<QString, int> status;
    // A step is the change until a caller polling without a pause would get the next answer, not
    // until the next recorded run. An answer that takes 250 ms is compared with the one 0.25 s
    // later; the minimum of 1 ms keeps the two times apart.
    const double nextRunS = std::max(busyMs(answer), 1) / 1000.0;
    for (int k = 0; k < runs; ++k) {
        const double t = k * kEveryS;
        const std::vector<standin::ResultSet> sets = answerAt(answer, argument, t);
        const std::vector<standin::ResultSet> next = answerAt(answer, argument, t + nextRunS);
        QString jobStatus;
        for (size_t s = 0; s < sets.size(); ++s) {
            for (size_t i = 0; i < sets[s].size(); ++i) {
                const ResultValue& r = sets[s][i];
                const QString name = QString::fromStdString(r.name);
                auto at = index.constFind(name);
                // The first value seen under a name fixes the type, the unit and whether the
                // series is numeric. Later values of that name, from other sets too, join the same
                // series.
                if (at == index.constEnd()) {
                    const DemoItem* item = declared(job, name);
                    Series fresh;
                    fresh.name = name;
                    fresh.type = item ? item->type : QStringLiteral("string");
                    fresh.unit = item ? item->unit : QString();
                    fresh.numeric = isNumeric(r.format);
                    at = index.insert(name, series.size());
                    series.append(fresh);
                }
                // Taken only after the append above, which may move the list's storage.
                Series& one = series[*at];
                if (one.numeric) {
                    one.values.append(number(r));
                    // Pairs the two answers by position, so evaluating an answer at another time
                    // must not change the number or order of its results.
                    one.steps.append(std::fabs(number(next[s][i]) - number(r)));
                } else {
                    ++one.texts[cellText(r)];
                }
                // With several sets the last status wins, so a run adds at most one to the status
                // counts.
                if (name == QLatin1String("JOB_STATUS"))
                    jobStatus = cellText(r);
            }
        }
        if (!jobStatus.isEmpty())
            ++status[jobStatus];
    }

    QJsonArray results;
    for (const Series& one : std::as_const(series)) {
        QJsonObject r{ { QStringLiteral("name"), one.name }, { QStringLiteral("type"), one.type } };
        if (!one.unit.isEmpty())
            r.insert(QStringLiteral("unit"), one.unit);
        if (one.numeric)
            r.insert(QStringLiteral("stats"),
                     QJsonObject{ { QLatin1String(kMode), statistics(one.values, one.steps) } });
        else
            r.insert(QStringLiteral("texts"), countsJson(one.texts));
        results.append(r);
    }
    o.insert(QStringLiteral("jobStatus"), countsJson(status));
    o.insert(QStringLiteral("results"), results);
    // Evaluated on its own instead of kept from the loop, with the same argument.
    const std::vector<standin::ResultSet> sample = answerAt(answer, argument, kSampleAtS);
    o.insert(QStringLiteral("sample"),
             QJsonObject{ { QStringLiteral("setCount"), static_cast<int>(sample.size()) },
                          { QStringLiteral("sets"), sampleSets(job, sample) } });
    return o;
}

} // namespace

QList<RecordedFile> recordedRun(const VehicleDescription& vehicle,
                                const standin::Description& scenario)
{
    QList<RecordedFile> files;
    QJsonObject recordedEcus;
    for (const DemoEcu& ecu : vehicle.ecus + vehicle.benchEcus) {
        const auto unit = scenario.ecus.find(standin::upper(ecu.name.toStdString()));
        // Units and jobs the scenario does not know are left out of the recording without an
        // error.
        if (unit == scenario.ecus.end())
            continue;
        QJsonObject jobs;
        for (const DemoJob& job : ecu.jobs) {
            // A recording runs a job with arguments only with the ones it names.
            if (!job.arguments.isEmpty() && !job.recordWith)
                continue;
            const auto spec = unit->second.jobs.find(standin::upper(job.name.toStdString()));
            if (spec == unit->second.jobs.end())
                continue;
            jobs.insert(
                job.name,
                recordJob(job, spec->second, job.recordWith.value_or(QString()).toStdString()));
        }
        // A unit without a recorded job gets neither a file nor an entry in the index.
        if (jobs.isEmpty())
            continue;
        const QString key = ecu.name.toUpper();
        files.append({ key + QStringLiteral(".json"),
                       QJsonDocument(QJsonObject{ { QStringLiteral("ecu"), ecu.name },
                                                  { QStringLiteral("jobs"), jobs } })
                           .toJson(QJsonDocument::Indented) });
        recordedEcus.insert(key, QJsonObject{ { QStringLiteral("jobs"), jobs.size() } });
    }
    // Built last because it needs the job count of every recorded unit, yet put first in the list.
    files.prepend({ QStringLiteral("index.json"),
                    QJsonDocument(QJsonObject{ { QStringLiteral("families"), QJsonObject() },
                                               { QStringLiteral("ecus"), recordedEcus } })
                        .toJson(QJsonDocument::Indented) });
    return files;
}

} // namespace demo
