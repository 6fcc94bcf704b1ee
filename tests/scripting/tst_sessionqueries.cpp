/*
 * Tests the session queries of ScriptingService against real SQLite day files, and
 * parseSessionTime and SessionSampler on their own. initTestCase fixes the time zone and the
 * hidden-name patterns and writes three day files once; init then copies them into a new folder
 * for each test, so a test may change its copy freely. Tests that need particular rows reopen day
 * 2 through DayFile, add session kDetailId and close the file before they query. The current
 * folder decides which files are meant, both for DayFile and for the service, so the order of
 * folder changes matters.
 */
#include "datalog/resultssettings.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobvalues.h"
#include "jobs/cjob.h"
#include "scripting/scriptingservice.h"
#include "scripting/sessionqueryhelpers.h"
#include "scripting/sessionsampler.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"
#include "support/testjson.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <ctime>
#include <memory>

using testsupport::LogCollector;
using testsupport::SqliteFile;
using testsupport::TempWorkDir;

namespace {

// Local time of a fixture moment: day of January 2025 and "HH:mm:ss[.zzz]".
QDateTime local(int day, const char* time)
{
    return QDateTime(QDate(2025, 1, day), QTime::fromString(QLatin1String(time), Qt::ISODate));
}

qint64 ms(int day, const char* time)
{
    return local(day, time).toMSecsSinceEpoch();
}

QString text(qint64 epochMs)
{
    // Expected texts come from the program's own formatter. The format itself is pinned by
    // literals elsewhere, such as "2025-01-02 08:30:00.000" in listSessionsSummarisesEachSession.
    return formatTimestampMs(epochMs);
}

CJobResult real(const char* name, double value, const char* unit = "")
{
    CJobResult r;
    r.name = name;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    r.unit = unit;
    return r;
}

CJobResult textResult(const char* name, const char* value)
{
    CJobResult r;
    r.name = name;
    r.format = CJobResult::FormatText;
    r.text = QString::fromUtf8(value);
    return r;
}

struct Session
{
    qint64 id;
    const char* ecu;
    const char* job;
    const char* display;
    const char* virtualName;
    qint64 start;
    // 0 while the session is still running; listings then show "(running)" and a duration of 0.
    qint64 end;
};

// One finished run: its results, or a raw vals text in place of them.
struct Run
{
    qint64 ts;
    QList<CJobResult> results;
    // If not empty it wins over results: addRuns stores it unchanged and defines no names. That
    // allows broken JSON, and rows for results that are defined already.
    QByteArray rawVals;
};

// A day database in the current folder, written as the program writes it: set up by the day
// database's own code, result names and values through its encoder.
class DayFile
{
public:
    // Reopen is for a file that has been set up before, here the test's copy of the fixture.
    enum Mode { Create, Reopen };

    DayFile(int day, Mode mode)
        : m_file(QDir::current().absoluteFilePath(jobDatabaseFileName(QDate(2025, 1, day))))
    {
        // ok() then stays false and error() is empty.
        if (!m_file.isOpen())
            return;
        // Set up once only: the set-up closes open rows a previous run left behind.
        if (mode == Create) {
            // Sessions are added after this step, so one with end 0, like day 3's noon session,
            // stays open.
            const JobDatabaseSetup setup = setUpJobDatabase(m_file.db(), ms(day, "23:59:59"));
            if (!setup.schemaOk || !setup.recovery.ok) {
                m_error = setup.schemaError + setup.recoveryError;
                return;
            }
        }
        // Reached only when the file is open and, for Create, both schema and recovery went well.
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    SqliteFile& file() { return m_file; }

    bool add(const Session& s)
    {
        // runningTime is the literal 0, so seven values fill seven placeholders, with virtualName
        // last although Session holds it before the times. A duration of 1800 s in a listing
        // therefore has to come from startTime and endTime, not from this column.
        return execute(QStringLiteral("INSERT INTO jobs (id, prgName, name, displayname, "
                                      "startTime, endTime, runningTime, virtualName) VALUES "
                                      "(?, ?, ?, ?, ?, ?, 0, ?)"),
                       { s.id, QString::fromUtf8(s.ecu), QString::fromUtf8(s.job),
                         QString::fromUtf8(s.display), s.start, s.end,
                         QString::fromUtf8(s.virtualName) });
    }

    // In one transaction; names a run brings first get the next positions, as the writer does.
    bool addRuns(qint64 jobId, const QList<Run>& runs)
    {
        // A reader on another connection sees the whole batch at the commit or nothing of it,
        // which matters while the writer thread of the last test is running.
        if (!m_file.db().transaction())
            return fail(m_file.db().lastError().text());
        // A reference, so a second call for the same session goes on with the names already
        // placed. A newly opened DayFile starts with an empty list and does not read the
        // definitions in the file.
        QList<QByteArray>& names = m_names[jobId];
        for (const Run& run : runs) {
            QByteArray vals = run.rawVals;
            if (vals.isEmpty()) {
                // The stored row belongs to its session through jobId, not through the names given
                // here.
                CJob job("MOTOR", "STATUS_LESEN");
                for (const CJobResult& r : run.results)
                    job.addResult(r);
                // New names are appended to the list and their number is returned. With two names
                // known and one new, size is 3 and added is 1, so the loop defines index 2 alone.
                const qsizetype added = addNewResultNames(names, job);
                for (qsizetype i = names.size() - added; i < names.size(); ++i) {
                    QString unit;
                    // The unit is taken from the run that brings the name first; a later run with
                    // another unit does not change the definition.
                    for (const CJobResult& r : run.results)
                        if (QByteArray::fromStdString(r.name) == names.at(i))
                            unit = QString::fromStdString(r.unit);
                    if (!define(jobId, int(i), QString::fromUtf8(names.at(i)), unit))
                        return false;
                }
                // Encoded after the list has grown, so the run's new results have a position in
                // the array.
                vals = encodeJobValues(names, job);
            }
            // jobNum counts through all the sessions written by this object, beginning at 1.
            if (!execute(QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) "
                                        "VALUES (?, ?, ?, ?)"),
                         { jobId, ++m_runNumber, run.ts, QString::fromUtf8(vals) }))
                return false;
        }
        // A failed commit passes through fail(), which keeps the database's text and makes the
        // result false.
        return m_file.db().commit() || fail(m_file.db().lastError().text());
    }

    // Public so that a test can write definitions with gaps or odd indexes that addRuns would not
    // produce.
    bool define(qint64 jobId, int idx, const QString& name, const QString& unit)
    {
        return execute(QStringLiteral("INSERT INTO result_definitions (jobId, idx, name, unit) "
                                      "VALUES (?, ?, ?, ?)"),
                       { jobId, idx, name, unit });
    }

private:
    bool execute(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(m_file.db());
        if (!query.prepare(sql))
            return fail(query.lastError().text());
        // Bound by position, so the list must follow the order of the placeholders in the
        // statement.
        for (const QVariant& v : values)
            query.addBindValue(v);
        return query.exec() || fail(query.lastError().text());
    }

    bool fail(const QString& error)
    {
        // Returns false so that callers can store the reason and leave in one statement.
        m_error = error;
        return false;
    }

    SqliteFile m_file;
    bool m_ok = false;
    QString m_error;
    // Session ID to its result names, where the place in the list is the idx in result_definitions
    // and the position in a vals array.
    QHash<qint64, QList<QByteArray>> m_names;
    int m_runNumber = 0;
};

// Runs of one real result, value = row number, ts = first + row * spacingMs.
QList<Run> numberedRuns(qint64 first, int count, qint64 spacingMs = 100)
{
    // Values equal to row numbers make the statistics easy to foretell: for n rows the minimum is
    // 0, the maximum n - 1 and the average (n - 1) / 2.
    QList<Run> runs;
    for (int i = 0; i < count; ++i)
        runs.append({ first + i * spacingMs, { real("STAT_WERT", i) }, {} });
    return runs;
}

// The same for a session whose result is defined already, as a second writer sees it.
QList<Run> moreNumberedRuns(qint64 first, int from, int count)
{
    QList<Run> runs;
    // From 200 with a count of 20 this gives "[200]" to "[219]", timed 20000 to 21900 ms after
    // first. That continues numberedRuns at its default spacing, and position 0 is the STAT_WERT
    // defined there.
    for (int i = from; i < from + count; ++i)
        runs.append({ first + i * 100, {}, '[' + QByteArray::number(i) + ']' });
    return runs;
}

QJsonObject resultOf(const QJsonObject& answer)
{
    // An error answer gives an empty object here, so tests check ok first and print the answer if
    // it is false.
    return answer.value("result").toObject();
}

QList<qint64> sessionIds(const QJsonObject& answer)
{
    // Keeps the order of the answer, so comparing the list checks sorting as well as selection.
    QList<qint64> ids;
    for (const QJsonValue& s : resultOf(answer).value("sessions").toArray())
        ids.append(s.toObject().value("sessionId").toInteger());
    return ids;
}

QStringList fieldNames(const QJsonObject& answer)
{
    QStringList names;
    for (const QJsonValue& f : resultOf(answer).value("fields").toArray())
        names.append(f.toObject().value("name").toString());
    return names;
}

QList<qint64> sampleTimes(const QJsonObject& answer)
{
    QList<qint64> times;
    for (const QJsonValue& s : resultOf(answer).value("samples").toArray())
        times.append(s.toObject().value("ts").toInteger());
    return times;
}

QString dump(const QJsonObject& answer)
{
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void compareError(const QJsonObject& answer, const QString& code, const QString& message)
{
    // A failed QCOMPARE marks the test as failed but leaves only this helper, so the calling test
    // goes on to its next statement.
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(answer.value("error").toObject(),
             (QJsonObject{ { "code", code }, { "message", message } }));
}

const QString kListHint = QStringLiteral("Session IDs are unique only within one day's database: "
                                         "always pass the session's 'date' to getSessionById.");
const QString kNoMatchHint
    = QStringLiteral("No match. Loosen filters: drop jobName, use nameFilter "
                     "(matches job, display and virtual name), or omit "
                     "'at'.");
const QString kNoDatabaseHint = QStringLiteral("No job history databases found for that date.");

// The session of the day-2 file that the detailed tests read.
constexpr qint64 kDetailId = 40;
const QString kDetailDate = QStringLiteral("2025-01-02");

} // namespace

class TestSessionQueries : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listSessionsTakesTheNewestDaysFirstUpToTheLimit();
    void listSessionsSummarisesEachSession();
    void listSessionsFilters_data();
    void listSessionsFilters();
    void listSessionsAt_data();
    void listSessionsAt();
    void listSessionsRefusesAnAtItCannotRead_data();
    void listSessionsRefusesAnAtItCannotRead();
    void listSessionsSkipsADayFileItCannotQuery();

    void getSessionByIdDecimatesEvenly_data();
    void getSessionByIdDecimatesEvenly();
    void getSessionByIdGathersStatisticsUnitsAndInfoOverEveryRow();
    void getSessionByIdSelectsFields_data();
    void getSessionByIdSelectsFields();
    void getSessionByIdBoundsRowsByFromAndTo_data();
    void getSessionByIdBoundsRowsByFromAndTo();
    void getSessionByIdChoosesTheDay_data();
    void getSessionByIdChoosesTheDay();
    void getSessionByIdRefuses_data();
    void getSessionByIdRefuses();
    void getSessionAnswersForTheNewestSessionOfTheJob();

    void parsesSessionTimes_data();
    void parsesSessionTimes();
    void samplerStopsAtTheLimitWhenRowsOutnumberTheCount();
    void samplesStayWithinTheLimitWhileAWriterAddsRows();

private:
    void writeFixture();

    // Holds the fixture for the whole run, whereas m_work is replaced for each test.
    std::unique_ptr<TempWorkDir> m_home;
    QString m_fixture;
    std::unique_ptr<TempWorkDir> m_work;
    ScriptingService m_service;
};

void TestSessionQueries::initTestCase()
{
    // Before the first date is made, so local-time texts are alike on every machine.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; changing the variable alone can leave the former zone in
    // use.
    tzset();
    m_home = std::make_unique<TempWorkDir>();
    QVERIFY(m_home->isValid());
    // One pattern per line. Names that begin with _TEL_ or DEBUG_ are left out when no field is
    // asked for, but can still be found by name.
    AppSettings::instance()->setValue(QLatin1String(ResultsSettings::kGroup),
                                      QLatin1String(ResultsSettings::kHiddenPatternsKey),
                                      QStringLiteral("^_TEL_\n^DEBUG_"));
    m_fixture = m_home->filePath("fixture");
    writeFixture();
    // writeFixture leaves the fixture as the current folder; going back keeps later relative paths
    // out of it.
    QDir::setCurrent(m_home->path());
}

// Three days of four sessions each (three of MOTOR); session ID 7 is in days 2 and 3. Written
// once; each test works on a copy.
void TestSessionQueries::writeFixture()
{
    QVERIFY(QDir().mkpath(m_fixture));
    // DayFile builds its path from the current folder, so this must come before the first one.
    QDir::setCurrent(m_fixture);
    // One row per day. The third session of day 2 and the first of day 3 share ID 7, so an ID
    // without a day is ambiguous.
    const qint64 ids[3][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 7, 9, 10, 11 } };
    for (int day = 1; day <= 3; ++day) {
        DayFile f(day, DayFile::Create);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        const qint64* id = ids[day - 1];
        // Day 3's noon session has no end and counts as running; on the other days it ends at
        // 12:10.
        const qint64 lastEnd = day == 3 ? 0 : ms(day, "12:10:00");
        // The last entry starts at 10:01:20, before the third one at 12:00, so ordering by ID and
        // ordering by start give different lists.
        const Session sessions[] = {
            { id[0], "MOTOR", "STATUS_LESEN", "Status lesen", "", ms(day, "08:00:00"),
              ms(day, "08:30:00") },
            { id[1], "MOTOR", "STATUS_MESSWERTBLOCK_LESEN", "Messwertblock", "Lambda Bank 1",
              ms(day, "09:59:50"), ms(day, "10:05:00") },
            { id[2], "MOTOR", "STATUS_LESEN", "Status lesen", "", ms(day, "12:00:00"), lastEnd },
            { id[3], "GETRIEBE", "STATUS_LESEN", "Status lesen", "", ms(day, "10:01:20"),
              ms(day, "10:30:00") },
        };
        for (const Session& s : sessions)
            QVERIFY2(f.add(s), qPrintable(f.error()));
        // Three rows here, two in the next session and one in the third, for the sampleCount
        // checks; the GETRIEBE session gets none.
        QVERIFY2(f.addRuns(id[0], numberedRuns(ms(day, "08:00:01"), 3, 1000)),
                 qPrintable(f.error()));
        QVERIFY2(f.addRuns(id[1], numberedRuns(ms(day, "10:00:00"), 2, 1000)),
                 qPrintable(f.error()));
        QVERIFY2(f.addRuns(id[2], numberedRuns(ms(day, "12:00:01"), 1)), qPrintable(f.error()));
        // The set-up has to leave the file in write-ahead mode, which lets a reader work while
        // another connection writes.
        QCOMPARE(f.file().scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    }
}

void TestSessionQueries::init()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    for (const QString& name : QDir(m_fixture).entryList(QDir::Files))
        QVERIFY(QFile::copy(QDir(m_fixture).filePath(name), m_work->filePath(name)));
    // Exactly the three day files: a -wal or -shm file left by an unclosed fixture connection
    // would raise the number. It also shows that the current folder is now the copy.
    QCOMPARE(QDir().entryList(QDir::Files).size(), 3);
}

void TestSessionQueries::cleanup()
{
    // Every call removes its connections, error answers included.
    for (const QString& name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith(QLatin1String("ScriptingSvc_")), qPrintable(name));
    // Qt Test calls cleanup after a failed test as well, so changed files do not reach the next
    // one.
    m_work.reset();
}

void TestSessionQueries::listSessionsTakesTheNewestDaysFirstUpToTheLimit()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.listSessions("MOTOR", "", 5);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    // Day 3 gives its three MOTOR sessions from noon back to eight, then day 2 fills the last two
    // places with 7 and 6; day 2's session 5 no longer fits. The two 7s are different sessions.
    QCOMPARE(sessionIds(answer), (QList<qint64>{ 10, 9, 7, 7, 6 }));
    QStringList dates;
    for (const QJsonValue& s : resultOf(answer).value("sessions").toArray())
        dates << s.toObject().value("date").toString();
    QCOMPARE(dates,
             (QStringList{ "2025-01-03", "2025-01-03", "2025-01-03", "2025-01-02", "2025-01-02" }));
    QCOMPARE(resultOf(answer).value("count").toInt(), 5);
    // Day 1's file is counted although the newer days had already filled the limit.
    QCOMPARE(resultOf(answer).value("databasesSearched").toInt(), 3);
    QCOMPARE(resultOf(answer).value("hint").toString(), kListHint);
    QVERIFY(
        log.contains("listSessions ecu=MOTOR job= filter= at= limit=5", log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains("listSessions returned 5 sessions", log4cplus::INFO_LOG_LEVEL));

    // Below 1 the default of 20 applies: all twelve sessions.
    QCOMPARE(sessionIds(m_service.listSessions("", "", 0)).size(), 12);
}

void TestSessionQueries::listSessionsSummarisesEachSession()
{
    const QJsonArray sessions
        = resultOf(m_service.listSessions("MOTOR", "STATUS_LESEN", 20)).value("sessions").toArray();
    // Two matching sessions in each of three files.
    QCOMPARE(sessions.size(), 6);
    // The whole entry is compared, so a member added to the listing must be added here as well. A
    // running session keeps endTime 0 for programs while end carries the readable text.
    QCOMPARE(sessions.at(0).toObject(),
             (QJsonObject{
                 { "sessionId", 10 },
                 { "date", "2025-01-03" },
                 { "ecu", "MOTOR" },
                 { "jobName", "STATUS_LESEN" },
                 { "displayName", "Status lesen" },
                 { "virtualName", "" },
                 { "start", "2025-01-03 12:00:00.000" },
                 { "end", "(running)" },
                 { "durationSec", 0 },
                 { "sampleCount", 1 },
                 { "startTime", ms(3, "12:00:00") },
                 { "endTime", 0 },
                 { "database", "2025_01_03.db" },
             }));
    // The order is 10, 7, 7, 5, 3, 1, so index 3 is day 2's session from 08:00 to 08:30: 1800
    // seconds and three rows.
    const QJsonObject ended = sessions.at(3).toObject();
    QCOMPARE(ended.value("sessionId").toInt(), 5);
    QCOMPARE(ended.value("end").toString(), QStringLiteral("2025-01-02 08:30:00.000"));
    QCOMPARE(ended.value("durationSec").toDouble(), 1800.0);
    QCOMPARE(ended.value("sampleCount").toInt(), 3);
    QCOMPARE(ended.value("endTime").toInteger(), ms(2, "08:30:00"));
}

void TestSessionQueries::listSessionsFilters_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("ECU in any case") << "motor"
                                     << ""
                                     << "" << QList<qint64>{ 10, 9, 7, 7, 6, 5, 3, 2, 1 };
    QTest::newRow("job in any case") << ""
                                     << "status_messwertblock_lesen"
                                     << "" << QList<qint64>{ 9, 6, 2 };
    QTest::newRow("ECU and job") << "GETRIEBE"
                                 << "STATUS_LESEN"
                                 << "" << QList<qint64>{ 11, 8, 4 };
    // Only the virtual name "Lambda Bank 1" contains this text, and its case differs.
    QTest::newRow("virtual name fragment") << ""
                                           << ""
                                           << "lambda" << QList<qint64>{ 9, 6, 2 };
    // The blank matters: "status les" is part of the display name "Status lesen" but not of the
    // job name STATUS_LESEN, which has an underscore there.
    QTest::newRow("display name fragment") << "MOTOR"
                                           << ""
                                           << "status les" << QList<qint64>{ 10, 7, 7, 5, 3, 1 };
    QTest::newRow("nothing matches") << "MOTOR"
                                     << "X"
                                     << "" << QList<qint64>{};
    // The text is compared as a plain value and matches no ECU. Pasted into the statement, its OR
    // would be true for every session.
    QTest::newRow("quote in a value") << "MOTOR' OR '1'='1"
                                      << ""
                                      << "" << QList<qint64>{};
}

void TestSessionQueries::listSessionsFilters()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, nameFilter);
    QFETCH(QList<qint64>, ids);
    const QJsonObject answer = m_service.listSessions(ecu, job, 20, nameFilter);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    QCOMPARE(sessionIds(answer), ids);
    // The filters come back as they were given: "motor" is not turned into "MOTOR".
    QCOMPARE(resultOf(answer).value("ecu").toString(), ecu);
    QCOMPARE(resultOf(answer).value("jobName").toString(), job);
    QCOMPARE(resultOf(answer).value("hint").toString(), ids.isEmpty() ? kNoMatchHint : kListHint);
}

void TestSessionQueries::listSessionsAt_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("databases");
    const QString moment = QString::number(ms(2, "10:00:30"));
    // Day 2: 5 (08:00-08:30), 6 (09:59:50-10:05), 8 (10:01:20-10:30), 7 (from 12:00).
    QTest::newRow("date alone") << "2025-01-02" << QList<qint64>{ 7, 8, 6, 5 } << 1;
    // Session 6 covers the moment, and session 8 starts 50 seconds after it, within the minute
    // allowed.
    QTest::newRow("date and time") << "2025-01-02 10:00:30" << QList<qint64>{ 6, 8 } << 1;
    // The Z is accepted but does not shift the time to UTC, so the row finds the same sessions as
    // the one before.
    QTest::newRow("T and Z, still local") << "2025-01-02T10:00:30Z" << QList<qint64>{ 6, 8 } << 1;
    QTest::newRow("epoch milliseconds") << moment << QList<qint64>{ 6, 8 } << 1;
    // Session 8 starts 80 seconds after 10:00 and drops out.
    QTest::newRow("start within a minute after") << "2025-01-02 10:00" << QList<qint64>{ 6 } << 1;
    // Session 6 ended at 10:05:00, exactly 60000 ms earlier, and still counts, listed after
    // session 8, which covers the moment. One millisecond more, in the next row, leaves it out.
    QTest::newRow("ended a minute before") << "2025-01-02 10:06:00" << QList<qint64>{ 8, 6 } << 1;
    QTest::newRow("ended just over a minute before")
        << "2025-01-02 10:06:00.001" << QList<qint64>{ 8 } << 1;
    // Without an end, session 10 covers any later moment of its day.
    QTest::newRow("still running") << "2025-01-03 18:00:00" << QList<qint64>{ 10 } << 1;
    QTest::newRow("no file that day") << "2025-01-05" << QList<qint64>{} << 0;
    // Today's date has no file in the test folder, so nothing is searched.
    QTest::newRow("time alone is today") << "10:00" << QList<qint64>{} << 0;
    // Blanks count as no 'at' at all: all three files are searched, and each day is listed from
    // its latest start back.
    QTest::newRow("blanks only") << "   " << QList<qint64>{ 10, 11, 9, 7, 7, 8, 6, 5, 3, 4, 2, 1 }
                                 << 3;
}

void TestSessionQueries::listSessionsAt()
{
    QFETCH(QString, at);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, databases);
    const QJsonObject answer = m_service.listSessions("", "", 20, "", at);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    QCOMPARE(sessionIds(answer), ids);
    QCOMPARE(resultOf(answer).value("databasesSearched").toInt(), databases);
    // With nothing found, the number of files searched tells a day without a file from a day whose
    // sessions do not match.
    const QString hint = !ids.isEmpty() ? kListHint
        : databases == 0                ? kNoDatabaseHint
                                        : kNoMatchHint;
    QCOMPARE(resultOf(answer).value("hint").toString(), hint);
}

void TestSessionQueries::listSessionsRefusesAnAtItCannotRead_data()
{
    QTest::addColumn<QString>("at");
    QTest::newRow("a word") << "yesterday";
    // Surrounding blanks do not matter for reading a time, but the message repeats the text with
    // them.
    QTest::newRow("no such day, message untrimmed") << " 2025-02-30 ";
    QTest::newRow("no such hour") << "25:00";
    // Digits alone are read as epoch milliseconds only when the number is large enough; this one
    // is neither that nor a date with dashes.
    QTest::newRow("a small number") << "20250102";
}

void TestSessionQueries::listSessionsRefusesAnAtItCannotRead()
{
    QFETCH(QString, at);
    compareError(m_service.listSessions("MOTOR", "", 20, "", at), "BAD_TIME",
                 "Cannot parse 'at': " + at
                     + " (use yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, local time)");
}

void TestSessionQueries::listSessionsSkipsADayFileItCannotQuery()
{
    // The name fits a day file newer than the others, but the content is no SQLite database.
    // SQLite notices that at the first statement, not on opening.
    QVERIFY(!m_work->writeFile("2025_01_04.db", QByteArray(4096, 'x')).isEmpty());
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.listSessions("", "", 20);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    QCOMPARE(sessionIds(answer).size(), 12);
    // The unreadable file is included in the count, while its failure costs none of the twelve
    // sessions.
    QCOMPARE(resultOf(answer).value("databasesSearched").toInt(), 4);
    QVERIFY2(log.contains("listSessions query failed in 2025_01_04.db", log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));

    // The search for one session passes over it without a word.
    const QJsonObject found = m_service.getSessionById(7);
    QVERIFY2(found.value("ok").toBool(), qPrintable(dump(found)));
    QCOMPARE(resultOf(found).value("date").toString(), QStringLiteral("2025-01-03"));
}

void TestSessionQueries::getSessionByIdDecimatesEvenly_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("samples");
    // The step is rows divided by limit, rounded up. 1000 by 100 gives 10.
    QTest::newRow("1000 rows by 100") << 1000 << 100 << 10 << 100;
    // 1001 by 100 rounds up to 11, which takes rows 0, 11 and so on to 990: 91 samples. Rounding
    // down to 10 would give 101 and break the limit.
    QTest::newRow("1001 rows by 100") << 1001 << 100 << 11 << 91;
    QTest::newRow("as many rows as the limit") << 100 << 100 << 1 << 100;
    QTest::newRow("limit 0 means 100") << 150 << 0 << 2 << 75;
    // A step of 4 takes rows 0, 4 and 8.
    QTest::newRow("10 rows by 3") << 10 << 3 << 4 << 3;
}

void TestSessionQueries::getSessionByIdDecimatesEvenly()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(int, step);
    QFETCH(int, samples);
    const qint64 first = ms(2, "16:00:00");
    {
        // The block closes this connection before the query, so the service reads a file with no
        // other connection open.
        DayFile f(2, DayFile::Reopen);
        QVERIFY(f.ok());
        QVERIFY(f.add({ kDetailId, "MOTOR", "STATUS_LESEN", "", "", first, ms(2, "17:00:00") }));
        QVERIFY2(f.addRuns(kDetailId, numberedRuns(first, rows)), qPrintable(f.error()));
    }
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.getSessionById(kDetailId, kDetailDate, "", limit);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    const QJsonObject result = resultOf(answer);

    // Rebuilds the expected times from the step; the size check after the loop guards the table's
    // own numbers against a slip.
    QList<qint64> expected;
    for (int row = 0; row < rows && expected.size() < samples; row += step)
        expected.append(first + row * 100);
    QCOMPARE(expected.size(), samples);
    QCOMPARE(sampleTimes(answer), expected);
    QCOMPARE(result.value("count").toInt(), samples);
    QCOMPARE(result.value("rowsInRange").toInt(), rows);
    // The note appears only when rows were left out.
    if (step > 1)
        QCOMPARE(result.value("note").toString(),
                 QStringLiteral("Samples evenly decimated (every %1th of %2 rows); min/max/avg "
                                "cover all rows. Narrow with from/to for full resolution.")
                     .arg(step)
                     .arg(rows));
    else
        QVERIFY(!result.contains("note"));

    // The statistics cover the rows between the samples too.
    const QJsonObject field = result.value("fields").toArray().at(0).toObject();
    QCOMPARE(field.value("min").toDouble(), 0.0);
    // With 1001 rows by 100 the maximum is 1000, at row 1000, whereas the last sample is row 990,
    // so it cannot come from the samples.
    QCOMPARE(field.value("max").toDouble(), double(rows - 1));
    QCOMPARE(field.value("maxAt").toString(), text(first + (rows - 1) * 100));
    QCOMPARE(field.value("avg").toDouble(), (rows - 1) / 2.0);
    QCOMPARE(result.value("rangeStart").toString(), text(first));
    // The range ends at the last row read, which need not be a sample.
    QCOMPARE(result.value("rangeEnd").toString(), text(first + (rows - 1) * 100));
    QVERIFY(log.contains(
        QStringLiteral("getSessionById returned %1 samples of %2").arg(samples).arg(rows),
        log4cplus::INFO_LOG_LEVEL));
}

void TestSessionQueries::getSessionByIdGathersStatisticsUnitsAndInfoOverEveryRow()
{
    const qint64 t0 = ms(2, "14:00:00");
    const auto at = [t0](int row) { return t0 + row * 1000; };
    // Results whose names end in _EINH and _INFO carry unit and description for the _WERT result
    // of the same stem. They appear as its unit and info, not as fields of their own.
    const auto companions = [](const char* unit) {
        return QList<CJobResult>{ textResult("STAT_FAHRZEUGBESCHLEUNIGUNG_EINH", unit),
                                  textResult("STAT_FAHRZEUGBESCHLEUNIGUNG_INFO",
                                             "Longitudinal acceleration") };
    };
    // A null status leaves STATUS_TEXT out of that run, and more is appended last, so its names
    // take positions after all the others.
    const auto row = [&](int n, double accel, const char* status, double rpm, const char* unit,
                         QList<CJobResult> more = {}) {
        // The stored unit "-" gives way to the text of the _EINH result. STAT_SPANNUNG has no such
        // companion and keeps its "-".
        QList<CJobResult> results{ real("STAT_FAHRZEUGBESCHLEUNIGUNG_WERT", accel, "-") };
        results += companions(unit);
        if (status)
            results << textResult("STATUS_TEXT", status);
        results << real("STAT_DREHZAHL", rpm, "1/min") << real("STAT_SPANNUNG", 12.5, "-")
                << textResult("_TEL_ANTWORT", "01 02") << textResult("JOB_MESSAGE", "OKAY")
                << real("DEBUG_ZAEHLER", n);
        return Run{ at(n), results + more, {} };
    };
    {
        DayFile f(2, DayFile::Reopen);
        QVERIFY(f.ok());
        QVERIFY(f.add({ kDetailId, "MOTOR", "STATUS_LESEN", "", "", t0, ms(2, "15:00:00") }));
        // The values repeat their extremes on purpose: 2.0 in rows 1 and 4, -1.0 in rows 3 and 5.
        // The expected times name rows 1 and 3, so the first occurrence has to be kept.
        const QList<Run> runs{
            row(0, 0.5, "ok", 800, "m/s²"),
            row(1, 2.0, nullptr, 900, "m/s²"),
            Run{ at(2), {}, "{not json" },
            // STAT_NEU first appears here: the rows before hold shorter arrays.
            row(3, -1.0, "warn", 850, "m/s²", { real("STAT_NEU", 7) }),
            row(4, 2.0, "ok", 950, "m/s²", { real("STAT_NEU", 8) }),
            row(5, -1.0, "ok", 700, "km/h", { real("STAT_NEU", 9) }),
        };
        QVERIFY2(f.addRuns(kDetailId, runs), qPrintable(f.error()));
    }

    const QJsonObject answer = m_service.getSessionById(kDetailId, kDetailDate);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    const QJsonObject result = resultOf(answer);
    // The averages leave out the unreadable row 2: 0.5 + 2 - 1 + 2 - 1 is 2.5, over five rows 0.5,
    // and the revolutions add up to 4200, over five 840. A text result has a name but no
    // statistics. STAT_NEU was defined without a unit and shows none.
    const QJsonArray expectedFields{
        QJsonObject{ { "name", "STAT_FAHRZEUGBESCHLEUNIGUNG_WERT" },
                     { "unit", "m/s²" },
                     { "info", "Longitudinal acceleration" },
                     { "min", -1.0 },
                     { "max", 2.0 },
                     { "minAt", text(at(3)) },
                     { "maxAt", text(at(1)) },
                     { "avg", 0.5 } },
        QJsonObject{ { "name", "STATUS_TEXT" } },
        QJsonObject{ { "name", "STAT_DREHZAHL" },
                     { "unit", "1/min" },
                     { "min", 700.0 },
                     { "max", 950.0 },
                     { "minAt", text(at(5)) },
                     { "maxAt", text(at(4)) },
                     { "avg", 840.0 } },
        QJsonObject{ { "name", "STAT_SPANNUNG" },
                     { "unit", "-" },
                     { "min", 12.5 },
                     { "max", 12.5 },
                     { "minAt", text(at(0)) },
                     { "maxAt", text(at(0)) },
                     { "avg", 12.5 } },
        QJsonObject{ { "name", "STAT_NEU" },
                     { "min", 7.0 },
                     { "max", 9.0 },
                     { "minAt", text(at(3)) },
                     { "maxAt", text(at(5)) },
                     { "avg", 8.0 } },
    };
    QCOMPARE(result.value("fields").toArray(), expectedFields);
    // The unreadable row still counts as a row and as a sample.
    QCOMPARE(result.value("rowsInRange").toInt(), 6);
    QCOMPARE(result.value("count").toInt(), 6);

    const QJsonArray samples = result.value("samples").toArray();
    // Comparing the whole sample shows that hidden names and companions stay out of the values,
    // and that STAT_NEU is absent from a row written before it existed.
    QCOMPARE(samples.at(0).toObject(),
             (QJsonObject{ { "time", text(at(0)) },
                           { "ts", at(0) },
                           { "values",
                             QJsonObject{ { "STAT_FAHRZEUGBESCHLEUNIGUNG_WERT", 0.5 },
                                          { "STATUS_TEXT", "ok" },
                                          { "STAT_DREHZAHL", 800 },
                                          { "STAT_SPANNUNG", 12.5 } } } }));
    // A defined result that the run did not bring is null, unlike one beyond the end of a shorter
    // array, which is absent.
    QCOMPARE(samples.at(1).toObject().value("values").toObject().value("STATUS_TEXT"),
             QJsonValue(QJsonValue::Null));
    // The row that is not JSON keeps its time but has no values.
    QCOMPARE(samples.at(2).toObject().value("values").toObject(), QJsonObject());
    QCOMPARE(samples.at(2).toObject().value("ts").toInteger(), at(2));
    QCOMPARE(samples.at(3).toObject().value("values").toObject().value("STAT_NEU").toDouble(), 7.0);

    // The unit comes from the first row in range: without row 0 it is the later row's text.
    const QJsonObject later = m_service.getSessionById(
        kDetailId, kDetailDate, "FAHRZEUGBESCHLEUNIGUNG_WERT", 100, "14:00:05");
    // From 14:00:05 only row 5 is in range, the one row with this unit.
    QCOMPARE(resultOf(later).value("fields").toArray().at(0).toObject().value("unit").toString(),
             QStringLiteral("km/h"));
}

void TestSessionQueries::getSessionByIdSelectsFields_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QStringList>("names");
    // Index order 0, 3, 4, although the definitions are written in another order. Names for
    // technical use and those hidden by the user's patterns are missing.
    const QStringList visible{ "STAT_LAMBDA_WERT", "STAT_MOTORTEMPERATUR_WERT", "STAT_DREHZAHL" };
    QTest::newRow("empty: the visible results") << "" << visible;
    // Empty fragments are dropped, so this equals no filter. A lone blank does not: the end of the
    // test expects FIELD_NOT_FOUND for it.
    QTest::newRow("commas only") << ",,," << visible;
    // The fields keep their index order, not that of the fragments, and asking by fragment also
    // brings out the _EINH result that is otherwise hidden.
    QTest::newRow("two fragments, any case")
        << "temperatur,lambda"
        << QStringList{ "STAT_LAMBDA_WERT", "STAT_MOTORTEMPERATUR_WERT",
                        "STAT_MOTORTEMPERATUR_EINH" };
    // The blanks around the fragment are ignored, and naming a result overrides the user's
    // patterns.
    QTest::newRow("hidden by the user, by name") << " debug " << QStringList{ "DEBUG_ZAEHLER" };
    QTest::newRow("technical names, by name")
        << "_tel_,JOB_MESSAGE,_INFO" << QStringList{ "_TEL_ANTWORT", "JOB_MESSAGE", "STAT_X_INFO" };
}

// Definitions written out of order and with a gap, as a damaged or older file may hold them.
void TestSessionQueries::getSessionByIdSelectsFields()
{
    QFETCH(QString, fieldName);
    QFETCH(QStringList, names);
    {
        DayFile f(2, DayFile::Reopen);
        QVERIFY(f.ok());
        // The session has no rows at all: the fields come from the definitions alone.
        QVERIFY(f.add({ kDetailId, "MOTOR", "STATUS_LESEN", "", "", ms(2, "14:00:00"), 0 }));
        // Index 6 is left out. STAT_FERN at 10001 and STAT_NEGATIV at -1 appear in no expected
        // list, nor among the names the error offers.
        const QList<QPair<int, const char*>> defs{
            { 4, "STAT_DREHZAHL" }, { 0, "STAT_LAMBDA_WERT" },          { 1, "_TEL_ANTWORT" },
            { 2, "JOB_MESSAGE" },   { 3, "STAT_MOTORTEMPERATUR_WERT" }, { 5, "STAT_X_INFO" },
            { 7, "DEBUG_ZAEHLER" }, { 8, "STAT_MOTORTEMPERATUR_EINH" }, { 10001, "STAT_FERN" },
            { -1, "STAT_NEGATIV" },
        };
        for (const auto& [idx, name] : defs)
            QVERIFY2(f.define(kDetailId, idx, QString::fromLatin1(name), "-"),
                     qPrintable(f.error()));
    }
    const QJsonObject answer = m_service.getSessionById(kDetailId, kDetailDate, fieldName);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    QCOMPARE(fieldNames(answer), names);
    // Given back as passed in, with its blanks and commas.
    QCOMPARE(resultOf(answer).value("fieldName").toString(), fieldName);

    // The same definitions name nothing for a blank or an unknown fragment.
    for (const QString& none : { QStringLiteral(" "), QStringLiteral("zzz") })
        compareError(m_service.getSessionById(kDetailId, kDetailDate, none), "FIELD_NOT_FOUND",
                     QStringLiteral("No result matches '%1'. Available: STAT_LAMBDA_WERT, "
                                    "STAT_MOTORTEMPERATUR_WERT, STAT_DREHZAHL")
                         .arg(none));
}

void TestSessionQueries::getSessionByIdBoundsRowsByFromAndTo_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("rows");
    // Rows lie one second apart from 15:00:00, so row n is at second n, and both bounds belong to
    // the range.
    QTest::newRow("times on the session's day, inclusive")
        << "15:00:02"
        << "15:00:05" << QList<int>{ 2, 3, 4, 5 };
    QTest::newRow("full from, no to") << "2025-01-02 15:00:08"
                                      << "" << QList<int>{ 8, 9 };
    // A time without a date is taken on the session's own day.
    QTest::newRow("to alone") << ""
                              << "15:00:00" << QList<int>{ 0 };
    // Equal bounds leave exactly the row at that millisecond.
    QTest::newRow("epoch milliseconds") << QString::number(ms(2, "15:00:04"))
                                        << QString::number(ms(2, "15:00:04")) << QList<int>{ 4 };
    // Bounds in the wrong order are no error; the answer is ok with no rows.
    QTest::newRow("empty range") << "15:00:06"
                                 << "15:00:03" << QList<int>{};
}

void TestSessionQueries::getSessionByIdBoundsRowsByFromAndTo()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<int>, rows);
    const qint64 first = ms(2, "15:00:00");
    {
        DayFile f(2, DayFile::Reopen);
        QVERIFY(f.ok());
        QVERIFY(f.add({ kDetailId, "MOTOR", "STATUS_LESEN", "", "", first, ms(2, "15:01:00") }));
        QVERIFY2(f.addRuns(kDetailId, numberedRuns(first, 10, 1000)), qPrintable(f.error()));
    }
    const QJsonObject answer = m_service.getSessionById(kDetailId, kDetailDate, "", 100, from, to);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    const QJsonObject result = resultOf(answer);
    QList<qint64> expected;
    for (const int row : rows)
        expected.append(first + row * 1000);
    QCOMPARE(sampleTimes(answer), expected);
    QCOMPARE(result.value("rowsInRange").toInt(), rows.size());
    // Even an empty range lists the field, because it comes from the definitions, but then without
    // statistics.
    const QJsonObject field = result.value("fields").toArray().at(0).toObject();
    if (rows.isEmpty()) {
        QCOMPARE(result.value("rangeStart").toString(), QString());
        QCOMPARE(result.value("rangeEnd").toString(), QString());
        QCOMPARE(field, (QJsonObject{ { "name", "STAT_WERT" } }));
    } else {
        QCOMPARE(result.value("rangeStart").toString(), text(expected.first()));
        QCOMPARE(result.value("rangeEnd").toString(), text(expected.last()));
        QCOMPARE(field.value("min").toDouble(), double(rows.first()));
        QCOMPARE(field.value("max").toDouble(), double(rows.last()));
    }
}

void TestSessionQueries::getSessionByIdChoosesTheDay_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no day: the newest, warned") << ""
                                                << ""
                                                << "2025-01-03" << true;
    QTest::newRow("date") << "2025-01-02"
                          << ""
                          << "2025-01-02" << false;
    // The time after the date and the blanks around it are ignored; only the day counts.
    QTest::newRow("date with a time") << " 2025-01-02 12:00 "
                                      << ""
                                      << "2025-01-02" << false;
    // With no date given, a 'from' that has a date chooses the day file.
    QTest::newRow("dated from") << ""
                                << "2025-01-02 11:00:00"
                                << "2025-01-02" << false;
    QTest::newRow("from a date alone") << ""
                                       << "2025-01-02"
                                       << "2025-01-02" << false;
    // Day 3's session 7 has its rows just after eight, so none is left from 11:00 on; the session
    // is still answered for, with the warning.
    QTest::newRow("from a time alone fixes no day") << ""
                                                    << "11:00"
                                                    << "2025-01-03" << true;
}

void TestSessionQueries::getSessionByIdChoosesTheDay()
{
    QFETCH(QString, date);
    QFETCH(QString, from);
    QFETCH(QString, found);
    QFETCH(bool, warned);
    // ID 7 is the one that occurs in two day files.
    const QJsonObject answer = m_service.getSessionById(7, date, "", 100, from);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("date").toString(), found);
    QCOMPARE(result.value("database").toString(),
             jobDatabaseFileName(QDate::fromString(found, Qt::ISODate)));
    // Day 2's session 7 started at noon, day 3's at eight.
    QCOMPARE(result.value("sessionStart").toString(),
             found == "2025-01-02" ? QStringLiteral("2025-01-02 12:00:00.000")
                                   : QStringLiteral("2025-01-03 08:00:00.000"));
    // The warning belongs to a guess: it is absent once a date or a dated 'from' has fixed the
    // day.
    if (warned)
        QCOMPARE(result.value("warning").toString(),
                 QStringLiteral("Session ID 7 exists in 2 daily databases; returned the newest "
                                "(2025-01-03). Pass 'date' to choose another day."));
    else
        QVERIFY(!result.contains("warning"));
}

void TestSessionQueries::getSessionByIdRefuses_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString hint
        = QStringLiteral(". Use listSessions to find sessions by ECU, name or time.");
    QTest::newRow("no such month") << 7 << "2025-13-01"
                                   << ""
                                   << ""
                                   << "BAD_TIME"
                                   << "Cannot parse date: 2025-13-01 (use yyyy-MM-dd)";
    // The second blank in the message is the one at the start of the argument, which is quoted
    // unchanged.
    QTest::newRow("no date") << 7 << " tomorrow"
                             << ""
                             << ""
                             << "BAD_TIME"
                             << "Cannot parse date:  tomorrow (use yyyy-MM-dd)";
    QTest::newRow("unknown ID") << 999 << ""
                                << ""
                                << ""
                                << "SESSION_NOT_FOUND"
                                << "No session found with ID: 999" + hint;
    QTest::newRow("missing ID of a tool call") << -1 << ""
                                               << ""
                                               << ""
                                               << "SESSION_NOT_FOUND"
                                               << "No session found with ID: -1" + hint;
    // ID 1 exists in day 1's file, and a given day keeps the search from going on to other files.
    QTest::newRow("not on that day") << 1 << "2025-01-02"
                                     << ""
                                     << ""
                                     << "SESSION_NOT_FOUND"
                                     << "No session found with ID: 1 on date: 2025-01-02" + hint;
    // The day taken from 'from' is named in the message just like one given as 'date'.
    QTest::newRow("day fixed by from") << 1 << ""
                                       << "2025-01-02 08:00:00"
                                       << ""
                                       << "SESSION_NOT_FOUND"
                                       << "No session found with ID: 1 on date: 2025-01-02" + hint;
    // A day without a file is reported like a day without the session, not as an error of its own.
    QTest::newRow("no file that day") << 7 << "2025-01-05"
                                      << ""
                                      << ""
                                      << "SESSION_NOT_FOUND"
                                      << "No session found with ID: 7 on date: 2025-01-05" + hint;
    // Session 7 exists on this day, so nothing but the unreadable bound can cause the refusal; the
    // next row does the same for 'to'.
    QTest::newRow("bad from") << 7 << "2025-01-02"
                              << "bogus"
                              << ""
                              << "BAD_TIME"
                              << "Cannot parse 'from': bogus";
    QTest::newRow("bad to") << 7 << "2025-01-02"
                            << ""
                            << "25:00"
                            << "BAD_TIME"
                            << "Cannot parse 'to': 25:00";
}

void TestSessionQueries::getSessionByIdRefuses()
{
    QFETCH(int, id);
    QFETCH(QString, date);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, code);
    QFETCH(QString, message);
    compareError(m_service.getSessionById(id, date, "", 100, from, to), code, message);
}

void TestSessionQueries::getSessionAnswersForTheNewestSessionOfTheJob()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    // ECU and job are matched in any case. The newest match is day 3's noon session, ID 10.
    const QJsonObject answer = m_service.getSession("motor", "status_lesen", "", 50);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
    // Both ways must give the same answer, member for member, so a change to one that misses the
    // other is noticed here.
    QCOMPARE(answer, m_service.getSessionById(10, "2025-01-03", "", 50));
    QVERIFY(log.contains("getSession ecu=motor job=status_lesen field= limit=50",
                         log4cplus::INFO_LOG_LEVEL));

    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("sessionId").toInt(), 10);
    QCOMPARE(result.value("ecu").toString(), QStringLiteral("MOTOR"));
    QCOMPARE(result.value("jobName").toString(), QStringLiteral("STATUS_LESEN"));
    QCOMPARE(result.value("displayName").toString(), QStringLiteral("Status lesen"));
    QCOMPARE(result.value("sessionStart").toString(), QStringLiteral("2025-01-03 12:00:00.000"));
    QCOMPARE(result.value("sessionEnd").toString(), QStringLiteral("(running)"));
    QCOMPARE(result.value("database").toString(), QStringLiteral("2025_01_03.db"));
    QCOMPARE(result.value("count").toInt(), 1);

    // The unknown job has an error code of its own, and its message names ECU and job as they were
    // passed.
    compareError(m_service.getSession("MOTOR", "X"), "JOB_NOT_FOUND",
                 "No logged session found for MOTOR/X. Call listSessions without jobName to see "
                 "what was logged.");
}

void TestSessionQueries::parsesSessionTimes_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QDate>("base");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<bool>("dateOnly");
    const QDate base(2025, 1, 2);
    QTest::newRow("milliseconds") << "2025-01-02 10:00:30.250" << QDate()
                                  << local(2, "10:00:30.250") << false;
    QTest::newRow("minutes") << "2025-01-02 10:00" << QDate() << local(2, "10:00:00") << false;
    // A date alone means midnight and sets the flag, by which a caller can tell a whole day from a
    // moment.
    QTest::newRow("date alone") << " 2025-01-02 " << QDate() << local(2, "00:00:00") << true;
    QTest::newRow("time on the base day") << "10:00:30" << base << local(2, "10:00:30") << false;
    // A time needs a day to belong to; with an invalid base the result is invalid too.
    QTest::newRow("time without a base") << "10:00:30" << QDate() << QDateTime() << false;
    // Twelve digits are not taken as epoch milliseconds, while the thirteen-digit moments of
    // January 2025 in the other tests are.
    QTest::newRow("small number") << "100000000000" << base << QDateTime() << false;
    // A capital T is accepted as separator in listSessionsAt, the small letter is not.
    QTest::newRow("lower-case t") << "2025-01-02t10:00" << QDate() << QDateTime() << false;
    QTest::newRow("empty") << "" << base << QDateTime() << false;
}

void TestSessionQueries::parsesSessionTimes()
{
    QFETCH(QString, input);
    QFETCH(QDate, base);
    QFETCH(QDateTime, expected);
    QFETCH(bool, dateOnly);
    // Starts as the opposite of what is expected, so the parser has to write the flag in every
    // case, even for a text it cannot read.
    bool wasDateOnly = !dateOnly;
    const QDateTime parsed = parseSessionTime(input, base, &wasDateOnly);
    // Compared first because some rows expect an invalid time, for which comparing the moments
    // would say nothing.
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(parsed, expected);
    QCOMPARE(wasDateOnly, dateOnly);
}

// A writer may add rows between the count and the read: the step then takes more rows than it
// was made for, and the limit still holds.
void TestSessionQueries::samplerStopsAtTheLimitWhenRowsOutnumberTheCount()
{
    // Made for 3 rows with a limit of 2, which gives a step of 2. Ten rows then arrive, and rows
    // 0, 2, 4, 6 and 8 would be five samples if the limit did not stop them.
    SessionSampler sampler({ "STAT_WERT" }, { 0 }, 3, 2);
    for (int row = 0; row < 10; ++row)
        sampler.addRow(row, QByteArray::number(row).prepend('[').append(']'));
    QCOMPARE(sampler.samples().size(), 2);
    QCOMPARE(sampler.rowsRead(), 10);
    const QJsonObject field = sampler.fieldsJson({ QString() }).at(0).toObject();
    // Row 9 lies beyond the last sample, yet it counts in the statistics.
    QCOMPARE(field.value("max").toDouble(), 9.0);
}

void TestSessionQueries::samplesStayWithinTheLimitWhileAWriterAddsRows()
{
    const qint64 first = ms(2, "18:00:00");
    {
        DayFile f(2, DayFile::Reopen);
        QVERIFY(f.ok());
        QVERIFY(f.add({ kDetailId, "MOTOR", "STATUS_LESEN", "", "", first, 0 }));
        QVERIFY2(f.addRuns(kDetailId, numberedRuns(first, 200)), qPrintable(f.error()));
    }

    // Declared before the thread, as are the semaphore and the results below, so they outlive it;
    // the guard further down ends the thread before they go.
    std::atomic_bool stop{ false };
    QSemaphore started;
    QString writerError;
    int added = 0;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        // Opened inside the thread because a Qt database connection may be used only by the thread
        // that made it.
        DayFile f(2, DayFile::Reopen);
        int next = 200;
        while (f.ok() && !stop.load()) {
            // This DayFile knows no result names, so the rows come as ready arrays; results would
            // define STAT_WERT a second time.
            if (!f.addRuns(kDetailId, moreNumberedRuns(first, next, 20))) {
                writerError = f.error();
                break;
            }
            next += 20;
            added += 20;
            // True after the first batch only, so the queries begin once the writer is really
            // adding rows.
            if (next == 220)
                started.release();
        }
        if (!f.ok())
            writerError = f.error();
        // Also reached when the writer gives up early, so the test does not sit out its ten
        // seconds; after a normal run the extra permit is not used.
        started.release();
    }));
    writer->start();
    // Stops the writer on every way out, failed checks included.
    const auto stopWriter = qScopeGuard([&] {
        stop = true;
        // Destroying a QThread that still runs ends the program, so the guard waits for it. After
        // the wait further down has succeeded, this one returns at once.
        writer->wait();
    });
    QVERIFY(started.tryAcquire(1, 10000));

    for (int call = 0; call < 30; ++call) {
        const QJsonObject answer = m_service.getSessionById(kDetailId, kDetailDate, "", 10);
        QVERIFY2(answer.value("ok").toBool(), qPrintable(dump(answer)));
        QVERIFY(resultOf(answer).value("count").toInt() <= 10);
        // The 200 rows written before the thread started are in every count; the writer can only
        // add to them.
        QVERIFY(resultOf(answer).value("rowsInRange").toInt() >= 200);
        const QList<qint64> times = sampleTimes(answer);
        QVERIFY(std::is_sorted(times.begin(), times.end()));
    }
    stop = true;
    // writerError and added are plain variables and may be read here only because the thread has
    // ended.
    QVERIFY(writer->wait(10000));
    QVERIFY2(writerError.isEmpty(), qPrintable(writerError));
    // Proves that at least one batch was written, without which the calls would have met no new
    // rows.
    QVERIFY(added >= 20);
}

// No GUI is needed, but the QCoreApplication made here is, since Qt loads its SQL driver plugins
// through it.
QTEST_GUILESS_MAIN(TestSessionQueries)
#include "tst_sessionqueries.moc"
