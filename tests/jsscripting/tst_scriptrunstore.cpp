/*
 * Checks ScriptRunStore on SQLite files: the schema, the round trip of fields, pruning, id
 * allocation, filters and a failed open. Each test gets a fresh temporary folder, and the database
 * path lies in a subfolder that does not exist yet, so building a store has to create it. Where
 * the raw columns matter, they are read through a separate SqliteFile connection, so an error made
 * alike in writing and reading would still show. Other tests reduce query results to their ids,
 * which checks order and membership together.
 */
#include "jsscripting/scriptrunstore.h"

#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Builds a run with just enough set to be told apart. The kind, reason, arguments and large texts
// keep the defaults of ScriptRun.
ScriptRun runAt(qint64 startedMs, const QString& ecu = QStringLiteral("DME"), bool ok = true,
                const QString& scriptId = QStringLiteral("DME/a.js"))
{
    ScriptRun run;
    run.started = QDateTime::fromMSecsSinceEpoch(startedMs);
    run.durationMs = 5;
    run.scriptId = scriptId;
    run.scriptName = QStringLiteral("a");
    run.ecu = ecu;
    run.ok = ok;
    return run;
}

// Keeps the order of the list, so comparing the ids also checks the sorting of a query.
QList<qint64> idsOf(const QList<ScriptRun>& runs)
{
    QList<qint64> ids;
    for (const ScriptRun& run : runs)
        ids << run.id;
    return ids;
}

} // namespace

class TestScriptRunStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createsTheTableAndItsIndexInANewFolder();
    void storesEveryFieldAndListsWithoutTheLargeOnes();
    void storesNullTextsAsEmptyAndAnInvalidStartAsNow();
    void keepsTheNewestRunsByStartTime();
    void keepsEveryRunWithoutALimit();
    void idsAreNeverReused();
    void filtersAndOrdersTheHistory_data();
    void filtersAndOrdersTheHistory();
    void valuesNeverBecomeSql();
    void unknownIdsAreNotFoundNorDeleted();
    void aBlockedFolderLeavesTheStoreClosed();
    void rowsSurviveANewStoreOnTheSameFile();

private:
    // Valid between init() and cleanup() only, since it dereferences m_dir. Nothing here creates
    // the data folder.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("data/script_runs.db")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScriptRunStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestScriptRunStore::cleanup()
{
    // The stores are locals of the test functions and are gone by now, so no open database file
    // stands in the way of removing the folder.
    m_dir.reset();
}

void TestScriptRunStore::createsTheTableAndItsIndexInANewFolder()
{
    ScriptRunStore store(dbPath(), 500);
    QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
    QVERIFY(store.lastError().isEmpty());
    QCOMPARE(store.maxRuns(), 500);

    testsupport::SqliteFile own(dbPath());
    QVERIFY2(own.isOpen(), qPrintable(own.lastError()));
    // Each row reads name|type|notnull|pk. The id is the primary key, and every other column is
    // NOT NULL, so null texts must be converted before an insert. The quotes are needed because
    // NOTNULL is an SQL keyword.
    QCOMPARE(own.rows(QStringLiteral("SELECT name, type, \"notnull\", pk "
                                     "FROM pragma_table_info('script_runs')")),
             (QStringList{ "id|INTEGER|0|1", "started_ms|INTEGER|1|0", "duration_ms|INTEGER|1|0",
                           "script_id|TEXT|1|0", "script_name|TEXT|1|0", "ecu|TEXT|1|0",
                           "kind|TEXT|1|0", "ok|INTEGER|1|0", "reason|TEXT|1|0", "args|TEXT|1|0",
                           "output|TEXT|1|0", "result_json|TEXT|1|0", "source|TEXT|1|0" }));
    QCOMPARE(own.rows(QStringLiteral("SELECT name FROM pragma_index_info("
                                     "'idx_script_runs_started')")),
             QStringList{ "started_ms" });
    // AUTOINCREMENT keeps its counter here.
    QCOMPARE(own.scalar(QStringLiteral(
                 "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'")),
             QVariant(1));
}

void TestScriptRunStore::storesEveryFieldAndListsWithoutTheLargeOnes()
{
    ScriptRunStore store(dbPath(), 500);
    // The lower-case ECU and the failed outcome are chosen to show conversion: the row below holds
    // DME and 0.
    ScriptRun run = runAt(1700000000123, QStringLiteral("dme"), false);
    run.durationMs = 42;
    run.kind = QStringLiteral("job");
    run.reason = QStringLiteral("JOB_STATUS: ERROR");
    run.args = QStringLiteral("a=1");
    run.output = QStringLiteral("line 1\nline 2");
    run.resultJson = QStringLiteral("{\"ok\":false}");
    run.source = QStringLiteral("scripting.execJob(ECU, \"X\");");
    const qint64 id = store.addRun(run);
    QVERIFY2(id > 0, qPrintable(store.lastError()));

    testsupport::SqliteFile own(dbPath());
    // SELECT * ties the expected text to the column order of the table as well as to the values.
    QCOMPARE(own.rows(QStringLiteral("SELECT * FROM script_runs WHERE id = %1").arg(id)),
             QStringList{ QStringLiteral("%1|1700000000123|42|DME/a.js|a|DME|job|0|"
                                         "JOB_STATUS: ERROR|a=1|line 1\nline 2|{\"ok\":false}|"
                                         "scripting.execJob(ECU, \"X\");")
                              .arg(id) });

    const QList<ScriptRun> listed = store.queryRuns({});
    QCOMPARE(listed.size(), 1);
    const ScriptRun& brief = listed.first();
    QCOMPARE(brief.id, id);
    QCOMPARE(brief.started, run.started);
    // QDateTime compares instants, so the equality above would also hold for a UTC value; the time
    // spec needs its own check.
    QCOMPARE(brief.started.timeSpec(), Qt::LocalTime);
    QCOMPARE(brief.durationMs, 42);
    QCOMPARE(brief.ecu, QStringLiteral("DME"));
    QCOMPARE(brief.kind, QStringLiteral("job"));
    QCOMPARE(brief.ok, false);
    QCOMPARE(brief.reason, run.reason);
    QCOMPARE(brief.args, run.args);
    // A list leaves the three large texts empty, so a caller who needs them has to fetch the run
    // by id with findRun().
    QVERIFY(brief.output.isEmpty() && brief.resultJson.isEmpty() && brief.source.isEmpty());

    ScriptRun full;
    QVERIFY(store.findRun(id, &full));
    QCOMPARE(full.output, run.output);
    QCOMPARE(full.resultJson, run.resultJson);
    QCOMPARE(full.source, run.source);
    QCOMPARE(full.scriptId, run.scriptId);
    // Without an output argument the call serves as a test for existence.
    QVERIFY(store.findRun(id));
}

void TestScriptRunStore::storesNullTextsAsEmptyAndAnInvalidStartAsNow()
{
    ScriptRunStore store(dbPath(), 500);
    ScriptRun run;
    // Set to null explicitly, so this column is tested with a null text whatever default ScriptRun
    // gives it.
    run.kind = QString();
    // The two clock readings enclose the insert, so the start time the store fills in must lie
    // between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 id = store.addRun(run);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(id > 0, qPrintable(store.lastError()));

    testsupport::SqliteFile own(dbPath());
    const QStringList rows
        = own.rows(QStringLiteral("SELECT started_ms, script_id, ecu, kind, output, source, "
                                  "typeof(script_id) FROM script_runs WHERE id = %1")
                       .arg(id));
    QCOMPARE(rows.size(), 1);
    const QStringList row = rows.first().split(QLatin1Char('|'));
    QVERIFY(row.at(0).toLongLong() >= before && row.at(0).toLongLong() <= after);
    // Five empty texts, then the type. "text" rather than "null" shows that an empty string was
    // stored; a null QString bound as it is would become NULL and break the NOT NULL constraint.
    QCOMPARE(row.mid(1), (QStringList{ "", "", "", "", "", "text" }));

    ScriptRun back;
    QVERIFY(store.findRun(id, &back));
    // QString treats null and empty as equal, so this holds although the column contains an empty
    // text.
    QCOMPARE(back.kind, QString());
    QCOMPARE(back.source, QString());
    QVERIFY(back.ok);
}

void TestScriptRunStore::keepsTheNewestRunsByStartTime()
{
    ScriptRunStore store(dbPath(), 3);
    const qint64 first = store.addRun(runAt(100));
    const qint64 second = store.addRun(runAt(100));
    const qint64 third = store.addRun(runAt(300));
    // Newest start first, and the higher id first on a tie: 300, then the second and the first
    // run, both at 100. The limit of 3 is reached but not exceeded, so nothing has been removed.
    QCOMPARE(idsOf(store.queryRuns({})), (QList<qint64>{ third, second, first }));

    // Of the two runs started at 100, the lower id goes.
    const qint64 fourth = store.addRun(runAt(200));
    QCOMPARE(idsOf(store.queryRuns({})), (QList<qint64>{ third, fourth, second }));

    // Older than every stored run: its own insert removes it, and still reports its id.
    const qint64 old = store.addRun(runAt(50));
    // The id counter moves on even for a run that is removed at once, so a valid id from addRun()
    // does not prove that the row still exists.
    QVERIFY(old > fourth);
    QVERIFY(!store.findRun(old));
    QCOMPARE(idsOf(store.queryRuns({})), (QList<qint64>{ third, fourth, second }));
}

void TestScriptRunStore::keepsEveryRunWithoutALimit()
{
    // A limit of 0 turns the pruning off.
    ScriptRunStore store(dbPath(), 0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(store.addRun(runAt(1000 - i)) > 0);
    // The -1 selects both outcomes and the 0 lifts the limit of the query, so the size is that of
    // the whole table.
    QCOMPARE(store.queryRuns({ {}, {}, -1, 0 }).size(), 5);
}

void TestScriptRunStore::idsAreNeverReused()
{
    ScriptRunStore store(dbPath(), 3);
    store.addRun(runAt(100));
    const qint64 newest = store.addRun(runAt(200));
    // Deleting the highest id is the case that matters: SQLite without AUTOINCREMENT would hand
    // out the highest remaining id plus one. With ids 1 and 2 and 2 deleted, the next run would
    // get 2 again.
    QVERIFY(store.deleteRun(newest));
    QVERIFY(!store.findRun(newest));
    QVERIFY(store.addRun(runAt(300)) > newest);
}

void TestScriptRunStore::filtersAndOrdersTheHistory_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("scriptId");
    // 0 selects failed runs and 1 successful ones; any other value, such as -1 or 2, selects both.
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("expected"); // indices into the stored runs

    // Stored: 0 DME ok at 10, 1 DME failed at 30, 2 EGS ok at 20, 3 dme failed at 30 (script
    // b), 4 EGS failed at 5.
    QTest::newRow("everything, newest first, higher id first")
        << ""
        << "" << -1 << 0 << QList<int>{ 3, 1, 2, 0, 4 };
    QTest::newRow("any other ok means both") << ""
                                             << "" << 2 << 200 << QList<int>{ 3, 1, 2, 0, 4 };
    QTest::newRow("failed only") << ""
                                 << "" << 0 << 200 << QList<int>{ 3, 1, 4 };
    QTest::newRow("successful only") << ""
                                     << "" << 1 << 200 << QList<int>{ 2, 0 };
    // Case does not matter for the ECU on either side: run 3 was added as "dme" and is found by
    // both spellings. Script ids, further down, are compared exactly.
    QTest::newRow("ECU in lower case") << "dme"
                                       << "" << -1 << 200 << QList<int>{ 3, 1, 0 };
    QTest::newRow("ECU in upper case") << "DME"
                                       << "" << -1 << 200 << QList<int>{ 3, 1, 0 };
    QTest::newRow("script id exact") << ""
                                     << "DME/b.js" << -1 << 200 << QList<int>{ 3 };
    QTest::newRow("script id in another case") << ""
                                               << "dme/b.js" << -1 << 200 << QList<int>{};
    // Run 2 has the same ECU and script but succeeded, so run 4 alone meets all three conditions.
    QTest::newRow("all conditions") << "egs"
                                    << "DME/a.js" << 0 << 200 << QList<int>{ 4 };
    // The limit applies after the sorting and therefore keeps the two newest runs, not the first
    // two stored.
    QTest::newRow("limit") << ""
                           << "" << -1 << 2 << QList<int>{ 3, 1 };
    QTest::newRow("negative limit") << ""
                                    << "" << -1 << -1 << QList<int>{ 3, 1, 2, 0, 4 };
}

void TestScriptRunStore::filtersAndOrdersTheHistory()
{
    QFETCH(QString, ecu);
    QFETCH(QString, scriptId);
    QFETCH(int, ok);
    QFETCH(int, limit);
    QFETCH(QList<int>, expected);

    ScriptRunStore store(dbPath(), 500);
    // The position in this list is the index used in the data rows. The oldest run is added last,
    // so insertion order cannot pass for order by time.
    const QList<ScriptRun> runs{ runAt(10, "DME", true), runAt(30, "DME", false),
                                 runAt(20, "EGS", true), runAt(30, "dme", false, "DME/b.js"),
                                 runAt(5, "EGS", false) };
    // Translates the indices into the ids actually assigned, so the data rows do not depend on how
    // ids are numbered.
    QList<qint64> stored;
    for (const ScriptRun& run : runs)
        stored << store.addRun(run);
    QList<qint64> ids;
    for (int index : expected)
        ids << stored.at(index);
    QCOMPARE(idsOf(store.queryRuns({ ecu, scriptId, ok, limit })), ids);
}

void TestScriptRunStore::valuesNeverBecomeSql()
{
    ScriptRunStore store(dbPath(), 500);
    // Pasted into a statement, the quote would end the literal and the rest would drop the table.
    const QString quoted = QStringLiteral("x'); DROP TABLE script_runs; --");
    const qint64 id = store.addRun(runAt(10, quoted, true, quoted));
    QVERIFY(id > 0);
    // Pasted into the condition, this text would make it true for every row; as a bound value it
    // equals no script id.
    QCOMPARE(idsOf(store.queryRuns({ {}, QStringLiteral("' OR '1'='1"), -1, 200 })),
             QList<qint64>{});
    // The same text finds its own row as ECU and as script id, which also shows that the table is
    // still there.
    QCOMPARE(idsOf(store.queryRuns({ quoted, quoted, -1, 200 })), QList<qint64>{ id });
}

void TestScriptRunStore::unknownIdsAreNotFoundNorDeleted()
{
    ScriptRunStore store(dbPath(), 500);
    const qint64 id = store.addRun(runAt(10));
    ScriptRun out;
    // A marker: a search that finds nothing must leave the caller's object as it was.
    out.scriptName = QStringLiteral("untouched");
    QVERIFY(!store.findRun(id + 1, &out));
    QCOMPARE(out.scriptName, QStringLiteral("untouched"));
    QVERIFY(!store.deleteRun(id + 1));
    QVERIFY(store.deleteRun(id));
    QVERIFY(!store.deleteRun(id));
    // A missing row is an ordinary answer, reported by the return value and not as an error.
    QVERIFY(store.lastError().isEmpty());
}

void TestScriptRunStore::aBlockedFolderLeavesTheStoreClosed()
{
    // A file where the folder should be makes its creation fail on any platform, without relying
    // on permissions.
    const QString blocker = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(testsupport::writeBytes(blocker, "a file, not a folder"));

    // Must exist before the store, because the constructor is what tries to create the folder.
    const testsupport::LogCollector log(QStringLiteral("scripting"));
    ScriptRunStore store(dbPath(), 500);
    QVERIFY(!store.isOpen());
    QCOMPARE(store.lastError(), QStringLiteral("Cannot create the folder %1").arg(blocker));
    // Its owner drops a store that failed, so the reason is logged here.
    QVERIFY(log.contains(QStringLiteral("Cannot create the folder"), log4cplus::WARN_LOG_LEVEL));
    // The failed open leaves no named connection behind in the registry of Qt.
    QVERIFY(!QSqlDatabase::contains(store.connectionName()));

    // On a closed store each call returns its empty answer: id 0, false or an empty list.
    QCOMPARE(store.addRun(runAt(10)), 0);
    QVERIFY(!store.findRun(1));
    QVERIFY(store.queryRuns({}).isEmpty());
    QVERIFY(!store.deleteRun(1));
    QCOMPARE(testsupport::readBytes(blocker), QByteArray("a file, not a folder"));
}

void TestScriptRunStore::rowsSurviveANewStoreOnTheSameFile()
{
    qint64 id = 0;
    QString name;
    {
        // The inner scope destroys the store, which must also remove its connection, before the
        // file is opened again.
        ScriptRunStore store(dbPath(), 500);
        id = store.addRun(runAt(10));
        name = store.connectionName();
        QVERIFY(QSqlDatabase::contains(name));
    }
    QVERIFY(!QSqlDatabase::contains(name));

    ScriptRunStore again(dbPath(), 500);
    QVERIFY(again.isOpen());
    QVERIFY(again.connectionName() != name);
    QVERIFY(again.findRun(id));
    // The id counter lives in the database file, so a new store carries on from it.
    QVERIFY(again.addRun(runAt(20)) > id);
}

QTEST_GUILESS_MAIN(TestScriptRunStore)
#include "tst_scriptrunstore.moc"
