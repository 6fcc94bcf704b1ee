/*
 * Reads a CSV log row by row through a PlayBack and emits it as chunks of merged jobs, pausing
 * after the start signal and after each chunk until the receiver acknowledges. executeQuery loads
 * the file, announces the row count and base job, then leaves the reading to deliverRows. The
 * shared handshake carries acknowledgements and stop requests, and the shared in-flight record
 * knows the chunks that were emitted but not yet received.
 */
#include "datalog/csvjobexecutionsquery.h"

#include "datalog/playback.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/chunkhandshake.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

constexpr char kLoggerName[] = "csvjobexecutionsloader";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

CsvJobExecutionsQuery::CsvJobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake,
                                             std::shared_ptr<InFlightChunks<QList<CJob>>> inFlight)
    : m_handshake(std::move(handshake))
    , m_inFlight(std::move(inFlight))
{
}

CJob CsvJobExecutionsQuery::baseJob(PlayBack& playBack, const QString& csvFilePath)
{
    CJob base;
    const QHash<int, CsvColumnInfo>& info = playBack.jobsInfo();
    if (info.isEmpty()) {
        // baseName ends at the first dot, so "run.a.csv" gives "run".
        const std::string name = QFileInfo(csvFilePath).baseName().toStdString();
        base.ecu = "CSV";
        base.jobName = name;
        base.ecuDescription = name;
        return base;
    }
    // A QHash has no order, so the lowest column number is searched for: keys 3, 1 and 2 give
    // column 1.
    const auto lowest = std::min_element(info.keyBegin(), info.keyEnd());
    const CJob& first = info[*lowest].job;
    base.ecu = first.ecu;
    base.jobName = first.jobName;
    base.ecuDescription = first.ecuDescription;
    base.virtualName = first.virtualName;
    return base;
}

CJob CsvJobExecutionsQuery::merged(QList<CJob>& jobs)
{
    // The list must not be empty, and its jobs are left moved-from. Jobs with two and three
    // results become one job with five; name and end time are those of the first.
    CJob row = std::move(jobs.first());
    for (qsizetype i = 1; i < jobs.size(); ++i) {
        std::vector<CJobResult>& results = jobs[i].results;
        row.results.insert(row.results.end(), std::make_move_iterator(results.begin()),
                           std::make_move_iterator(results.end()));
    }
    return row;
}

void CsvJobExecutionsQuery::executeQuery(const QString& csvFilePath)
{
    m_handshake->beginExecute();
    PlayBack playBack(nullptr);
    if (!playBack.load(csvFilePath)) {
        KLOG_WARN(logger(), "CsvJobExecutionsLoader: Failed to load CSV: %S", csvFilePath);
        emit error(QStringLiteral("Failed to load CSV: %1").arg(csvFilePath));
        return;
    }
    const int rowCount = int(playBack.rowCount());
    if (rowCount <= 0) {
        KLOG_WARN(logger(), "CsvJobExecutionsLoader: CSV has no data rows: %S", csvFilePath);
        emit error(QStringLiteral("CSV has no data rows: %1").arg(csvFilePath));
        return;
    }
    const CJob base = baseJob(playBack, csvFilePath);
    // Reading starts at the first row, whatever position loading left.
    playBack.seek(0);
    emit queryStarted(rowCount, base);
    m_handshake->waitForChunkConsumed();
    // A stop during the wait still ends with queryFinished, as the start was already announced.
    if (m_handshake->isStopped()) {
        emit queryFinished(0);
        return;
    }
    int skipped = 0;
    // A log without a named column yields nothing: its rows are not read.
    const int total
        = playBack.parser().hasResults() ? deliverRows(playBack, rowCount, &skipped) : 0;
    if (skipped > 0) {
        KLOG_WARN(logger(),
                  "CsvJobExecutionsLoader: %d of %d rows of %S yielded no job and were "
                  "skipped",
                  skipped, rowCount, csvFilePath);
        emit rowsSkipped(skipped);
    }
    // A stop between chunks also ends here, with the rows delivered so far as the total.
    emit queryFinished(total);
}

int CsvJobExecutionsQuery::deliverRows(PlayBack& playBack, int rowCount, int* skipped)
{
    // Rounded up: 1001 rows give 1500 / 500 = 3. Skipped rows can make the real number smaller, so
    // the receiver must not wait for this many.
    const int totalChunks = (rowCount + kChunkSize - 1) / kChunkSize;
    int chunkIndex = 0;
    int total = 0;
    while (!m_handshake->isStopped() && !playBack.atEnd()) {
        auto chunk = std::make_unique<QList<CJob>>();
        chunk->reserve(kChunkSize);
        // A row that does not fit is skipped, not the end of the log.
        while (chunk->size() < kChunkSize && !playBack.atEnd()) {
            // The row is read before the step, which moves the playback past it.
            QList<CJob> jobs = playBack.current();
            playBack.execOp(PlayBack::StepForward);
            if (jobs.isEmpty())
                ++*skipped;
            else
                chunk->append(merged(jobs));
        }
        // Happens when all remaining rows were skipped; an empty chunk is never sent.
        if (chunk->isEmpty())
            break;
        // Counted before the emit, after which the receiver may already have deleted the chunk.
        total += int(chunk->size());
        // Recorded before the emit, since the receiving thread may take it off the record at once.
        m_inFlight->add(chunk.get());
        emit chunkReady(chunk.release(), chunkIndex++, totalChunks);
        m_handshake->waitForChunkConsumed();
    }
    return total;
}
