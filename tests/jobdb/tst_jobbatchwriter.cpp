/*
 * Runs JobBatchWriter against an SQLite day file and compares what SQL reads back with what was
 * handed in. Each test starts from a new file holding one job. Batches go through write(), which
 * stores a batch as a whole or, with eachRun, lets a failing run drop out alone; a trigger that
 * refuses one timestamp provokes the failures. The fixture owns the column map and the run counter
 * given to the writer, so the tests can also check what a failed batch leaves in memory.
 */
#include "jobdb/jobbatchwriter.h"
#include "support/jobdayfile.h"
#include "support/jobresultbuilder.h"
#include "support/logcollector.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::integerResult;
using testsupport::JobDayFile;
using testsupport::LogCollector;

namespace {

constexpr qint64 kStart = 1'767'610'800'000;
// Stamp of the sixth run in batchWithOneBadRun(), where i is 5; the triggers below refuse exactly
// this one.
constexpr qint64 kBadTs = kStart + 5;

// The binding names job 1, the id that init() makes sure the file's job has.
QueuedSample sample(qint64 ts, const QList<CJobResult>& results)
{
    auto job = JobPtr::create("D_MOTOR", "STATUS");
    job->endTime = ts;
    for (const CJobResult& r : results)
        job->addResult(r);
    return { job, JobBinding{ 1, kStart } };
}

// Ten runs, the sixth of which the file refuses; only that one brings the name B.
QList<QueuedSample> batchWithOneBadRun()
{
    QList<QueuedSample> batch;
    for (int i = 0; i < 10; ++i)
        batch << sample(kStart + i,
                        i == 5 ? QList<CJobResult>{ integerResult("A", int16_t(i), "km/h"),
                                                    integerResult("B", 1) }
                               : QList<CJobResult>{ integerResult("A", int16_t(i), "km/h") });
    return batch;
}

} // namespace

class TestJobBatchWriter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failingRunCostsTheWholeBatchOrOnlyItself();
    void definitionWithoutUnitTakesALaterUnitOnce();
    void unitOfARolledBackBatchIsFilledAgain();

private:
    JobBatchWriter::Outcome write(const QList<QueuedSample>& batch, bool eachRun = false);
    // Gives one string per row, its columns joined by '|', as in "0|A|km/h".
    QStringList rows(const QString& query) { return m_file->file().rows(query); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<JobDayFile> m_file;
    JobBatchWriter::KnownColumns m_known;
    quint32 m_jobNum = 0;
    // The writer keeps a reference to its logger, so the logger outlives it.
    const log4cplus::Logger m_logger = log4cplus::Logger::getInstance("DB");
    std::unique_ptr<JobBatchWriter> m_writer;
};

void TestJobBatchWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = std::make_unique<JobDayFile>(m_dir->filePath(QStringLiteral("2026_01_05.db")));
    QVERIFY(m_file->isOpen());
    JobDayFile::Job job;
    job.startTime = kStart;
    QCOMPARE(m_file->addJob(job), 1);
    // QTest runs all test functions on the same object, so what the last one left has to be
    // cleared before the new writer gets it.
    m_known.clear();
    m_jobNum = 0;
    m_writer = std::make_unique<JobBatchWriter>(
        m_file->file().db(), m_known, m_jobNum, [](const CJob&) { return JobBinding{}; }, m_logger);
}

// Goes against the order of init(): the writer uses the file's connection, and the file has to be
// closed before its folder is removed.
void TestJobBatchWriter::cleanup()
{
    m_writer.reset();
    m_file.reset();
    m_dir.reset();
}

JobBatchWriter::Outcome TestJobBatchWriter::write(const QList<QueuedSample>& batch, bool eachRun)
{
    return eachRun ? m_writer->writeEach(batch) : m_writer->write(batch);
}

void TestJobBatchWriter::failingRunCostsTheWholeBatchOrOnlyItself()
{
    // ABORT undoes the refused statement but leaves the transaction open, so the five runs before
    // it disappear only if the writer rolls back.
    QVERIFY(m_file->file().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON job_executions WHEN NEW.ts = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused run'); END")
            .arg(kBadTs)));
    LogCollector log(QStringLiteral("DB"));
    const QList<QueuedSample> batch = batchWithOneBadRun();
    // A writer that commits after a failed statement used to keep the runs before it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second attempt has to fail just like the first, which shows that a rolled back batch
        // can be handed in again unchanged.
        const JobBatchWriter::Outcome outcome = write(batch);
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.busy);
        QVERIFY2(outcome.error.contains(QStringLiteral("refused run")), qPrintable(outcome.error));
        QCOMPARE(rows("SELECT COUNT(*) FROM job_executions"), QStringList{ "0" });
        QCOMPARE(rows("SELECT COUNT(*) FROM result_definitions"), QStringList{ "0" });
        QVERIFY(m_known.value(1).names.isEmpty());
        QCOMPARE(m_jobNum, 0u);
    }

    // One run used to cost the nine good ones with it.
    const JobBatchWriter::Outcome outcome = write(batch, true);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.stored, 9);
    QCOMPARE(outcome.dropped, 1);
    QCOMPARE(rows("SELECT jobNum FROM job_executions ORDER BY jobNum"),
             (QStringList{ "0", "1", "2", "3", "4", "6", "7", "8", "9" }));
    QCOMPARE(rows("SELECT idx, name, unit FROM result_definitions"), QStringList{ "0|A|km/h" });
    // The dropped run uses up its number: ten runs move the counter to 10 though nine are stored,
    // hence the gap at 5 above.
    QCOMPARE(m_jobNum, 10u);
    QVERIFY2(
        log.contains(QStringLiteral("_dropping run 5 of D_MOTOR:STATUS stamped %1: ").arg(kBadTs),
                     log4cplus::ERROR_LOG_LEVEL),
        qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains(QStringLiteral("refused run"), log4cplus::ERROR_LOG_LEVEL));

    // B was taken back with its run: the next run that brings it numbers it anew.
    QVERIFY(write({ sample(kStart + 20, { integerResult("B", 2), integerResult("A", 3) }) }).ok);
    QCOMPARE(rows("SELECT idx, name FROM result_definitions ORDER BY idx"),
             (QStringList{ "0|A", "1|B" }));
    // Values are stored by definition index, not in the order added: A has index 0 and B index 1,
    // so B = 2, A = 3 becomes [3,2].
    QCOMPARE(rows("SELECT vals FROM job_executions WHERE ts = " + QString::number(kStart + 20)),
             QStringList{ "[3,2]" });
}

void TestJobBatchWriter::definitionWithoutUnitTakesALaterUnitOnce()
{
    // A row an earlier program stored without a unit.
    QVERIFY(m_file->addDefinition(1, 0, QStringLiteral("V")));
    QVERIFY(write({ sample(kStart, { integerResult("V", 1), integerResult("T", 1) }) }).ok);
    QCOMPARE(rows("SELECT name, unit FROM result_definitions ORDER BY idx"),
             (QStringList{ "V|", "T|" }));
    // V gets its unit here; T still comes without one and stays empty.
    QVERIFY(
        write({ sample(kStart + 1, { integerResult("V", 2, "km/h"), integerResult("T", 2) }) }).ok);
    // V keeps km/h, since a unit once set is not replaced; T takes its first.
    QVERIFY(
        write({ sample(kStart + 2, { integerResult("V", 3, "mph"), integerResult("T", 3, "s") }) })
            .ok);
    // The empty unit used to stay for good.
    QCOMPARE(rows("SELECT name, unit FROM result_definitions ORDER BY idx"),
             (QStringList{ "V|km/h", "T|s" }));
    QCOMPARE(m_known.value(1).withoutUnitCount, 0);
}

void TestJobBatchWriter::unitOfARolledBackBatchIsFilledAgain()
{
    QVERIFY(write({ sample(kStart, { integerResult("V", 1) }) }).ok);
    QVERIFY(m_file->file().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON job_executions WHEN NEW.ts = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused run'); END")
            .arg(kBadTs)));
    // The first run fills in km/h for V, then the refused second run takes it back. Were the unit
    // still remembered as set, the next write would skip it and the column would stay empty.
    QVERIFY(
        !write({ sample(kStart + 1, { integerResult("V", 2, "km/h") }), sample(kBadTs, {}) }).ok);
    QCOMPARE(rows("SELECT unit FROM result_definitions"), QStringList{ "" });
    QVERIFY(write({ sample(kStart + 2, { integerResult("V", 3, "km/h") }) }).ok);
    QCOMPARE(rows("SELECT unit FROM result_definitions"), QStringList{ "km/h" });
}

QTEST_GUILESS_MAIN(TestJobBatchWriter)
#include "tst_jobbatchwriter.moc"
