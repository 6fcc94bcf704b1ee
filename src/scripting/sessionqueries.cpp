/*
 * Finds logged sessions in the per-day job databases and reads the data of one of them, answering
 * in JSON. A listing builds one SQL statement and runs it on the day files in turn until enough
 * sessions are collected. A read by ID first finds the file that holds the session, then loads its
 * result names, selects fields, counts the rows in range and streams them through a sampler; each
 * step needs the one before. The newest session of a job is a listing of one followed by a read by
 * ID. Connections are opened per call and go out of scope after their queries.
 */
#include "scripting/sessionqueries.h"

#include "diagnostics/logformat.h"
#include "jobdb/jobdatabasecatalogue.h"
#include "jobdb/sqlerrortext.h"
#include "scripting/loggedsession.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingerrorcodes.h"
#include "scripting/sessiondbconnection.h"
#include "scripting/sessionqueryhelpers.h"
#include "scripting/sessionsampler.h"

#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A session is "open at" a moment that lies within this margin of its start and end.
constexpr qint64 kOpenMarginMs = 60000;
// Positions beyond this in result_definitions are taken for damage, not for results.
constexpr int kLargestResultIndex = 10000;

// Used both to write the dates in answers and to parse the date a caller passes, so a date taken
// from a listing can be handed back as it is.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString dayText(const QDate& day)
{
    return day.toString(kDateFormat);
}

// The columns of jobs both queries read, in this order.
const QString kSessionColumns
    = QStringLiteral("prgName, name, displayname, virtualName, startTime, endTime");

// firstColumn is the position of prgName: 0 in findSession, 1 in listSessions, where the id comes
// first. The offsets follow the order in kSessionColumns, so a column added there must be added
// here as well. The sample count is not set; listSessions fills it in afterwards.
LoggedSession sessionFromQuery(qint64 id, const QSqlQuery& query, int firstColumn)
{
    LoggedSession s;
    s.id = id;
    s.ecu = query.value(firstColumn).toString();
    s.jobName = query.value(firstColumn + 1).toString();
    s.displayName = query.value(firstColumn + 2).toString();
    s.virtualName = query.value(firstColumn + 3).toString();
    s.startTime = query.value(firstColumn + 4).toLongLong();
    s.endTime = query.value(firstColumn + 5).toLongLong();
    return s;
}

// The sessions listSessions looks for in each day database: fixed SQL text, every value the
// caller gave bound, the remaining count last.
struct SessionSearch
{
    QString sql;
    QVariantList values;

    // An empty string or a moment of 0 leaves its condition out. The placeholders are positional,
    // so each value is appended at the moment its '?' goes into the text. With ecu 'msd80' alone
    // the text ends in "WHERE prgName = ? COLLATE NOCASE ORDER BY startTime DESC LIMIT ?", and
    // values holds one entry; run() adds the limit.
    SessionSearch(const QString& ecu, const QString& jobName, const QString& nameFilter,
                  qint64 moment)
    {
        QStringList conditions;
        if (!ecu.isEmpty()) {
            conditions << QStringLiteral("prgName = ? COLLATE NOCASE");
            values << ecu;
        }
        if (!jobName.isEmpty()) {
            conditions << QStringLiteral("name = ? COLLATE NOCASE");
            values << jobName;
        }
        // The parentheses are needed because the conditions are joined with AND, which binds
        // tighter than OR. Without them a hit on the virtual name would bypass the ECU and job
        // conditions. The pattern is bound three times, once per column.
        if (!nameFilter.isEmpty()) {
            conditions << QStringLiteral(
                "(name LIKE ? OR displayname LIKE ? OR virtualName LIKE ?)");
            const QString pattern = QLatin1Char('%') + nameFilter + QLatin1Char('%');
            values << pattern << pattern << pattern;
        }
        // An endTime of 0 passes as a session without a recorded end. For a moment of 1000000 the
        // session must have started by 1060000 and, if it has an end, must have ended no earlier
        // than 940000.
        if (moment > 0) {
            conditions << QStringLiteral("startTime <= ? AND (endTime = 0 OR endTime >= ?)");
            values << moment + kOpenMarginMs << moment - kOpenMarginMs;
        }
        // Column 0 is the id, 1 to 6 are the session columns and 7 is the number of logged rows.
        // The count is a subquery and not a join, so a session without rows is still listed, with
        // 0.
        sql = QStringLiteral("SELECT id, %1, (SELECT COUNT(*) FROM job_executions e WHERE "
                             "e.jobId = jobs.id) FROM jobs")
                  .arg(kSessionColumns);
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        // Around a moment the closest start comes first, before or after it alike; otherwise the
        // newest start. The order matters because LIMIT keeps only the front of it.
        if (moment > 0) {
            sql += QStringLiteral(" ORDER BY abs(startTime - ?)");
            values << moment;
        } else {
            sql += QStringLiteral(" ORDER BY startTime DESC");
        }
        sql += QStringLiteral(" LIMIT ?");
    }

    // Prepares the text anew for each database, since a QSqlQuery belongs to one connection. The
    // limit is a parameter because it shrinks from file to file, and it is bound last because
    // LIMIT ends the text. On false the caller finds the reason in query.lastError().
    bool run(QSqlQuery& query, qsizetype limit) const
    {
        if (!query.prepare(sql))
            return false;
        for (const QVariant& v : values)
            query.addBindValue(v);
        query.addBindValue(limit);
        return query.exec();
    }
};

// Tells two kinds of empty answer apart: no database file to search, and files that held no match.
QString listHint(qsizetype sessions, qsizetype databases)
{
    if (sessions > 0)
        return QStringLiteral("Session IDs are unique only within one day's database: always "
                              "pass the session's 'date' to getSessionById.");
    if (databases == 0)
        return QStringLiteral("No job history databases found for that date.");
    return QStringLiteral("No match. Loosen filters: drop jobName, use nameFilter (matches job, "
                          "display and virtual name), or omit 'at'.");
}

// A session's result definitions by idx: gaps keep empty names.
struct ResultDefinitions
{
    QStringList names;
    QStringList units;
};

// Turns rows into lists that can be indexed by idx: rows with idx 0 and 3 give four entries, of
// which 1 and 2 are empty. If the query fails, the lists are empty, which callers can't tell from
// a session without definitions.
ResultDefinitions readDefinitions(QSqlDatabase& db, int sessionId)
{
    ResultDefinitions defs;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "SELECT idx, name, unit FROM result_definitions WHERE jobId = ? ORDER BY idx")))
        return defs;
    query.addBindValue(sessionId);
    if (!query.exec())
        return defs;
    while (query.next()) {
        bool ok = false;
        const int idx = query.value(0).toInt(&ok);
        // The upper bound protects the loop below, which appends entries until idx fits. A damaged
        // idx of 2000000000 would otherwise fill memory with empty strings.
        if (!ok || idx < 0 || idx > kLargestResultIndex)
            continue;
        // Both lists grow together, so an index valid for names is valid for units too.
        while (defs.names.size() <= idx) {
            defs.names.append(QString());
            defs.units.append(QString());
        }
        defs.names[idx] = query.value(1).toString();
        defs.units[idx] = query.value(2).toString();
    }
    return defs;
}

// Serves the error text of a field search without hits, so the caller is offered the names that a
// read without fragments would show.
QStringList visibleNames(const QStringList& names)
{
    QStringList visible;
    for (const QString& name : names)
        if (!name.isEmpty() && !isTechnicalResultName(name))
            visible.append(name);
    return visible;
}

// The indexes fieldName selects: with fragments, every name containing one (hidden names too);
// without, every visible name. *byFragment tells which rule applied.
QList<int> selectFields(const QStringList& names, const QString& fieldName, bool* byFragment)
{
    // 'lambda, rpm' gives 'lambda' and ' rpm', hence the trimming. An empty fieldName gives no
    // fragments at all and so selects by the second rule.
    QStringList fragments = fieldName.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& f : fragments)
        f = f.trimmed();
    *byFragment = !fragments.isEmpty();

    QList<int> selected;
    for (int idx = 0; idx < names.size(); ++idx) {
        const QString& name = names.at(idx);
        if (name.isEmpty())
            continue;
        bool take = false;
        if (*byFragment) {
            // A fragment can be empty after trimming, as in 'lambda, ,rpm'. It has to be skipped,
            // because contains() is true for an empty string and would select every field.
            for (const QString& f : fragments)
                take = take || (!f.isEmpty() && name.contains(f, Qt::CaseInsensitive));
        } else {
            take = !isTechnicalResultName(name);
        }
        if (take)
            selected.append(idx);
    }
    return selected;
}

// The rows of a session inside the optional bounds: the WHERE text and its values, in order.
struct RowRange
{
    QString where;
    QVariantList values;

    // An invalid QDateTime stands for an open end. Both bounds are inclusive, so equal from and to
    // values still match rows with exactly that timestamp.
    RowRange(int sessionId, const QDateTime& from, const QDateTime& to)
        : where(QStringLiteral("jobId = ?"))
        , values{ sessionId }
    {
        if (from.isValid()) {
            where += QStringLiteral(" AND ts >= ?");
            values.append(from.toMSecsSinceEpoch());
        }
        if (to.isValid()) {
            where += QStringLiteral(" AND ts <= ?");
            values.append(to.toMSecsSinceEpoch());
        }
    }

    // The count and the sampling both come through here, so they use the same condition, and the
    // step worked out from the count fits the rows read later.
    bool run(QSqlQuery& query, const QString& select, const QString& order = QString()) const
    {
        if (!query.prepare(select + QStringLiteral(" FROM job_executions WHERE ") + where + order))
            return false;
        for (const QVariant& v : values)
            query.addBindValue(v);
        return query.exec();
    }
};

// A failed query counts as 0 rows, like an empty range. The caller then uses a step of 1.
qint64 countRows(QSqlDatabase& db, const RowRange& range)
{
    QSqlQuery query(db);
    if (!range.run(query, QStringLiteral("SELECT COUNT(*)")) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

// Rows are handed over one at a time, so a long session is not held in memory by the query.
// Sorting by id after ts gives rows with the same timestamp a fixed order, which keeps the choice
// of samples repeatable. If the query fails, the sampler gets no rows.
void sampleRows(QSqlDatabase& db, const RowRange& range, SessionSampler& sampler)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!range.run(query, QStringLiteral("SELECT ts, vals"), QStringLiteral(" ORDER BY ts, id")))
        return;
    while (query.next())
        sampler.addRow(query.value(0).toLongLong(), query.value(1).toByteArray());
}

// The session as the newest listed file holds it, and how many listed files hold its ID.
struct FoundSession
{
    LoggedSession session;
    JobDatabaseFile file;
    int holders = 0;
};

// Goes on after the first hit because the number of holders decides whether the answer needs a
// warning. Files that can't be opened or queried are passed over, so holders is 0 both when the ID
// is unknown and when no file could be read.
FoundSession findSession(int sessionId, const QDate& day)
{
    FoundSession found;
    for (const JobDatabaseFile& file : listJobDatabases(day)) {
        SessionDbConnection connection(file.filePath);
        if (!connection.isOpen())
            continue;
        QSqlQuery query(connection.db());
        if (!query.prepare(QStringLiteral("SELECT %1 FROM jobs WHERE id = ?").arg(kSessionColumns)))
            continue;
        query.addBindValue(sessionId);
        if (!query.exec() || !query.next())
            continue;
        // The old value is tested, so the first hit is kept and later ones are only counted.
        if (found.holders++ == 0) {
            found.session = sessionFromQuery(sessionId, query, 0);
            found.file = file;
        }
    }
    return found;
}

// What getSessionById answers of the session found, before its note and warning.
QJsonObject sessionContentJson(const FoundSession& found, const QString& fieldName,
                               const QStringList& units, const SessionSampler& sampler,
                               qint64 rowsInRange)
{
    const LoggedSession& session = found.session;
    // rangeStart and rangeEnd are the sampler's first and last timestamps, not the bounds the
    // caller asked for. rowsInRange is the number of rows counted, while count is the number of
    // samples returned.
    return QJsonObject{
        { QStringLiteral("sessionId"), session.id },
        { QStringLiteral("date"), dayText(found.file.date) },
        { QStringLiteral("ecu"), session.ecu },
        { QStringLiteral("jobName"), session.jobName },
        { QStringLiteral("displayName"), session.displayName },
        { QStringLiteral("virtualName"), session.virtualName },
        { QStringLiteral("sessionStart"), formatTimestampMs(session.startTime) },
        { QStringLiteral("sessionEnd"), session.endText() },
        { QStringLiteral("database"), found.file.fileName },
        { QStringLiteral("fieldName"), fieldName },
        { QStringLiteral("fields"), sampler.fieldsJson(units) },
        { QStringLiteral("rowsInRange"), rowsInRange },
        { QStringLiteral("rangeStart"), formatTimestampMs(sampler.firstTs()) },
        { QStringLiteral("rangeEnd"), formatTimestampMs(sampler.lastTs()) },
        { QStringLiteral("samples"), sampler.samples() },
        { QStringLiteral("count"), sampler.samples().size() },
    };
}

QJsonObject badTime(const QString& message)
{
    return errorResult(ScriptingErrorCodes::kBadTime, message);
}

} // namespace

SessionQueries::SessionQueries(const log4cplus::Logger& logger)
    : m_logger(logger)
{
}

// Searches the files in the order listed and appends their hits, so sorting applies within one
// day's file and the file order decides between days. A file that can't be opened or queried is
// skipped, and the others still contribute.
QJsonObject SessionQueries::listSessions(const QString& ecu, const QString& jobName, int limit,
                                         const QString& nameFilter, const QString& at) const
{
    KLOG_INFO(m_logger, "listSessions ecu=%S job=%S filter=%S at=%S limit=%d", ecu, jobName,
              nameFilter, at, limit);
    // A limit of 0 or less means the default, not an empty list.
    const int wanted = limit < 1 ? kDefaultSessionLimit : limit;

    bool atDateOnly = false;
    const QDateTime atTime = parseSessionTime(at, QDate::currentDate(), &atDateOnly);
    if (!at.trimmed().isEmpty() && !atTime.isValid())
        return badTime(
            QStringLiteral(
                "Cannot parse 'at': %1 (use yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, local time)")
                .arg(at));
    // A plain date narrows the choice of files but sets no moment, so that day's sessions come
    // newest first. With a time of day, the margin and the order by closeness apply as well.
    const qint64 moment = atTime.isValid() && !atDateOnly ? atTime.toMSecsSinceEpoch() : 0;

    const SessionSearch search(ecu, jobName, nameFilter, moment);

    const QList<JobDatabaseFile> files
        = listJobDatabases(atTime.isValid() ? atTime.date() : QDate());
    QJsonArray sessions;
    for (const JobDatabaseFile& file : files) {
        // Each file is asked for what is still missing: with 50 wanted and 30 found in the first
        // file, the second query gets a limit of 20.
        const qsizetype remaining = wanted - sessions.size();
        if (remaining < 1)
            break;
        SessionDbConnection connection(file.filePath);
        if (!connection.isOpen())
            continue;
        QSqlQuery query(connection.db());
        query.setForwardOnly(true);
        if (!search.run(query, remaining)) {
            KLOG_WARN(m_logger, "listSessions query failed in %S: %S", file.fileName,
                      sqlErrorText(query.lastError()));
            continue;
        }
        while (query.next()) {
            LoggedSession session = sessionFromQuery(query.value(0).toLongLong(), query, 1);
            // Position 7 follows from the id plus the six session columns and has to move if
            // kSessionColumns grows.
            session.sampleCount = query.value(7).toLongLong();
            sessions.append(sessionSummaryJson(session, file));
        }
    }

    KLOG_INFO(m_logger, "listSessions returned %d sessions", sessions.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobName"), jobName },
        { QStringLiteral("sessions"), sessions },
        { QStringLiteral("count"), sessions.size() },
        { QStringLiteral("databasesSearched"), files.size() },
        { QStringLiteral("hint"), listHint(sessions.size(), files.size()) },
    });
}

// Lists with a limit of 1 and no name or time filter, then reads that session by its ID.
QJsonObject SessionQueries::getSession(const QString& ecu, const QString& jobName,
                                       const QString& fieldName, int limit) const
{
    KLOG_INFO(m_logger, "getSession ecu=%S job=%S field=%S limit=%d", ecu, jobName, fieldName,
              limit);
    const QJsonArray newest = listSessions(ecu, jobName, 1, QString(), QString())
                                  .value(QLatin1String("result"))
                                  .toObject()
                                  .value(QLatin1String("sessions"))
                                  .toArray();
    if (newest.isEmpty())
        return errorResult(ScriptingErrorCodes::kJobNotFound,
                           QStringLiteral("No logged session found for %1/%2. Call listSessions "
                                          "without jobName to see what was logged.")
                               .arg(ecu, jobName));
    // The date must go along with the ID, as IDs repeat from day to day; without it another day's
    // session could be read.
    const QJsonObject summary = newest.first().toObject();
    return getSessionById(summary.value(QLatin1String("sessionId")).toInt(),
                          summary.value(QLatin1String("date")).toString(), fieldName, limit,
                          QString(), QString());
}

// Checks run in the order in which their inputs become known: the date first, then the session,
// then from and to, which may need the session's day. Reading starts after they have passed.
QJsonObject SessionQueries::getSessionById(int sessionId, const QString& date,
                                           const QString& fieldName, int limit, const QString& from,
                                           const QString& to) const
{
    KLOG_INFO(m_logger, "getSessionById sessionId=%d date=%S field=%S from=%S to=%S limit=%d",
              sessionId, date, fieldName, from, to, limit);
    const int wanted = limit < 1 ? kDefaultSampleLimit : limit;

    const QString trimmedDate = date.trimmed();
    // Taking the first ten characters lets a full timestamp pass as a date; its time part is
    // ignored.
    QDate day = QDate::fromString(trimmedDate.left(10), kDateFormat);
    if (!trimmedDate.isEmpty() && !day.isValid())
        return badTime(QStringLiteral("Cannot parse date: %1 (use yyyy-MM-dd)").arg(date));
    // Without a date, a 'from' that can be parsed with no day to fall back on supplies the day to
    // search. An explicit date takes precedence over the one in 'from'.
    if (trimmedDate.isEmpty()) {
        const QDateTime dated = parseSessionTime(from, QDate());
        if (dated.isValid())
            day = dated.date();
    }

    const FoundSession found = findSession(sessionId, day);
    if (found.holders == 0) {
        const QString onDay
            = day.isValid() ? QStringLiteral(" on date: %1").arg(dayText(day)) : QString();
        return errorResult(ScriptingErrorCodes::kSessionNotFound,
                           QStringLiteral("No session found with ID: %1%2. Use listSessions to "
                                          "find sessions by ECU, name or time.")
                               .arg(sessionId)
                               .arg(onDay));
    }

    // Parsed after the search because a bare time such as '14:30:00' is taken to be on the day of
    // the file found.
    const QDateTime fromTime = parseSessionTime(from, found.file.date);
    if (!from.trimmed().isEmpty() && !fromTime.isValid())
        return badTime(QStringLiteral("Cannot parse 'from': %1").arg(from));
    const QDateTime toTime = parseSessionTime(to, found.file.date);
    if (!to.trimmed().isEmpty() && !toTime.isValid())
        return badTime(QStringLiteral("Cannot parse 'to': %1").arg(to));

    SessionDbConnection connection(found.file.filePath);
    if (!connection.isOpen())
        return errorResult(ScriptingErrorCodes::kDbOpenFailed,
                           QStringLiteral("Cannot open database: %1").arg(found.file.fileName));

    const ResultDefinitions defs = readDefinitions(connection.db(), sessionId);
    bool byFragment = false;
    const QList<int> selected = selectFields(defs.names, fieldName, &byFragment);
    // An error only if the caller named fields. With no fieldName an empty selection is accepted,
    // and the answer goes ahead without fields.
    if (byFragment && selected.isEmpty())
        return errorResult(
            ScriptingErrorCodes::kFieldNotFound,
            QStringLiteral("No result matches '%1'. Available: %2")
                .arg(fieldName, visibleNames(defs.names).join(QStringLiteral(", "))));

    const RowRange range(sessionId, fromTime, toTime);
    const qint64 rowsInRange = countRows(connection.db(), range);
    // Division rounded up, so the step is large enough to stay within the wanted number. For 250
    // rows and 100 wanted it is (250 + 99) / 100 = 3, and every third row gives at most 84
    // samples. Rounded down, the step would be 2 and give 125.
    const qint64 step = rowsInRange <= wanted ? 1 : (rowsInRange + wanted - 1) / wanted;
    SessionSampler sampler(defs.names, selected, step, wanted);
    sampleRows(connection.db(), range, sampler);

    QJsonObject result = sessionContentJson(found, fieldName, defs.units, sampler, rowsInRange);
    if (step > 1)
        result.insert(QStringLiteral("note"),
                      QStringLiteral("Samples evenly decimated (every %1th of %2 rows); "
                                     "min/max/avg cover all rows. Narrow with from/to for full "
                                     "resolution.")
                          .arg(step)
                          .arg(rowsInRange));
    // Given only when neither the date nor 'from' fixed a day, since then the choice of the newest
    // file was made here and not by the caller.
    if (!day.isValid() && found.holders > 1)
        result.insert(QStringLiteral("warning"),
                      QStringLiteral("Session ID %1 exists in %2 daily databases; returned the "
                                     "newest (%3). Pass 'date' to choose another day.")
                          .arg(sessionId)
                          .arg(found.holders)
                          .arg(dayText(found.file.date)));
    KLOG_INFO(m_logger, "getSessionById returned %d samples of %d", sampler.samples().size(),
              rowsInRange);
    return okResult(result);
}
