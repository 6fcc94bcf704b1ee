/*
 * Answers a table job from the ECU's description tables. answer splits the argument into keys,
 * finds the row for each key in the argument table and turns the row's entries into value results
 * with their text results, all gathered in one result set. Recordings, where present, refine the
 * outcome: they decide formats, statistics, texts and which text results exist, while the tables
 * fill the gaps. Subclasses name the job and override the virtual steps where it differs. A key
 * that cannot be served ends the whole job with an error plan instead of a partial set.
 */
#include "jobsim/tablejobfamily.h"

#include "customjobs/tablejobhelpers.h"
#include "ediabas/prgjobinfo.h"
#include "jobs/cjob.h"
#include "jobsim/ordinaryjobfamily.h"
#include "jobsim/recordedecu.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/simprgsource.h"
#include "jobsim/simprgtable.h"
#include "jobsim/simresultformats.h"

namespace {

bool isBlankName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String("-");
}

QString upperJob(const SimJobRequest& request)
{
    return request.job.trimmed().toUpper();
}

} // namespace

const QStringList& knownTextSuffixes()
{
    // The order matters: text results found in a recording are listed in this order.
    static const QStringList suffixes{ QStringLiteral("EINH"), QStringLiteral("INFO"),
                                       QStringLiteral("TEXT"), QStringLiteral("STRING") };
    return suffixes;
}

bool TableJobFamily::matches(const SimJobRequest& request) const
{
    return request.prgSource && acceptsJobName(upperJob(request)) && request.isTableJob();
}

SimJobPlan TableJobFamily::answer(const SimJobRequest& request) const
{
    if (!request.prgSource)
        return {};
    const QString job = upperJob(request);
    const SimPrgTable table
        = request.prgSource->table(request.ecu, TableJobHelpers::argumentTableFor(job));
    // Without a table this returns a default plan that does not even carry the family name, unlike
    // the error plans below.
    if (table.columns.isEmpty())
        return {};

    int splitError = 0;
    const QStringList pieces = TableJobHelpers().splitArguments(job, request.argument, &splitError);
    if (splitError != 0)
        return errorPlan(QStringLiteral("ERROR_ARGUMENT"),
                         QStringLiteral("Argument length not valid."));

    // This job is never run; it only lets the helper work out how many leading pieces are not
    // keys.
    CJob described(request.ecu.toStdString(), job.toStdString());
    described.argument = request.argument.toStdString();
    const int leading = TableJobHelpers::argumentCount(described);
    QStringList keys;
    // Blank pieces are dropped, so the numbers in later messages count the remaining keys. With
    // one leading piece, the pieces "X", "" and "A" leave A as Argument[1].
    for (qsizetype i = leading; i < pieces.size(); ++i) {
        const QString key = pieces.at(i).trimmed();
        if (!key.isEmpty())
            keys.append(key);
    }
    if (keys.isEmpty())
        return errorPlan(QStringLiteral("ERROR_ARGUMENT"), QStringLiteral("Argument missing."));

    const int keyColumn
        = table.columnIndex(TableJobHelpers::argumentColumnFor(request.ecu, job, request.argument));
    if (keyColumn < 0)
        return errorPlan(QStringLiteral("ERROR_TABLE"),
                         QStringLiteral("Table %1 column not found").arg(table.name));

    const RecordedJob* recorded
        = request.recordings ? request.recordings->job(request.ecu, job) : nullptr;
    SimJobPlan plan;
    plan.family = name();
    plan.source = QStringLiteral("table");
    QList<SimResultSpec> set = baseResults(request, recorded);
    int valueCount = 0;

    for (qsizetype k = 0; k < keys.size(); ++k) {
        const QString& key = keys.at(k);
        int matched = -1;
        // The first matching row wins; later rows with the same key are not reached.
        for (int row = 0; row < table.rows.size(); ++row) {
            QString cell = table.cell(row, keyColumn).trimmed();
            // Such a cell loses its first two characters before the comparison, while the key is
            // compared as given.
            if (TableJobHelpers::isMwSelectHexArgument(job, cell))
                cell.remove(0, 2);
            if (cell.compare(key, Qt::CaseInsensitive) == 0) {
                matched = row;
                break;
            }
        }
        // One unknown or refused key discards the results already collected for the keys before
        // it.
        if (matched < 0 || !acceptsRow(job, table, matched))
            return errorPlan(QStringLiteral("ERROR_ARGUMENT"),
                             QStringLiteral("Argument[%1]='%2' not found.").arg(k + 1).arg(key));

        for (const SimTableEntry& entry : rowEntries(request, table, matched)) {
            if (isBlankName(entry.resultName))
                continue;
            const QString valueName = resultName(entry, valueCount);
            const SimResultSpec value = valueResult(request, entry, valueName);
            // The text results share the stem of the value: STAT_X_WERT has the base name STAT_X
            // and, with the suffix EINH, the companion STAT_X_EINH. The 5 is the length of
            // "_WERT".
            const bool isWert = valueName.endsWith(QLatin1String("_WERT"), Qt::CaseInsensitive);
            const QString baseName = isWert ? valueName.chopped(5) : valueName;
            const QStringList suffixes
                = textSuffixes(request, recorded, baseName, isWert, !entry.textTable.isEmpty());
            // Text results go in ahead of the value they belong to.
            for (const QString& suffix : suffixes)
                set.append(textResult(request, entry, baseName, suffix, value));
            set.append(value);
            set.append(extraResults(request, entry, value));
            // Counts entries rather than keys, since one row may give several; skipped blank names
            // do not count. resultName sees the number before this entry is added.
            ++valueCount;
        }
    }
    // Comes last because the number of values is known only after all keys are handled.
    set.append(countResults(valueCount));
    plan.resultSets.append(set);
    return plan;
}

SimResultSpec TableJobFamily::textResult(const SimJobRequest& request, const SimTableEntry& entry,
                                         const QString& baseName, const QString& suffix,
                                         const SimResultSpec& value) const
{
    SimResultSpec spec;
    spec.name = baseName + QLatin1Char('_') + suffix;
    spec.format = QStringLiteral("text");
    spec.fixed = true;
    QString recordedText;
    // A recorded text may be empty and still has to win over the table cell, so an empty string
    // cannot serve as the sign for "none".
    bool hasRecordedText = false;
    if (request.recordings && !ignoresRecordedTexts()) {
        const RecordedResult* result
            = request.recordings->findResult(request.ecu, upperJob(request), spec.name);
        if (result && !result->texts.isEmpty()) {
            recordedText = result->texts.first().text;
            hasRecordedText = true;
        }
    }
    switch (suffixKind(suffix)) {
    case 0:
        // Kind 0 is the unit text, with the row's unit cell as the substitute.
        spec.text = hasRecordedText ? recordedText : entry.unit;
        break;
    case 2:
        spec.texts = textTable(request, entry.textTable);
        if (!spec.texts.isEmpty()) {
            // The first text is only the starting answer; valueFrom ties the result to the value,
            // so that text and number agree.
            spec.text = spec.texts.first().text;
            spec.valueFrom = value.name;
        } else {
            // Without a usable text table only the recorded text is left, which is empty if there
            // was none.
            spec.text = recordedText;
        }
        break;
    case 3:
        // Kind 3 shows the value itself, so it needs neither a recorded text nor a table.
        spec.valueFrom = value.name;
        break;
    default:
        spec.text = hasRecordedText ? recordedText : entry.info;
        break;
    }
    return spec;
}

bool TableJobFamily::acceptsRow(const QString&, const SimPrgTable&, int) const
{
    return true;
}

QList<SimTableEntry> TableJobFamily::rowEntries(const SimJobRequest&, const SimPrgTable& table,
                                                int row) const
{
    return { SimTableEntry::fromRow(table, row) };
}

QString TableJobFamily::resultName(const SimTableEntry& entry, int) const
{
    return entry.resultName;
}

int TableJobFamily::suffixKind(const QString& suffix) const
{
    if (suffix == QLatin1String("EINH"))
        return 0;
    if (suffix == QLatin1String("TEXT"))
        return 2;
    if (suffix == QLatin1String("STRING"))
        return 3;
    // Other suffixes, INFO among them, count as descriptive text.
    return 1;
}

bool TableJobFamily::ignoresRecordedTexts() const
{
    return false;
}

QList<SimResultSpec> TableJobFamily::extraResults(const SimJobRequest&, const SimTableEntry&,
                                                  const SimResultSpec&) const
{
    return {};
}

QList<SimResultSpec> TableJobFamily::countResults(int) const
{
    return {};
}

QList<SimResultSpec> TableJobFamily::baseResults(const SimJobRequest& request,
                                                 const RecordedJob* recorded) const
{
    // JOB_STATUS opens the set; the rest are results whose names start with an underscore. They
    // come from the first source available: a successful recording of this job, the job's
    // description, or the habits of the family.
    QList<SimResultSpec> results{ jobStatusSpec(QStringLiteral("JOB_STATUS")) };
    const QLatin1Char underscore('_');
    if (recorded && recorded->jobStatus.contains(QStringLiteral("OKAY"))) {
        for (const RecordedResult& result : recorded->results) {
            if (!result.name.startsWith(underscore))
                continue;
            SimResultSpec spec;
            spec.name = result.name;
            spec.format = canonicalResultFormat(result.type);
            spec.text = result.texts.isEmpty() ? QString() : result.texts.first().text;
            // The recorded text is the answer here, not a sample.
            spec.fixed = true;
            results.append(spec);
        }
        return results;
    }
    if (const std::optional<PrgJobInfo> info
        = request.prgSource ? request.prgSource->jobInfo(request.ecu, request.job) : std::nullopt) {
        for (const SimResultSpec& spec : resultSpecsFromDescription(*info)) {
            if (spec.name.startsWith(underscore))
                results.append(spec);
        }
        return results;
    }
    if (request.recordings) {
        const RecordedFamilyStats stats = request.recordings->familyStats(jobName());
        for (auto it = stats.extras.constBegin(); it != stats.extras.constEnd(); ++it) {
            // Keeps a name seen in at least half of the runs: with 5 runs, 3 sightings pass (6
            // against 5) and 2 do not (4 against 5).
            if (!it.key().startsWith(underscore) || it.value() * 2 < stats.runs)
                continue;
            SimResultSpec spec;
            spec.name = it.key();
            spec.format = QStringLiteral("binary");
            spec.fixed = true;
            results.append(spec);
        }
    }
    return results;
}

SimResultSpec TableJobFamily::valueResult(const SimJobRequest& request, const SimTableEntry& entry,
                                          const QString& name) const
{
    SimResultSpec spec;
    spec.name = name;
    spec.unit = entry.unit;
    spec.comment = entry.info;
    // The search uses the name from the table, as the name passed in may have been altered by
    // resultName.
    const RecordedResult* recorded = request.recordings
        ? request.recordings->findResult(request.ecu, request.job, entry.resultName)
        : nullptr;
    const QString recordedFormat = recorded ? canonicalResultFormat(recorded->type) : QString();
    if (recorded && isNumericFormat(recordedFormat)) {
        spec.format = recordedFormat;
    } else {
        // Scaling can produce fractions, which an integer format would cut off. A "0/1" unit with
        // factor 1 is therefore an integer, but with mul 0.5 it becomes real.
        const bool unscaled = entry.mul == 1.0 && entry.div == 1.0 && entry.add == 0.0;
        const bool counted
            = entry.unit == QLatin1String("0/1") || entry.unit == QLatin1String("0-n");
        spec.format = counted && unscaled ? QStringLiteral("integer") : QStringLiteral("real");
    }
    if (recorded)
        spec.ownStats = recorded->stats;
    if (request.recordings) {
        QString sibling;
        if (const RecordedResult* hit
            = request.recordings->findSiblingResult(request.ecu, entry.resultName, &sibling)) {
            spec.siblingStats = hit->stats;
            spec.siblingName = sibling;
        }
    }
    // Listed values make the value model choose among them instead of moving through a range, so
    // they are set only for integer formats.
    if (isIntegerFormat(spec.format)) {
        for (const SimValueText& pair : textTable(request, entry.textTable))
            spec.values.append(pair.value);
        // A plain switch without a text table still has just two states.
        if (spec.values.isEmpty() && entry.unit == QLatin1String("0/1"))
            spec.values = { 0, 1 };
    }
    if (const std::optional<SimValueRange> range
        = rangeForDataType(entry.dataType, entry.mul, entry.div, entry.add)) {
        spec.hasRange = true;
        spec.min = range->min;
        spec.max = range->max;
    }
    return spec;
}

QStringList TableJobFamily::textSuffixes(const SimJobRequest& request, const RecordedJob* recorded,
                                         const QString& baseName, bool isWert,
                                         bool hasTextTable) const
{
    const QLatin1Char underscore('_');
    if (recorded) {
        QStringList found;
        for (const QString& suffix : knownTextSuffixes()) {
            if (recorded->result(baseName + underscore + suffix))
                found.append(suffix);
        }
        const QString valueName = isWert ? baseName + QLatin1String("_WERT") : baseName;
        // If the recording has the value but no companions, the empty list is the answer: this job
        // gives no text results for it.
        if (!found.isEmpty() || recorded->result(valueName))
            return found;
    }
    // Without a recording to go by, only names ending in _WERT get companions.
    if (!isWert)
        return {};

    const RecordedFamilyStats stats
        = request.recordings ? request.recordings->familyStats(jobName()) : RecordedFamilyStats();
    QStringList suffixes;
    if (stats.usable) {
        // The defaults go first to fix the order; the second list adds other suffixes that proved
        // common.
        for (const QStringList& candidates : { defaultTextSuffixes(), knownTextSuffixes() }) {
            for (const QString& suffix : candidates) {
                // A suffix must accompany at least half of the _WERT values: of 10, 5 are enough
                // and 4 are not. Without the test for 0, every suffix would pass as 0 >= 0.
                if (stats.valueWert > 0 && stats.suffixes.value(suffix) * 2 >= stats.valueWert
                    && !suffixes.contains(suffix))
                    suffixes.append(suffix);
            }
        }
    } else {
        suffixes = defaultTextSuffixes();
    }

    const QString text = QStringLiteral("TEXT");
    // Where TEXT is looked up in a text table, how common it is does not settle the matter. It is
    // taken out and added again at the end only if this row names a table.
    if (suffixKind(text) == 2) {
        suffixes.removeAll(text);
        // Without usable statistics nothing speaks against TEXT; otherwise one sighting in the
        // family or in this job's recording is enough.
        bool seen = !stats.usable || stats.suffixes.value(text) > 0;
        if (!seen && recorded) {
            for (const RecordedResult& result : recorded->results) {
                if (result.name.endsWith(QLatin1String("_TEXT"), Qt::CaseInsensitive)) {
                    seen = true;
                    break;
                }
            }
        }
        if (hasTextTable && seen)
            suffixes.append(text);
    }
    return suffixes;
}

QList<SimValueText> TableJobFamily::textTable(const SimJobRequest& request,
                                              const QString& tableName)
{
    if (tableName.isEmpty() || !request.prgSource)
        return {};
    const SimPrgTable table = request.prgSource->table(request.ecu, tableName);
    if (table.columns.isEmpty())
        return {};
    // columnIndex is negative for a missing column, so the first column then holds the values.
    const int valueColumn = std::max(table.columnIndex(QStringLiteral("WERT")), 0);
    int textColumn = table.columnIndex(QStringLiteral("TEXT"));
    if (textColumn < 0)
        textColumn = table.columnIndex(QStringLiteral("UWTEXT"));
    // With no known heading the second column is taken for the text, or the only one there is.
    if (textColumn < 0)
        textColumn = table.columns.size() > 1 ? 1 : 0;

    QList<SimValueText> pairs;
    for (int row = 0; row < table.rows.size(); ++row) {
        QString cell = table.cell(row, valueColumn).trimmed();
        bool ok = false;
        double value = 0;
        // Hexadecimal cells are read as whole numbers, so "0x1F" gives 31; the prefix alone fails
        // to convert.
        if (cell.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            value = static_cast<double>(cell.mid(2).toULongLong(&ok, 16));
        } else {
            cell.replace(QLatin1Char(','), QLatin1Char('.'));
            value = cell.toDouble(&ok);
        }
        // Rows whose value is not a number are left out, so the list can be shorter than the
        // table.
        if (ok)
            pairs.append({ value, table.cell(row, textColumn).trimmed() });
    }
    return pairs;
}

SimJobPlan TableJobFamily::errorPlan(const QString& failure, const QString& message) const
{
    // The plan holds no result sets, but keeps the family and source so that the failure can be
    // traced to the table answer.
    SimJobPlan plan;
    plan.failure = failure;
    plan.message = message;
    plan.family = name();
    plan.source = QStringLiteral("table");
    return plan;
}
