/*
 * Turns the JSON record of one ECU into a RecordedEcu and offers searches by result name. fromJson
 * checks that the top level is an object, then passes each job down through readJob, readResult,
 * readTexts and readSet. These helpers report no errors: a missing string, for example, reads as
 * empty. The finished object is handed out as const, and its searches return pointers into it, so
 * those pointers must not outlive it.
 */
#include "jobsim/recordedecu.h"

#include "jobsim/simjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

QList<RecordedText> readTexts(const QJsonObject& object)
{
    QList<RecordedText> texts;
    texts.reserve(object.size());
    // The object's members come in key order; the stable sort keeps it for equal counts.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        texts.append({ it.key(), readJsonInt(it.value(), 0) });
    // Counts AN 2, AUS 5 and EIN 5 give the order AUS, EIN, AN. Code that takes the first text as
    // the answer relies on this order.
    std::stable_sort(texts.begin(), texts.end(), [](const RecordedText& a, const RecordedText& b) {
        return a.count > b.count;
    });
    return texts;
}

RecordedResult readResult(const QJsonObject& object)
{
    RecordedResult result;
    result.name = object.value(QLatin1String("name")).toString();
    result.type = object.value(QLatin1String("type")).toString();
    result.unit = object.value(QLatin1String("unit")).toString();
    const QJsonObject stats = object.value(QLatin1String("stats")).toObject();
    // Each mode gets an entry even if its value is not an object, so stats is non-empty as soon as
    // the file names one mode.
    for (auto it = stats.constBegin(); it != stats.constEnd(); ++it)
        result.stats.insert(it.key(), SimValueStats::fromJson(it.value().toObject()));
    result.texts = readTexts(object.value(QLatin1String("texts")).toObject());
    return result;
}

QList<RecordedCell> readSet(const QJsonArray& set)
{
    QList<RecordedCell> cells;
    for (const QJsonValue& value : set) {
        const QJsonArray cell = value.toArray();
        // The order is name, value, type. A two-element cell is skipped, as is an entry that is
        // not an array, since that reads as an empty one. Elements must be JSON strings: a bare
        // number 800 would read as empty text.
        if (cell.size() < 3)
            continue;
        cells.append({ cell.at(0).toString(), cell.at(1).toString(), cell.at(2).toString() });
    }
    return cells;
}

RecordedJob readJob(const QString& name, const QJsonObject& object)
{
    RecordedJob job;
    job.name = name;
    job.family = object.value(QLatin1String("family")).toString();
    job.runs = readJsonInt(object.value(QLatin1String("runs")), 0);
    job.jobStatus = readCountMap(object.value(QLatin1String("jobStatus")).toObject());
    job.apiErrors = readCountMap(object.value(QLatin1String("apiErrors")).toObject());
    // A missing "durationMs" reads as an empty object, so the chain runs through to -1, which
    // marks an unknown duration.
    job.durationMedianMs = object.value(QLatin1String("durationMs"))
                               .toObject()
                               .value(QLatin1String("median"))
                               .toDouble(-1);
    const QJsonArray results = object.value(QLatin1String("results")).toArray();
    job.results.reserve(results.size());
    for (const QJsonValue& result : results)
        job.results.append(readResult(result.toObject()));
    const QJsonObject sample = object.value(QLatin1String("sample")).toObject();
    // Taken from the file and not compared with the number of sets read below, so the two can
    // differ.
    job.setCount = readJsonInt(sample.value(QLatin1String("setCount")), 0);
    const QJsonArray sets = sample.value(QLatin1String("sets")).toArray();
    job.sets.reserve(sets.size());
    // An entry that is not an array still adds an empty set, which keeps the positions of the
    // others.
    for (const QJsonValue& set : sets)
        job.sets.append(readSet(set.toArray()));
    return job;
}

} // namespace

// The pointer leads into results and is valid as long as this job and its list stay unchanged.
const RecordedResult* RecordedJob::result(const QString& name) const
{
    for (const RecordedResult& r : results) {
        if (r.name.compare(name, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

QList<const RecordedResult*> RecordedEcu::resultsNamed(const QString& name) const
{
    QList<const RecordedResult*> found;
    for (const QString& key : jobKeys) {
        // Dereferenced without a check for the end: this relies on jobKeys holding exactly the
        // keys of jobs, as fromJson sets them up.
        if (const RecordedResult* result = jobs.constFind(key)->result(name))
            found.append(result);
    }
    return found;
}

QSharedPointer<const RecordedEcu> RecordedEcu::fromJson(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON such as [1] parses without error but is refused too, and then gets the fixed
    // message since the parser has none to give.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                ? parseError.errorString()
                : QStringLiteral("not a JSON object");
        return {};
    }
    const QJsonObject root = document.object();
    auto ecu = QSharedPointer<RecordedEcu>::create();
    ecu->name = root.value(QLatin1String("ecu")).toString();
    const QJsonObject jobs = root.value(QLatin1String("jobs")).toObject();
    // Names that differ only in case share one key, and the later one in key order replaces the
    // earlier: of "ABC" and "abc", the job written as "abc" remains. The original spelling
    // survives in the job's name.
    for (auto it = jobs.constBegin(); it != jobs.constEnd(); ++it)
        ecu->jobs.insert(it.key().toUpper(), readJob(it.key(), it.value().toObject()));
    // Must follow the last insert, or searches would miss the jobs added afterwards.
    ecu->jobKeys = ecu->jobs.keys();
    std::sort(ecu->jobKeys.begin(), ecu->jobKeys.end());
    return ecu;
}
