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
// Executions go in groups of rows per statement: one exec per row costs more in the driver
// than the insert itself. A full batch of 1000 is five groups; a shorter tail goes row by row.
constexpr int kRowsPerInsert = 200;

QString executionInsert(int rows)
{
    QString sql = QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES ");
    sql.reserve(sql.size() + rows * 14);
    for (int i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?,?,?,?)") : QStringLiteral(",(?,?,?,?)");
    return sql;
}
const QString kSelectDefinitions
    = QStringLiteral("SELECT idx, name FROM result_definitions WHERE jobId = ? ORDER BY idx");

QString jobLabel(const CJob& job)
{
    return QString::fromStdString(job.ecu) + QLatin1Char(':') + job.key();
}

QByteArray unitOf(const CJob& job, const QByteArray& name)
{
    for (const CJobResult& result : job.results)
        if (QByteArrayView(result.name.data(), qsizetype(result.name.size())) == name)
            return QByteArray::fromStdString(result.unit);
    return {};
}

} // namespace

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

QList<QByteArray>* JobBatchWriter::columnsOf(qint64 jobId, QString* error)
{
    auto it = m_knownColumns.find(jobId);
    if (it == m_knownColumns.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(kSelectDefinitions)) {
            *error = QStringLiteral("reading definitions: ") + sqlErrorText(query.lastError());
            return nullptr;
        }
        query.addBindValue(jobId);
        if (!query.exec()) {
            *error = QStringLiteral("reading definitions: ") + sqlErrorText(query.lastError());
            return nullptr;
        }
        QList<QByteArray> names;
        while (query.next()) {
            const qsizetype idx = query.value(0).toLongLong();
            if (idx < 0 || idx > 1'000'000)
                continue;
            // A hole keeps the later names at their idx; no result name holds a NUL.
            while (names.size() < idx)
                names.append(QByteArray("\0hole", 5) + QByteArray::number(names.size()));
            if (names.size() == idx)
                names.append(query.value(1).toString().toUtf8());
        }
        it = m_knownColumns.insert(jobId, names);
    }
    if (!m_lengthBefore.contains(jobId))
        m_lengthBefore.insert(jobId, it->size());
    return &it.value();
}

void JobBatchWriter::undo()
{
    for (auto it = m_lengthBefore.cbegin(); it != m_lengthBefore.cend(); ++it) {
        const auto known = m_knownColumns.find(it.key());
        if (known != m_knownColumns.end() && known->size() > it.value())
            known->resize(it.value());
    }
    m_jobNumCounter = m_jobNumBefore;
}

JobBatchWriter::Outcome JobBatchWriter::write(const QList<QueuedSample>& batch)
{
    m_lengthBefore.clear();
    m_jobNumBefore = m_jobNumCounter;
    Outcome outcome;
    if (!m_db.isOpen()) {
        outcome.error = QStringLiteral("database is not open");
        return outcome;
    }
    if (!m_db.transaction()) {
        outcome.error = QStringLiteral("begin: ") + sqlErrorText(m_db.lastError());
        return outcome;
    }
    KLOG_TRACE(m_logger, "_Transaction start");
    // The statements are gone before the rollback or the commit.
    outcome = writeStatements(batch);
    if (outcome.ok && !m_db.commit()) {
        outcome.ok = false;
        outcome.error = QStringLiteral("commit: ") + sqlErrorText(m_db.lastError());
    }
    if (!outcome.ok) {
        m_db.rollback();
        undo();
        outcome.stored = 0;
        outcome.dropped = 0;
        return outcome;
    }
    KLOG_TRACE(m_logger, "_Transaction after commit");
    return outcome;
}

JobBatchWriter::Outcome JobBatchWriter::writeStatements(const QList<QueuedSample>& batch)
{
    Outcome outcome;
    QSqlQuery definitions(m_db);
    if (!definitions.prepare(kInsertDefinition)) {
        outcome.error = QStringLiteral("_Error inserting definition: ")
            + sqlErrorText(definitions.lastError());
        return outcome;
    }
    m_rows.clear();
    m_rows.reserve(size_t(batch.size()));
    for (const QueuedSample& sample : batch) {
        const CJob& job = *sample.job;
        const quint32 jobNum = m_jobNumCounter++;
        const JobBinding binding = sample.binding.hasRow() ? sample.binding : m_resolve(job);
        if (!binding.hasRow()) {
            KLOG_ERROR(m_logger, "_Can't get jobid : %d, %S", -1, jobLabel(job));
            ++outcome.dropped;
            continue;
        }
        if (binding.startTime > 0 && job.endTime < binding.startTime - kEarlySampleMs) {
            KLOG_WARN(m_logger, "_Dropping sample stamped %d ms before job %d opened: %S",
                      binding.startTime - job.endTime, binding.jobId, jobLabel(job));
            ++outcome.dropped;
            continue;
        }
        QList<QByteArray>* names = columnsOf(binding.jobId, &outcome.error);
        if (!names)
            return outcome;
        const qsizetype first = names->size();
        const qsizetype added = addNewResultNames(*names, job);
        for (qsizetype idx = first; idx < first + added; ++idx) {
            const QByteArray& name = names->at(idx);
            KLOG_TRACE(m_logger, "_DatabaseWorker() new column for job:%lld idx:%d name:%S",
                       binding.jobId, idx, name);
            definitions.addBindValue(binding.jobId);
            definitions.addBindValue(int(idx));
            definitions.addBindValue(QString::fromUtf8(name));
            definitions.addBindValue(QString::fromUtf8(unitOf(job, name)));
            if (!definitions.exec()) {
                outcome.error = QStringLiteral("_Error inserting definition: ")
                    + sqlErrorText(definitions.lastError());
                return outcome;
            }
        }
        m_rows.push_back({ binding.jobId, jobNum, qint64(job.endTime),
                           QString::fromUtf8(encodeJobValues(*names, job)) });
        ++outcome.stored;
    }
    if (!insertExecutions(&outcome.error))
        return outcome;
    outcome.ok = true;
    return outcome;
}

bool JobBatchWriter::insertExecutions(QString* error)
{
    // Prepared once for the loop: SQLite keeps them valid across transactions.
    if (!m_groupInsert) {
        m_groupInsert = std::make_unique<QSqlQuery>(m_db);
        m_rowInsert = std::make_unique<QSqlQuery>(m_db);
        if (!m_groupInsert->prepare(executionInsert(kRowsPerInsert))
            || !m_rowInsert->prepare(executionInsert(1))) {
            *error = QStringLiteral("_Error inserting execution batch: ")
                + sqlErrorText(m_groupInsert->lastError().isValid() ? m_groupInsert->lastError()
                                                                    : m_rowInsert->lastError());
            m_groupInsert.reset();
            m_rowInsert.reset();
            return false;
        }
    }
    size_t next = 0;
    while (next < m_rows.size()) {
        const bool group = m_rows.size() - next >= size_t(kRowsPerInsert);
        QSqlQuery& query = group ? *m_groupInsert : *m_rowInsert;
        const size_t end = next + (group ? size_t(kRowsPerInsert) : 1);
        int at = 0;
        for (; next < end; ++next) {
            const ExecutionRow& row = m_rows[next];
            query.bindValue(at++, row.jobId);
            query.bindValue(at++, row.jobNum);
            query.bindValue(at++, row.ts);
            query.bindValue(at++, row.vals);
        }
        if (!query.exec()) {
            *error = QStringLiteral("_Error inserting execution batch: ")
                + sqlErrorText(query.lastError());
            return false;
        }
    }
    return true;
}
