/*
 * Turns a batch of queued runs into rows of job_executions, adding to result_definitions whatever
 * result names and units a run brings that its job does not have yet. write() stores a batch all
 * or nothing; writeEach() puts a savepoint around each run, so that one bad run costs only itself.
 * Both open with begin(), pass each run through prepareRun(), write the collected rows with
 * insertExecutions() and close with finish(). The known columns are changed in step with the
 * database while the transaction is still open, so those changes are logged in m_undo and taken
 * back when a transaction or savepoint is rolled back. Failures caused by a lock are flagged busy,
 * apart from other errors.
 */
#include "jobdb/jobbatchwriter.h"

#include "diagnostics/logformat.h"
#include "jobdb/jobvalues.h"
#include "jobdb/sqlerrortext.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {

const QString kInsertDefinition = QStringLiteral(
    "INSERT OR IGNORE INTO result_definitions (jobId, idx, name, unit) VALUES (?, ?, ?, ?)");
// The condition on unit matches NULL as well as empty text, so a unit that is already stored is
// never overwritten.
const QString kFillUnit = QStringLiteral("UPDATE result_definitions SET unit = ? WHERE jobId = ? "
                                         "AND idx = ? AND COALESCE(unit, '') = ''");
// columnsOf() depends on the order: it appends the names one after another and takes the position
// in the list as idx.
const QString kSelectDefinitions
    = QStringLiteral("SELECT idx, name, unit FROM result_definitions WHERE jobId = ? ORDER BY idx");
const QString kSavepoint = QStringLiteral("SAVEPOINT run");
const QString kReleaseSavepoint = QStringLiteral("RELEASE run");
const QString kRollbackToSavepoint = QStringLiteral("ROLLBACK TO run");

// Executions go in groups of rows per statement: one exec per row costs more in the driver
// than the insert itself. A full batch of 1000 is five groups; a shorter tail goes row by row.
constexpr int kRowsPerInsert = 200;

// Needs at least one row, since zero would leave VALUES with nothing after it. Two rows end in
// "(?,?,?,?),(?,?,?,?)". A group of 200 rows binds 800 values, which stays below the limit of 999
// that older SQLite builds have by default.
QString executionInsert(int rows)
{
    QString sql = QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES ");
    sql.reserve(sql.size() + rows * 14);
    for (int i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?,?,?,?)") : QStringLiteral(",(?,?,?,?)");
    return sql;
}

QString jobLabel(const CJob& job)
{
    return QString::fromStdString(job.ecu) + QLatin1Char(':') + job.key();
}

// A view, not a copy: valid only while the result lives and its name is unchanged.
QByteArrayView nameOf(const CJobResult& result)
{
    return QByteArrayView(result.name.data(), qsizetype(result.name.size()));
}

// The first result with the name decides, even when its unit is empty; a later duplicate that has
// a unit is left to fillMissingUnits().
QByteArray unitOf(const CJob& job, const QByteArray& name)
{
    for (const CJobResult& result : job.results)
        if (nameOf(result) == name)
            return QByteArray::fromStdString(result.unit);
    return {};
}

// SQLite's busy and locked codes, in their extended forms too.
bool isBusy(const QSqlError& error)
{
    bool ok = false;
    // The low byte of an extended code is its primary code: 261 & 0xff and 517 & 0xff both give 5.
    // Text that is no number leaves ok false and counts as not busy.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
}

} // namespace

void JobBatchWriter::Failure::set(const QString& what, const QSqlError& sqlError)
{
    error = what + sqlErrorText(sqlError);
    busy = isBusy(sqlError);
}

// Prepares nothing yet: begin() does that, where a failure can be reported in the Outcome.
JobBatchWriter::JobBatchWriter(QSqlDatabase& db, KnownColumns& knownColumns, quint32& jobNumCounter,
                               RowResolver resolve, const log4cplus::Logger& logger)
    : m_db(db)
    , m_knownColumns(knownColumns)
    , m_jobNumCounter(jobNumCounter)
    , m_resolve(std::move(resolve))
    , m_logger(logger)
{
}

JobBatchWriter::~JobBatchWriter() = default;

// Reads the definitions of a job on first use and answers from m_knownColumns afterwards. Returns
// null with failure set when the query fails, and caches nothing then, so the next call reads
// again. The pointer leads into the container; prepareRun() is done with it before another job's
// entry is inserted.
JobBatchWriter::RowColumns* JobBatchWriter::columnsOf(qint64 jobId, Failure& failure)
{
    auto it = m_knownColumns.find(jobId);
    if (it != m_knownColumns.end())
        return &it.value();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(kSelectDefinitions)) {
        failure.set(QStringLiteral("reading definitions: "), query.lastError());
        return nullptr;
    }
    query.addBindValue(jobId);
    if (!query.exec()) {
        failure.set(QStringLiteral("reading definitions: "), query.lastError());
        return nullptr;
    }
    RowColumns row;
    while (query.next()) {
        const qsizetype idx = query.value(0).toLongLong();
        // Also bounds the padding below: without the upper limit a single stray idx could fill the
        // memory with placeholders.
        if (idx < 0 || idx > 1'000'000)
            continue;
        // A hole keeps the later names at their idx; no result name holds a NUL.
        while (row.names.size() < idx) {
            // With idx 0, 1 and 3 stored, position 2 becomes a placeholder and the last name still
            // lands at 3. The length 5 is passed because the leading NUL would otherwise end the
            // text at once. A placeholder counts as having a unit, so no update is tried for it.
            row.names.append(QByteArray("\0hole", 5) + QByteArray::number(row.names.size()));
            row.withoutUnit.append(false);
        }
        // False only for a repeated idx, where the list is already longer: the first row read
        // wins.
        if (row.names.size() == idx) {
            row.names.append(query.value(1).toString().toUtf8());
            const bool noUnit = query.value(2).toString().isEmpty();
            row.withoutUnit.append(noUnit);
            row.withoutUnitCount += noUnit ? 1 : 0;
        }
    }
    return &m_knownColumns.insert(jobId, row).value();
}

// Appends the names the job brings for the first time and inserts one definition for each, with
// its position in row.names as idx. With three names known and two new ones, first is 3 and the
// rows get idx 3 and 4.
bool JobBatchWriter::addDefinitions(qint64 jobId, RowColumns& row, const CJob& job,
                                    Failure& failure)
{
    const qsizetype first = row.names.size();
    const qsizetype added = addNewResultNames(row.names, job);
    if (added == 0)
        return true;
    // Logged before the inserts, so that a failure halfway is undone too. At that point names can
    // be longer than withoutUnit; undoTo() cuts both back to the same length.
    m_undo.push_back({ jobId, first, -1 });
    for (qsizetype idx = first; idx < first + added; ++idx) {
        const QByteArray& name = row.names.at(idx);
        const QByteArray unit = unitOf(job, name);
        row.withoutUnit.append(unit.isEmpty());
        row.withoutUnitCount += unit.isEmpty() ? 1 : 0;
        KLOG_TRACE(m_logger, "_DatabaseWorker() new column for job:%lld idx:%d name:%S", jobId, idx,
                   name);
        m_definitionInsert->addBindValue(jobId);
        m_definitionInsert->addBindValue(int(idx));
        m_definitionInsert->addBindValue(QString::fromUtf8(name));
        m_definitionInsert->addBindValue(QString::fromUtf8(unit));
        const bool ok = m_definitionInsert->exec();
        // The error is read before finish(), which may clear it.
        if (!ok)
            failure.set(QStringLiteral("_Error inserting definition: "),
                        m_definitionInsert->lastError());
        m_definitionInsert->finish();
        if (!ok)
            return false;
    }
    return true;
}

// Stores units for columns that were defined without one, once a run supplies them.
// withoutUnitCount ends the loop as soon as no column lacks a unit, which for a complete job is
// before the first lookup.
bool JobBatchWriter::fillMissingUnits(qint64 jobId, RowColumns& row, const CJob& job,
                                      Failure& failure)
{
    qsizetype hint = 0;
    for (const CJobResult& result : job.results) {
        if (row.withoutUnitCount == 0)
            return true;
        const qsizetype idx = indexOfResultName(row.names, nameOf(result), hint);
        if (idx < 0)
            continue;
        // The next search gets the position after this match as its hint, which suits results that
        // come in column order.
        hint = idx + 1;
        if (!row.withoutUnit.at(idx) || result.unit.empty())
            continue;
        m_unitUpdate->addBindValue(QString::fromStdString(result.unit));
        m_unitUpdate->addBindValue(jobId);
        m_unitUpdate->addBindValue(int(idx));
        const bool ok = m_unitUpdate->exec();
        if (!ok)
            failure.set(QStringLiteral("_Error storing a unit: "), m_unitUpdate->lastError());
        m_unitUpdate->finish();
        if (!ok)
            return false;
        // The flag, the count and the undo step change only after the update succeeded, so a
        // failed one leaves nothing to take back.
        row.withoutUnit[idx] = false;
        --row.withoutUnitCount;
        m_undo.push_back({ jobId, -1, idx });
    }
    return true;
}

// Takes back the logged changes, newest first, until mark steps are left; 0 undoes the whole
// transaction. The order matters: if names grew from 3 to 5 and then idx 4 got its unit, that flag
// must be reset before the lists are cut to 3, or idx 4 would be out of range.
void JobBatchWriter::undoTo(size_t mark)
{
    while (m_undo.size() > mark) {
        const UndoStep step = m_undo.back();
        m_undo.pop_back();
        const auto it = m_knownColumns.find(step.jobId);
        if (it == m_knownColumns.end())
            continue;
        RowColumns& row = it.value();
        // A negative namesBefore marks a filled unit; otherwise the step is a list that grew from
        // namesBefore names.
        if (step.namesBefore < 0) {
            row.withoutUnit[step.unitFilled] = true;
            ++row.withoutUnitCount;
        } else if (row.names.size() > step.namesBefore) {
            row.names.resize(step.namesBefore);
            row.withoutUnit.resize(step.namesBefore);
            // Counted afresh, because the names cut off may have included some without a unit.
            row.withoutUnitCount
                = std::count(row.withoutUnit.cbegin(), row.withoutUnit.cend(), true);
        }
    }
}

bool JobBatchWriter::prepareStatements(Failure& failure)
{
    // Prepared once for the loop: SQLite keeps them valid across transactions.
    if (m_groupInsert)
        return true;
    auto group = std::make_unique<QSqlQuery>(m_db);
    auto row = std::make_unique<QSqlQuery>(m_db);
    auto definition = std::make_unique<QSqlQuery>(m_db);
    auto unit = std::make_unique<QSqlQuery>(m_db);
    const std::pair<QSqlQuery*, QString> statements[] = {
        { group.get(), executionInsert(kRowsPerInsert) },
        { row.get(), executionInsert(1) },
        { definition.get(), kInsertDefinition },
        { unit.get(), kFillUnit },
    };
    for (const auto& [query, sql] : statements)
        if (!query->prepare(sql)) {
            failure.set(QStringLiteral("preparing the batch: "), query->lastError());
            return false;
        }
    // Handed over only when all four are prepared, so a set m_groupInsert means the others are set
    // too. After a failure none is kept and the next begin() tries again.
    m_groupInsert = std::move(group);
    m_rowInsert = std::move(row);
    m_definitionInsert = std::move(definition);
    m_unitUpdate = std::move(unit);
    return true;
}

// Starts the undo log and remembers the run counter for this transaction. When it returns false no
// transaction is open, so the callers return without finish().
bool JobBatchWriter::begin(Outcome& outcome)
{
    m_undo.clear();
    m_jobNumBefore = m_jobNumCounter;
    if (!m_db.isOpen()) {
        outcome.error = QStringLiteral("database is not open");
        return false;
    }
    Failure failure;
    if (!prepareStatements(failure)) {
        outcome.error = failure.error;
        outcome.busy = failure.busy;
        return false;
    }
    if (!m_db.transaction()) {
        failure.set(QStringLiteral("begin: "), m_db.lastError());
        outcome.error = failure.error;
        outcome.busy = failure.busy;
        return false;
    }
    KLOG_TRACE(m_logger, "_Transaction start");
    return true;
}

// Commits when outcome.ok is set and treats a failed commit like any other failure. On failure the
// rows, the known columns and the run counter all go back to where begin() found them, and both
// counts become 0, since no run of the batch has been settled.
void JobBatchWriter::finish(Outcome& outcome)
{
    if (outcome.ok && !m_db.commit()) {
        Failure failure;
        failure.set(QStringLiteral("commit: "), m_db.lastError());
        outcome.ok = false;
        outcome.error = failure.error;
        outcome.busy = failure.busy;
    }
    if (outcome.ok) {
        KLOG_TRACE(m_logger, "_Transaction after commit");
        return;
    }
    m_db.rollback();
    // Without this the known columns would list definitions that were rolled back, and later runs
    // would never insert them again.
    undoTo(0);
    m_jobNumCounter = m_jobNumBefore;
    outcome.stored = 0;
    outcome.dropped = 0;
}

// Stored means only that the row waits in m_rows; insertExecutions() writes it. Dropped means the
// run can't be stored and the batch goes on, Failed that a statement failed and failure says why.
JobBatchWriter::RunStep JobBatchWriter::prepareRun(const QueuedSample& sample, quint32 jobNum,
                                                   Failure& failure)
{
    const CJob& job = *sample.job;
    const JobBinding binding = sample.binding.hasRow() ? sample.binding : m_resolve(job);
    if (!binding.hasRow()) {
        KLOG_ERROR(m_logger, "_Can't get jobid : %d, %S", -1, jobLabel(job));
        return RunStep::Dropped;
    }
    // A startTime of 0 or less switches the check off. A run stamped exactly kEarlySampleMs before
    // the start is still kept.
    if (binding.startTime > 0 && job.endTime < binding.startTime - kEarlySampleMs) {
        KLOG_WARN(m_logger, "_Dropping sample stamped %d ms before job %d opened: %S",
                  binding.startTime - job.endTime, binding.jobId, jobLabel(job));
        return RunStep::Dropped;
    }
    RowColumns* row = columnsOf(binding.jobId, failure);
    if (!row || !addDefinitions(binding.jobId, *row, job, failure)
        || !fillMissingUnits(binding.jobId, *row, job, failure))
        return RunStep::Failed;
    // The values are encoded against row->names, so this has to follow addDefinitions(), which
    // adds the run's new names.
    m_rows.push_back({ binding.jobId, jobNum, qint64(job.endTime),
                       QString::fromUtf8(encodeJobValues(row->names, job)) });
    return RunStep::Stored;
}

JobBatchWriter::Outcome JobBatchWriter::write(const QList<QueuedSample>& batch)
{
    Outcome outcome;
    if (!begin(outcome))
        return outcome;
    m_rows.clear();
    m_rows.reserve(size_t(batch.size()));
    Failure failure;
    bool ok = true;
    for (const QueuedSample& sample : batch) {
        // Every run takes a number, dropped ones too: from 10 on, three runs of which the second
        // is dropped are stored as 10 and 12, and the counter ends at 13.
        const RunStep step = prepareRun(sample, m_jobNumCounter++, failure);
        if (step == RunStep::Failed) {
            ok = false;
            break;
        }
        ++(step == RunStep::Stored ? outcome.stored : outcome.dropped);
    }
    outcome.ok = ok && insertExecutions(failure);
    if (!outcome.ok) {
        outcome.error = failure.error;
        outcome.busy = failure.busy;
    }
    finish(outcome);
    return outcome;
}

// Slower than write(), as each run has its own savepoint and its row is inserted singly. Runs that
// fail for a reason other than a lock count as dropped, and the rest are committed; the outcome
// can be ok even when every run was dropped.
JobBatchWriter::Outcome JobBatchWriter::writeEach(const QList<QueuedSample>& batch)
{
    Outcome outcome;
    if (!begin(outcome))
        return outcome;
    const auto failBatch = [&](const Failure& failure) {
        outcome.ok = false;
        outcome.error = failure.error;
        outcome.busy = failure.busy;
        finish(outcome);
        return outcome;
    };
    int failedRuns = 0;
    for (const QueuedSample& sample : batch) {
        const quint32 jobNum = m_jobNumCounter++;
        Failure failure;
        if (!exec(kSavepoint, failure))
            return failBatch(failure);
        // Steps above this mark belong to the current run, so undoing it leaves the columns added
        // by earlier runs in place.
        const size_t mark = m_undo.size();
        m_rows.clear();
        RunStep step = prepareRun(sample, jobNum, failure);
        if (step == RunStep::Stored && !insertExecutions(failure))
            step = RunStep::Failed;
        if (step != RunStep::Failed) {
            if (!exec(kReleaseSavepoint, failure))
                return failBatch(failure);
            ++(step == RunStep::Stored ? outcome.stored : outcome.dropped);
            continue;
        }
        // A locked file is no fault of the run: the whole batch waits for it.
        if (failure.busy)
            return failBatch(failure);
        Failure rollback;
        // A full disk may end the whole transaction: then nothing of it is left to keep.
        if (!exec(kRollbackToSavepoint, rollback) || !exec(kReleaseSavepoint, rollback))
            return failBatch(failure);
        undoTo(mark);
        ++outcome.dropped;
        if (++failedRuns <= kLoggedDrops)
            KLOG_ERROR(m_logger, "_dropping run %d of %S stamped %d: %S", jobNum,
                       jobLabel(*sample.job), sample.job->endTime, failure.error);
    }
    if (failedRuns > kLoggedDrops)
        KLOG_ERROR(m_logger, "_dropping %d more runs of the batch", failedRuns - kLoggedDrops);
    outcome.ok = true;
    finish(outcome);
    return outcome;
}

bool JobBatchWriter::exec(const QString& statement, Failure& failure)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    failure.set(statement + QStringLiteral(": "), query.lastError());
    return false;
}

// Writes m_rows in order; an empty list succeeds without a statement. 450 rows make two group
// statements and then 50 single ones.
bool JobBatchWriter::insertExecutions(Failure& failure)
{
    size_t next = 0;
    while (next < m_rows.size()) {
        const bool group = m_rows.size() - next >= size_t(kRowsPerInsert);
        QSqlQuery& query = group ? *m_groupInsert : *m_rowInsert;
        const size_t end = next + (group ? size_t(kRowsPerInsert) : 1);
        // Positions run on across the rows of a statement: the second row of a group binds 4 to 7,
        // the last 796 to 799. Each exec has all its values bound anew, so none remain from the
        // group before.
        int at = 0;
        for (; next < end; ++next) {
            const ExecutionRow& row = m_rows[next];
            query.bindValue(at++, row.jobId);
            query.bindValue(at++, row.jobNum);
            query.bindValue(at++, row.ts);
            query.bindValue(at++, row.vals);
        }
        if (!query.exec()) {
            failure.set(QStringLiteral("_Error inserting execution batch: "), query.lastError());
            query.finish();
            return false;
        }
    }
    return true;
}
