/*
 * Answers each query in the same steps: log the call, turn the ECU name into a file name with
 * prgFileName, let PRGUtils read from the ECU folder, shape the outcome as JSON and wrap it with
 * okResult or errorResult. Table queries go through tableCells, whose empty result becomes a
 * kTableNotFound answer; job documentation comes from readJobDescriptions as a hash by job name.
 * Because a hash has no dependable order, the capped job search first puts the jobs in a fixed
 * one. The folder and the logger, set in the constructor, are the only state the calls share.
 */
#include "scripting/sgbdqueries.h"

#include "diagnostics/logformat.h"
#include "ediabas/prgutils.h"
#include "scripting/jobdescriptionobject.h"
#include "scripting/prgtablecells.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingerrorcodes.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr char kMeasurementTable[] = "MESSWERTETAB";

// readTable and searchTable share this answer; getJobDef uses the same code with its own wording.
QJsonObject tableNotFound(const QString& ecu, const QString& tableName)
{
    return errorResult(ScriptingErrorCodes::kTableNotFound,
                       QStringLiteral("Table '%1' not found for ECU %2").arg(tableName, ecu));
}

std::optional<PrgTableCells> tableCells(const QString& folder, const QString& ecu,
                                        const QString& tableName)
{
    const std::unique_ptr<PRGTable> table
        = PRGUtils::readTable(folder, SgbdQueries::prgFileName(ecu), tableName);
    // An empty optional stands for "no such table" and has to be tested before the cells are used.
    // The unique_ptr frees the raw table on return, so callers deal only with the cut cells.
    if (!table)
        return std::nullopt;
    return PrgTableCells::cut(table->text);
}

QJsonArray headersJson(const PrgTableCells& table)
{
    return QJsonArray::fromStringList(table.headers);
}

// The described jobs in job directory order; described jobs the directory lacks follow by name.
QList<PrgJobInfo> describedJobsInFileOrder(const QString& folder, const QString& file)
{
    // Jobs are taken out of this hash as they are placed, so what is left after the loop is
    // exactly the described jobs the directory lacks.
    QHash<QString, PrgJobInfo> described = PRGUtils::readJobDescriptions(folder, file);
    QList<PrgJobInfo> jobs;
    jobs.reserve(described.size());
    for (const PrgJobEntry& entry : PRGUtils::readJobInfos(folder, file)) {
        const auto it = described.constFind(entry.name);
        // Skips directory jobs without a description and repeated entries. A directory of C, A, B,
        // A with descriptions for Z, A, C gives C, A, Z: B has no description, and the second A is
        // already erased.
        if (it == described.constEnd())
            continue;
        jobs.append(*it);
        // Must follow the append, which still reads the job through the iterator.
        described.erase(it);
    }
    QStringList rest = described.keys();
    // The order of a hash's keys can differ between runs; without sorting, a capped search could
    // return different jobs for the same question.
    std::sort(rest.begin(), rest.end());
    for (const QString& name : rest)
        jobs.append(described.value(name));
    return jobs;
}

// Names and comments only: types ("string", "int") would match nearly every job.
bool jobMentions(const PrgJobInfo& job, const QString& lowerKeyword)
{
    // Lowers only the text, so the keyword has to arrive in lower case or its capitals could not
    // match. An empty keyword is contained in any text and so matches every job.
    const auto has
        = [&lowerKeyword](const QString& text) { return text.toLower().contains(lowerKeyword); };
    const auto anyItem = [&has](const QList<PrgJobInfo::Item>& items) {
        return std::any_of(items.cbegin(), items.cend(), [&has](const PrgJobInfo::Item& item) {
            return has(item.name) || has(item.comment);
        });
    };
    return has(job.name) || std::any_of(job.comments.cbegin(), job.comments.cend(), has)
        || anyItem(job.arguments) || anyItem(job.results);
}

// Where a measurement table keeps each field; -1 when it lacks the column.
struct FieldColumns
{
    qsizetype name = -1;
    qsizetype type = -1;
    qsizetype unit = -1;
    qsizetype description = -1;

    explicit FieldColumns(const PrgTableCells& table)
        : name(table.column(QStringLiteral("RESULTNAME")))
        , type(table.column(QStringLiteral("DATENTYP")))
        , unit(table.column(QStringLiteral("EINHEIT")))
        , description(table.column(QStringLiteral("INFO")))
    {
        // LNAME stands in only when the table has no INFO column at all. The choice is made per
        // table, so an empty INFO cell is not filled from LNAME.
        if (description < 0)
            description = table.column(QStringLiteral("LNAME"));
    }

    QJsonObject field(const QStringList& cells) const
    {
        QJsonObject object;
        const auto put = [&](const char* key, qsizetype column) {
            // A column the table lacks (-1) or a row too short to reach it leaves the key out,
            // which keeps "not there" distinct from an empty cell.
            if (column >= 0 && column < cells.size())
                object.insert(QLatin1String(key), cells.at(column));
        };
        put("name", name);
        put("type", type);
        put("unit", unit);
        put("description", description);
        return object;
    }
};

} // namespace

SgbdQueries::SgbdQueries(const QString& ecuFolder, const log4cplus::Logger& logger)
    : m_folder(ecuFolder)
    , m_logger(logger)
{
}

QString SgbdQueries::prgFileName(const QString& ecu)
{
    // Without this test "ABC.PRG" would become "ABC.PRG.prg".
    if (ecu.endsWith(QLatin1String(".prg"), Qt::CaseInsensitive))
        return ecu;
    return ecu + QLatin1String(".prg");
}

QJsonArray SgbdQueries::measurementFields(const PrgTableCells& table)
{
    const FieldColumns columns(table);
    QJsonArray fields;
    for (const QStringList& cells : table.rows) {
        // With RESULTNAME at index 2, a row of two cells is skipped and one of three is kept. A
        // table without that column has -1 here, so its rows all pass and yield objects without a
        // "name".
        if (columns.name >= 0 && columns.name >= cells.size())
            continue;
        fields.append(columns.field(cells));
    }
    return fields;
}

QJsonObject SgbdQueries::listJobs(const QString& ecu) const
{
    KLOG_INFO(m_logger, "listJobs ecu=%S", ecu);
    const QStringList names = PRGUtils::listJobNames(m_folder, prgFileName(ecu));
    QJsonArray jobs;
    // The index counts from 0 in the order listJobNames returned, so it is a position within this
    // answer.
    for (qsizetype i = 0; i < names.size(); ++i)
        jobs.append(
            QJsonObject{ { QStringLiteral("name"), names.at(i) }, { QStringLiteral("index"), i } });
    KLOG_DEBUG(m_logger, "listJobs returned %d jobs", jobs.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobs"), jobs },
        { QStringLiteral("count"), jobs.size() },
    });
}

// jobName is only logged and echoed, never looked up: an unknown job gets the same fields as a
// known one, and no error.
QJsonObject SgbdQueries::getJobDef(const QString& ecu, const QString& jobName) const
{
    KLOG_INFO(m_logger, "getJobDef ecu=%S job=%S", ecu, jobName);
    const std::optional<PrgTableCells> table
        = tableCells(m_folder, ecu, QLatin1String(kMeasurementTable));
    if (!table) {
        KLOG_WARN(m_logger, "getJobDef: MESSWERTETAB not found for %S", ecu);
        return errorResult(ScriptingErrorCodes::kTableNotFound,
                           QStringLiteral("MESSWERTETAB not found for ECU %1").arg(ecu));
    }
    const QJsonArray fields = measurementFields(*table);
    KLOG_DEBUG(m_logger, "getJobDef returned %d fields", fields.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobName"), jobName },
        { QStringLiteral("fields"), fields },
        { QStringLiteral("fieldCount"), fields.size() },
    });
}

QJsonObject SgbdQueries::listTables(const QString& ecu) const
{
    KLOG_INFO(m_logger, "listTables ecu=%S", ecu);
    const QStringList names = PRGUtils::listTableNames(m_folder, prgFileName(ecu));
    KLOG_DEBUG(m_logger, "listTables returned %d tables", names.size());
    // There is no error branch here; a file that yields no names is answered as a success with
    // count 0.
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("tables"), QJsonArray::fromStringList(names) },
        { QStringLiteral("count"), names.size() },
    });
}

QJsonObject SgbdQueries::readTable(const QString& ecu, const QString& tableName) const
{
    KLOG_INFO(m_logger, "readTable ecu=%S table=%S", ecu, tableName);
    const std::optional<PrgTableCells> table = tableCells(m_folder, ecu, tableName);
    // Only a missing table is an error; one without rows is answered normally with rowCount 0.
    // Unlike searchTable, this method sets no cap, so a large table comes back whole.
    if (!table) {
        KLOG_WARN(m_logger, "readTable: table not found");
        return tableNotFound(ecu, tableName);
    }
    QJsonArray rows;
    for (const QStringList& cells : table->rows)
        rows.append(table->rowObject(cells));
    KLOG_DEBUG(m_logger, "readTable returned %d rows", rows.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("tableName"), tableName },
        { QStringLiteral("headers"), headersJson(*table) },
        { QStringLiteral("rows"), rows },
        { QStringLiteral("rowCount"), rows.size() },
    });
}

QJsonObject SgbdQueries::searchTable(const QString& ecu, const QString& tableName,
                                     const QString& keyword, int maxRows) const
{
    KLOG_INFO(m_logger, "searchTable ecu=%S table=%S keyword=%S", ecu, tableName, keyword);
    const std::optional<PrgTableCells> table = tableCells(m_folder, ecu, tableName);
    if (!table)
        return tableNotFound(ecu, tableName);
    const QString lowerKeyword = keyword.toLower();
    QJsonArray rows;
    for (const QStringList& cells : table->rows) {
        // Tested before the row is looked at, so a maxRows of 0 or less gives a successful answer
        // without rows. With maxRows 2 and five matching rows the loop stops after two and
        // matchCount is 2: it counts the rows returned, not those the table holds.
        if (rows.size() >= maxRows)
            break;
        // The tab keeps neighbouring cells apart: "AB" and "CD" do not match "bc", as they would
        // if joined directly. An empty keyword matches each row and so returns the first maxRows
        // of them.
        if (cells.join(QLatin1Char('\t')).toLower().contains(lowerKeyword))
            rows.append(table->rowObject(cells));
    }
    KLOG_DEBUG(m_logger, "searchTable matched %d rows", rows.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("tableName"), tableName },
        { QStringLiteral("keyword"), keyword },
        { QStringLiteral("headers"), headersJson(*table) },
        { QStringLiteral("rows"), rows },
        { QStringLiteral("matchCount"), rows.size() },
    });
}

QJsonObject SgbdQueries::getJobDescription(const QString& ecu, const QString& jobName) const
{
    KLOG_INFO(m_logger, "getJobDescription ecu=%S job=%S", ecu, jobName);
    const QHash<QString, PrgJobInfo> jobs
        = PRGUtils::readJobDescriptions(m_folder, prgFileName(ecu));
    // An exact, case-sensitive lookup, unlike the keyword searches, which lower both sides.
    const auto it = jobs.constFind(jobName);
    if (it == jobs.constEnd()) {
        KLOG_WARN(m_logger, "getJobDescription: job not found");
        return errorResult(ScriptingErrorCodes::kJobNotFound,
                           QStringLiteral("Job '%1' not found for ECU %2").arg(jobName, ecu));
    }
    KLOG_DEBUG(m_logger, "getJobDescription returned %d results", it->results.size());
    return okResult(jobDescriptionObject(*it));
}

QJsonObject SgbdQueries::getAllJobDescriptions(const QString& ecu) const
{
    KLOG_INFO(m_logger, "getAllJobDescriptions ecu=%S", ecu);
    const QHash<QString, PrgJobInfo> jobs
        = PRGUtils::readJobDescriptions(m_folder, prgFileName(ecu));
    // QJsonObject keeps its members sorted by key, so the hash's order does not show in the answer
    // and needs no sorting here.
    QJsonObject byName;
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it)
        byName.insert(it.key(), jobDescriptionObject(it.value()));
    KLOG_DEBUG(m_logger, "getAllJobDescriptions returned %d jobs", byName.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobs"), byName },
        { QStringLiteral("count"), byName.size() },
    });
}

QJsonObject SgbdQueries::searchJobDescriptions(const QString& ecu, const QString& keyword,
                                               int maxResults) const
{
    KLOG_INFO(m_logger, "searchJobDescriptions ecu=%S keyword=%S", ecu, keyword);
    // The order has to be fixed before the cap applies, since the cap decides which jobs are
    // returned.
    const QList<PrgJobInfo> jobs = describedJobsInFileOrder(m_folder, prgFileName(ecu));
    const QString lowerKeyword = keyword.toLower();
    QJsonArray matches;
    for (const PrgJobInfo& job : jobs) {
        // With maxResults 2 and five jobs mentioning the keyword, the first two in file order are
        // returned and matchCount is 2. totalJobs still counts every described job, including
        // those the loop never reached.
        if (matches.size() >= maxResults)
            break;
        if (jobMentions(job, lowerKeyword))
            matches.append(jobDescriptionObject(job));
    }
    KLOG_DEBUG(m_logger, "searchJobDescriptions matched %d of %d", matches.size(), jobs.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("keyword"), keyword },
        { QStringLiteral("matches"), matches },
        { QStringLiteral("matchCount"), matches.size() },
        { QStringLiteral("totalJobs"), jobs.size() },
    });
}

QJsonObject SgbdQueries::readEcuDescription(const QString& ecu) const
{
    KLOG_INFO(m_logger, "readEcuDescription ecu=%S", ecu);
    const QString file = prgFileName(ecu);
    // Both texts are passed on as read, with no check for empty ones, so the answer is a success
    // even when there is no description to show.
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("ecuDescription"), PRGUtils::readEcuDescription(m_folder, file) },
        { QStringLiteral("prgDescription"), PRGUtils::readPrgDescription(m_folder, file) },
    });
}
