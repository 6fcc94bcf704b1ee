/*
 * Turns finished jobs into rows of a CSV log file and opens, closes and reports that file. A job
 * comes in through handleData, or through queueJob and a later processQueue run; both lead to
 * handleJob, which stores the wanted results in slots, lets the logging rule start or stop the
 * file, and has appendRow build the row. Rows collect in m_buffer until the outermost Batch ends
 * and writeBuffer puts them on disk. openNewFile copies the filter into the file's columns, and
 * closeAndReport ends what it began. The job queue is shared under m_queueMutex.
 */
#include "datalog/datalogger.h"

#include "datalog/csvinfofilewriter.h"
#include "datalog/csvjoblog.h"
#include "datalog/loggingstartparams.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QDateTime>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr char kLoggingLogger[] = "logging";
constexpr char kCaptureLogger[] = "logging2";
constexpr char kRuleLogger[] = "log_rule";
constexpr auto logger = &fileLogger<kLoggingLogger>;
constexpr auto captureLogger = &fileLogger<kCaptureLogger>;
constexpr auto ruleLogger = &fileLogger<kRuleLogger>;

// Far more than one second of starts can ask for; a folder full of these names is a fault.
constexpr int kMaxNameAttempts = 10000;

const QString kLineEnd = QStringLiteral("\r\n");

// The ECU is upper-cased, so pairs that differ just in its case share one slot: ECU "abc", job key
// "J" and result "R" give "ABC:J.R". Job key and result name keep their case.
QString resultKey(const CJobResultPair& pair)
{
    return QString::fromStdString(pair.ecu).toUpper() + QLatin1Char(':') + pair.jobKey
        + QLatin1Char('.') + QString::fromStdString(pair.resultName);
}

// Writes every byte. A short write (a full disk, a file-size limit) sets no error of its own, so
// the rest is written again, and that write fails with the cause.
qint64 writeAll(QFile& file, const QByteArray& bytes, QString* error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *error = n < 0 ? file.errorString() : qt_error_string();
            return done;
        }
        // If 60 of 100 bytes went out, the next round offers the remaining 40 from offset 60.
        done += n;
    }
    return done;
}

QList<CJobResultPair> pairsOf(const auto& columns)
{
    QList<CJobResultPair> pairs;
    pairs.reserve(qsizetype(columns.size()));
    for (const auto& column : columns)
        pairs.append(column.pair);
    return pairs;
}

} // namespace

// Batches nest by a depth count: handleData called while another batch is alive goes from 1 to 2
// and back to 1 without writing, and the outer batch writes everything at 0.
DataLogger::Batch::Batch(DataLogger& logger)
    : m_logger(logger)
{
    ++m_logger.m_batchDepth;
}

DataLogger::Batch::~Batch()
{
    if (--m_logger.m_batchDepth == 0)
        m_logger.writeBuffer();
}

DataLogger::DataLogger(QObject* parent)
    : QObject(parent)
    , m_clock(&QDateTime::currentMSecsSinceEpoch)
{
}

// Writes the buffered rows directly and not through writeBuffer, so a failure here is logged and
// no signal leaves an object that is being destroyed. Jobs still in the queue are not turned into
// rows.
DataLogger::~DataLogger()
{
    if (m_file.isOpen()) {
        const QByteArray bytes = m_buffer.toLatin1();
        QString error;
        if (writeAll(m_file, bytes, &error) != bytes.size())
            KLOG_ERROR(logger(), "write FAILED on close of %S: %S", m_fileName, error);
        m_file.close();
    }
}

void DataLogger::configure(const LoggingStartParams& params)
{
    setDecimalSeparator(params.decSep);
    setCsvSeparator(params.csvSep);
    setTimeFormat(params.timeFormat);
    setFillAllColumns(params.fillAll);
    setMarkersEnabled(params.markers);
    setColUnits(params.units);
    setLogPath(params.path);
    setLogPrefix(params.prefix);
    LoggingRule rule = params.loggingRule;
    // The switch in params.rule decides; whatever loggingRule carries in its own active field is
    // overwritten.
    rule.active = params.rule;
    setLoggingRule(rule);
    setMode(1);
    clearSyncJobs();
    for (const QString& key : params.syncJobs)
        addSyncJob(key);
    clearFilter();
    for (const CJobResultPair& pair : params.columns)
        addToFilter(pair);
}

void DataLogger::setLoggingRule(const LoggingRule& rule)
{
    m_rule = rule;
    m_ruleJobKey = QString::fromStdString(rule.jobKey);
    m_ruleActive = rule.active;
}

// Slots, their values and the columns of an open file stay as they are, so that file's rows still
// fit its header. Clearing m_columnsAreFilter makes handleJob capture for the file's columns
// separately from now on.
void DataLogger::clearFilter()
{
    m_filter.clear();
    m_columnsAreFilter = false;
}

void DataLogger::addToFilter(const CJobResultPair& pair)
{
    Column column;
    column.pair = pair;
    column.ecu = QString::fromStdString(pair.ecu);
    column.resultName = pair.resultName;
    column.format = pair.result.format;
    column.slot = slotOf(resultKey(pair));
    // A key used before gets its old slot back, still holding text from earlier logging. It is
    // emptied so that a row with all columns filled does not show that old value.
    m_values[column.slot].clear();
    m_filter.push_back(std::move(column));
    m_columnsAreFilter = false;
}

// A slot number indexes both m_values and m_capturedIn, so the two must grow together. With three
// slots in use, a new key gets slot 3; a known key keeps its number, which lets filter and file
// columns share a value.
int DataLogger::slotOf(const QString& key)
{
    const auto found = m_slots.constFind(key);
    if (found != m_slots.cend())
        return found.value();
    const int slot = int(m_values.size());
    m_slots.insert(key, slot);
    m_values.append(QString());
    m_capturedIn.push_back(0);
    return slot;
}

// The job key must match exactly, the ECU without regard to case. An empty ECU on either side
// matches any, so a column without one takes the result from whichever ECU ran the job.
bool DataLogger::belongsTo(const Column& column, const QString& jobKey, const QString& jobEcu) const
{
    if (column.pair.jobKey != jobKey)
        return false;
    return column.ecu.isEmpty() || jobEcu.isEmpty()
        || column.ecu.compare(jobEcu, Qt::CaseInsensitive) == 0;
}

// Stores the job's result texts in the slots of the columns that belong to it. A result the job
// lacks leaves both the old text and the old generation stamp in place, which is how appendRow
// tells fresh values from kept ones.
void DataLogger::captureValues(const CJob& job, const QString& jobKey, const QString& jobEcu,
                               std::vector<Column>& columns)
{
    const auto& results = job.results;
    const int count = int(results.size());
    for (Column& column : columns) {
        if (!belongsTo(column, jobKey, jobEcu))
            continue;
        // A job's results keep their order from run to run, so the last position is tried
        // before the search.
        int found = -1;
        // This run may return fewer results than the last, so the remembered position is checked
        // against count before it is used.
        if (column.resultHint < count
            && results[size_t(column.resultHint)].name == column.resultName)
            found = column.resultHint;
        for (int i = 0; found < 0 && i < count; ++i) {
            if (results[size_t(i)].name == column.resultName)
                found = i;
        }
        if (found < 0)
            continue;
        column.resultHint = found;
        m_values[column.slot] = results[size_t(found)].text;
        m_capturedIn[size_t(column.slot)] = m_jobGeneration;
        KLOG_TRACE(captureLogger(), "save to resultValues: %S,%S", resultKey(column.pair),
                   m_values[column.slot]);
    }
}

// Tests the slot's last captured text, so captureValues must have run first; a job without the
// rule's result tests the earlier text again. The outcome starts or stops the file through
// openNewFile and stopFile.
void DataLogger::checkRule(const Column& column)
{
    KLOG_DEBUG(ruleLogger(), "> checkRules %S.%S", column.pair.jobKey, column.resultName);
    if (!m_rule.active) {
        KLOG_DEBUG(ruleLogger(), "rule NOT active");
        KLOG_DEBUG(ruleLogger(), "< checkRules");
        return;
    }
    KLOG_DEBUG(ruleLogger(), "rule active");
    if (column.pair.jobKey != m_ruleJobKey || column.resultName != m_rule.resultName) {
        KLOG_DEBUG(ruleLogger(), "loggingrule did NOT match");
        KLOG_DEBUG(ruleLogger(), "< checkRules");
        return;
    }
    KLOG_DEBUG(ruleLogger(), "loggingrule matches to job");

    // Text that is no number counts as 0. A compare code of 1 means greater than, any other means
    // less or equal, and both tests must hold: with minCompare 1, minValue 10, maxCompare 0 and
    // maxValue 20, the values 10.5 and 20 hold while 10 and 20.5 do not.
    const double value = CsvJobLog::cNumber(m_values[column.slot]).value_or(0.0);
    const bool minHolds
        = m_rule.minCompare == 1 ? value > m_rule.minValue : value <= m_rule.minValue;
    const bool maxHolds
        = m_rule.maxCompare == 1 ? value > m_rule.maxValue : value <= m_rule.maxValue;
    const bool holds = minHolds && maxHolds;

    if (m_fileStatus == Saving) {
        KLOG_DEBUG(ruleLogger(), "filestatus: SAVING");
        if (holds) {
            KLOG_DEBUG(ruleLogger(), "loggingrule matches, NOP");
        } else {
            KLOG_DEBUG(ruleLogger(), "loggingrule does NOT match, STOPPING log");
            stopFile();
        }
    } else {
        KLOG_DEBUG(ruleLogger(), "filestatus: STOPPED");
        if (!holds) {
            KLOG_DEBUG(ruleLogger(), "loggingrule did not match, do not start a new file");
        } else if (m_writeFailed) {
            // Without this branch each further matching job would open another file after the
            // failure. startNewFile clears the flag.
            KLOG_DEBUG(ruleLogger(), "loggingrule matches, no new file after a write failure");
        } else {
            KLOG_DEBUG(ruleLogger(), "loggingrule matches, START a new file");
            openNewFile();
        }
    }
    KLOG_DEBUG(ruleLogger(), "< checkRules");
}

void DataLogger::handleData(const CJob& job)
{
    Batch batch(*this);
    handleJob(job);
}

void DataLogger::handleJob(const CJob& job)
{
    KLOG_TRACE(logger(), "> handleData,filters count:%d", m_filter.size());
    const qint64 startTime = m_startTime;
    // Drops jobs that ended before the current start time, such as ones still queued from an
    // earlier file. With a start of 5000, an end of 4999 is dropped, 5000 gives 0 ms elapsed and
    // 5250 gives 250.
    if (startTime > job.endTime) {
        KLOG_WARN(logger(), "job executed before start time");
        return;
    }
    qint64 elapsed = job.endTime - startTime;
    const QString jobKey = job.key();
    const QString jobEcu = QString::fromStdString(job.ecu);
    const bool wanted = std::any_of(m_filter.cbegin(), m_filter.cend(),
                                    [&](const Column& c) { return belongsTo(c, jobKey, jobEcu); });
    if (!wanted) {
        KLOG_DEBUG(logger(), "NOT in filter: %S", jobKey);
        return;
    }

    // Counted up before the capture, so that the values stored for this job carry the new number
    // and those of earlier jobs do not.
    ++m_jobGeneration;
    captureValues(job, jobKey, jobEcu, m_filter);
    // Once the filter has changed since the file was opened, the file's own columns need their
    // values too. While both are the same they share slots, and one pass is enough.
    if (!m_columnsAreFilter)
        captureValues(job, jobKey, jobEcu, m_columns);

    if (m_rule.active) {
        const int before = m_fileStatus;
        for (const Column& column : m_filter)
            checkRule(column);
        if (m_fileStatus != Saving)
            return;
        // The rule has just opened the file for this job. openNewFile took its start time from the
        // clock, so it is moved to the job's end and the first row begins at 0 ms.
        if (before != Saving) {
            m_startTime = job.endTime;
            elapsed = 0;
        }
    }
    // A file that failed to open, or none started: the values are kept, the row goes nowhere.
    if (!m_file.isOpen())
        return;

    // When all columns are filled, a sync job adds no row of its own; its values are already
    // captured and appear in the next row. The first row is written even for a sync job.
    if (m_fillAllColumns && m_lineCount != 0 && m_syncJobs.contains(jobKey)) {
        KLOG_DEBUG(captureLogger(), "job EXCLUDED::%S", jobKey);
        return;
    }
    KLOG_DEBUG(captureLogger(), "job NOT EXCLUDED::%S", jobKey);
    appendRow(job, elapsed);
}

void DataLogger::appendRow(const CJob& job, qint64 elapsed)
{
    const QChar separator = m_csvSeparator;
    m_row.clear();
    if (m_lineCount == 0) {
        // The header goes into the same string as the first row, and writeLine counts that string
        // once, so the line counts are counts of data rows.
        m_row = CsvJobLog::headerRow(CsvJobLog::columnHeadings(pairsOf(m_columns), m_colUnits),
                                     separator, m_markersEnabled);
        m_row += kLineEnd;
    }
    const qint64 now = m_timeFormat == CsvJobLog::SystemMs ? m_clock() : 0;
    m_row += CsvJobLog::cell(
        CsvJobLog::timeText(m_timeFormat, elapsed, job.endTime, now, m_timeFormatString),
        separator);
    for (const Column& column : m_columns) {
        m_row += separator;
        // The separator is already written, so a skipped column stays as an empty field and the
        // row keeps its width. With ";" and two columns, a job that supplies just the second gives
        // "time;;5".
        if (!m_fillAllColumns && m_capturedIn[size_t(column.slot)] != m_jobGeneration)
            continue;
        const QString& value = m_values[column.slot];
        if (!value.isEmpty())
            m_row += CsvJobLog::cell(CsvJobLog::valueText(value, column.format, m_decimalSeparator),
                                     separator);
    }
    if (m_markersEnabled) {
        m_row += separator;
        m_row += m_markerPrefix;
        m_row += QString::number(m_markerCount);
    }
    writeLine(m_row);
}

void DataLogger::writeLine(const QString& line)
{
    m_buffer += line;
    m_buffer += kLineEnd;
    KLOG_TRACE(logger(), "line:%S", line);
    ++m_bufferedLines;
    ++m_lineCount;
}

void DataLogger::writeBuffer()
{
    if (m_buffer.isEmpty())
        return;
    if (!m_file.isOpen()) {
        m_buffer.clear();
        m_bufferedLines = 0;
        return;
    }
    const QByteArray bytes = m_buffer.toLatin1();
    // Emptied before the write because a failure leads through failFile to closeAndReport, which
    // calls this method again; that inner call must find nothing to write.
    m_buffer.clear();
    QString error;
    const qint64 written = writeAll(m_file, bytes, &error);
    if (written != bytes.size() || !m_file.flush()) {
        m_bufferedLines = 0;
        failFile(error.isEmpty() ? m_file.errorString() : error);
        return;
    }
    // Raised after a whole batch is out, so it marks the end of the last complete row, the size
    // failFile cuts the file to: with 4000 bytes written and 120 of a 300-byte batch on disk, it
    // cuts back to 4000.
    m_bytesWritten += written;
    m_linesWritten += m_bufferedLines;
    m_rowsWritten.fetch_add(m_bufferedLines, std::memory_order_relaxed);
    m_bufferedLines = 0;
}

// The cut needs the file still open, so it comes before closeAndReport. Listeners get
// logFileFailed first, then the usual stopped and closed signals.
void DataLogger::failFile(const QString& error)
{
    KLOG_ERROR(logger(), "write FAILED to %S after %d rows: %S", m_fileName, m_linesWritten, error);
    // A part of the batch may have reached the disk; the file ends after its last whole row.
    if (!m_file.resize(m_bytesWritten))
        KLOG_WARN(logger(), "cannot cut %S back to its last whole row: %S", m_fileName,
                  m_file.errorString());
    m_writeFailed = true;
    emit logFileFailed(m_fileName, error);
    closeAndReport();
    m_fileStatus = Stopped;
}

void DataLogger::closeAndReport()
{
    writeBuffer();
    const bool wasOpen = m_file.isOpen();
    // Read after writeBuffer, which adds the last rows to the count.
    const int lines = m_linesWritten;
    m_file.close();
    m_fileOpen = false;
    m_lineCount = 0;
    m_columns.clear();
    m_columnsAreFilter = false;
    if (!m_reportPending)
        return;
    // Cleared before the signals go out, so each openNewFile is reported as stopped once, even
    // when a slot calls back in. If writeBuffer above failed, the nested call has already reported
    // and this one returned early.
    m_reportPending = false;
    KLOG_INFO(logger(), "log file closed: %S, %d rows", m_fileName, lines);
    emit logFileStopped(m_fileName);
    if (wasOpen)
        emit logFileClosed(m_fileName, lines);
}

void DataLogger::startNewFile()
{
    m_writeFailed = false;
    openNewFile();
}

void DataLogger::openNewFile()
{
    // The previous file must be closed and reported before its name, counts and columns are
    // overwritten below.
    if (m_reportPending)
        closeAndReport();
    m_timeFormatString = CsvJobLog::timeOfDayFormat(m_decimalSeparator);
    m_lineCount = 0;
    m_linesWritten = 0;
    m_bufferedLines = 0;
    m_bytesWritten = 0;
    // A copy, so later changes to the filter do not alter the columns of a file whose header may
    // already be written.
    m_columns = m_filter;
    m_columnsAreFilter = true;
    m_startTime = m_clock();

    // Open only a file that is not there yet: another start in the same second, or another
    // logger, may have taken the name since it was free.
    const QString stem = CsvJobLog::fileStem(m_logPath, m_logPrefix,
                                             QDateTime::fromMSecsSinceEpoch(m_startTime.load()));
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        m_fileName = CsvJobLog::candidateFileName(stem, attempt);
        m_file.setFileName(m_fileName);
        // NewOnly makes the open fail on an existing name, and the next attempt tries another. If
        // it fails though no such file exists, the cause lies elsewhere, such as a missing folder,
        // and further names would not help.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
            || !QFile::exists(m_fileName))
            break;
    }
    m_fileOpen = m_file.isOpen();
    QString openError;
    if (m_fileOpen) {
        KLOG_INFO(logger(), "log file opened: %S", m_fileName);
        writeInfoFile();
    } else {
        openError = m_file.errorString();
        KLOG_ERROR(logger(), "cannot open log file %S: %S", m_fileName, openError);
    }
    // Set even when the open failed, so that logFileStarted is later matched by logFileStopped.
    // The status is Saving in that case too: values are still captured, and handleJob drops the
    // rows.
    m_reportPending = true;
    m_fileStatus = Saving;
    emit logFileStarted(m_fileName);
    if (!m_fileOpen)
        emit logFileOpenFailed(m_fileName, openError);

    QMutexLocker lock(&m_queueMutex);
    if (!m_queue.isEmpty())
        scheduleQueue();
}

// Needs the file name, start time and columns that openNewFile has set by then. A failure is
// logged as a warning and the log itself goes on.
void DataLogger::writeInfoFile()
{
    CsvInfo info;
    info.startTime = m_startTime;
    info.timeFormat = m_timeFormat;
    info.separator = m_csvSeparator;
    info.columns = CsvInfoFileWriter::jobLogColumns(pairsOf(m_columns));
    const QString path = CsvJobLog::infoFileName(m_fileName);
    QString error;
    if (!CsvInfoFileWriter::write(path, info, &error))
        KLOG_WARN(logger(), "cannot write the side file %S: %S", path, error);
}

void DataLogger::stopFile()
{
    const bool started = m_reportPending;
    writeBuffer();
    if (started && !m_reportPending)
        return; // the write failed, which closed and reported the file
    qsizetype queued = 0;
    {
        // The lock is given up before closeAndReport, so a slot run by its signals can call
        // queueJob. With jobs waiting, the file stays open and processQueue closes it after
        // handling them.
        QMutexLocker lock(&m_queueMutex);
        queued = m_queue.size();
    }
    if (queued == 0)
        closeAndReport();
    m_fileStatus = Stopping;
    if (queued != 0) {
        QMutexLocker lock(&m_queueMutex);
        scheduleQueue();
    }
}

void DataLogger::queueJob(const CJob& job)
{
    QMutexLocker lock(&m_queueMutex);
    m_queue.append(job);
    scheduleQueue();
}

// The caller must hold m_queueMutex, which guards m_queueScheduled. The flag keeps one run pending
// at a time: three queueJob calls in a row post a single processQueue, which runs in this object's
// thread.
void DataLogger::scheduleQueue()
{
    if (m_queueScheduled)
        return;
    m_queueScheduled = true;
    QMetaObject::invokeMethod(this, &DataLogger::processQueue, Qt::QueuedConnection);
}

bool DataLogger::takeQueued(CJob& job)
{
    // Held just for the take, so other callers can queue jobs while handleJob works on this one.
    QMutexLocker lock(&m_queueMutex);
    if (m_queue.isEmpty())
        return false;
    job = m_queue.takeFirst();
    return true;
}

void DataLogger::processQueue()
{
    Batch batch(*this);
    // A queue refilled faster than it drains must not hold the batch's write back for ever:
    // this run handles the jobs queued when it began, the next run the rest.
    qsizetype budget = 0;
    {
        QMutexLocker lock(&m_queueMutex);
        budget = m_queue.size();
    }
    for (;;) {
        // Read anew each round, since handleJob can change it through the rule or a file being
        // opened.
        const int status = m_fileStatus;
        if (status == Stopped)
            break;
        if (status == Stopping) {
            // Stopping ignores the budget: the whole queue is handled before the file closes. Jobs
            // that arrive between the last take and the clear below are discarded.
            for (CJob job; takeQueued(job);)
                handleJob(job);
            closeAndReport();
            {
                QMutexLocker lock(&m_queueMutex);
                m_queue.clear();
            }
            m_fileStatus = Stopped;
            break;
        }
        CJob job;
        // With five jobs queued at the start, five rounds pass and the sixth finds the budget at
        // 0.
        if (budget-- <= 0 || !takeQueued(job))
            break;
        handleJob(job);
    }
    // The flag is reset and the queue checked under one lock, so a job added meanwhile is either
    // seen here or schedules its own run. This lock is released before batch is destroyed, so the
    // disk write happens without it.
    QMutexLocker lock(&m_queueMutex);
    m_queueScheduled = false;
    if (m_fileStatus == Saving && !m_queue.isEmpty())
        scheduleQueue();
}
