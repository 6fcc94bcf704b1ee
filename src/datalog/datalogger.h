#pragma once

#include "datalog/loggingrule.h"
#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"

#include <QChar>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

struct LoggingStartParams;

// Turns finished jobs into the rows of CSV job logs, each with its XML side file: one row per
// handled job that a column belongs to, opened and closed by the caller or by a logging rule.
// Lives on the logging service's thread. lineCount, isRuleActive, isFileOpen, queueJob and the
// start time are safe from any thread; every other call is made on the logger's thread, so other
// threads marshal them there (QMetaObject::invokeMethod with the logger as context).
// Rows are written and flushed once per batch of handled jobs and before every close. A failed
// write or flush closes the file and is reported through logFileFailed; a rule then opens no
// new file until the caller starts one.
class DataLogger : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // ms since the epoch

    enum FileStatus : int {
        Stopped = 0,
        Stopping = 1,
        Saving = 2,
    };

    // While alive, the rows of the jobs handled on the logger's thread are written and flushed
    // once, when the outermost batch ends. A drain pass over many jobs opens one.
    class Batch
    {
    public:
        explicit Batch(DataLogger& logger);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        DataLogger& m_logger;
    };

    explicit DataLogger(QObject* parent = nullptr);
    ~DataLogger() override; // writes what is buffered and closes the file, without signals

    // Every setting of the start parameters: separators, time format, fill-all, markers, units,
    // folder, prefix, rule, sync jobs and the columns as the filter.
    void configure(const LoggingStartParams& params);

    void setDecimalSeparator(QChar separator) { m_decimalSeparator = separator; }
    void setCsvSeparator(QChar separator) { m_csvSeparator = separator; }
    void setTimeFormat(int format) { m_timeFormat = format; }
    void setFillAllColumns(bool on) { m_fillAllColumns = on; }
    void setMarkersEnabled(bool on) { m_markersEnabled = on; }
    void setColUnits(bool on) { m_colUnits = on; }
    void setLogPath(const QString& path) { m_logPath = path; }
    void setLogPrefix(const QString& prefix) { m_logPrefix = prefix; }
    void setLoggingRule(const LoggingRule& rule);
    void setMode(int mode) { m_mode = mode; }
    void clearSyncJobs() { m_syncJobs.clear(); }
    void addSyncJob(const QString& jobKey) { m_syncJobs.append(jobKey); }
    void clearFilter();
    // The column's value starts empty (a value seen before is forgotten).
    void addToFilter(const CJobResultPair& pair);
    void setStartTime(qint64 ms) { m_startTime = ms; }
    void resetStartTime() { m_startTime = m_clock(); }
    // Tests fix the time that names files, starts logs and fills time format 3.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    int lineCount() const { return m_lineCount.load(); }
    // Rows that reached a file, over every file of this logger.
    qint64 rowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }
    bool isRuleActive() const { return m_ruleActive.load(); }
    bool isFileOpen() const { return m_fileOpen.load(); }
    int fileStatus() const { return m_fileStatus.load(); }
    int mode() const { return m_mode; }
    qint64 startTime() const { return m_startTime.load(); }
    int markerCount() const { return m_markerCount; }
    QString fileName() const { return m_fileName; } // the current or last file

    // Opens a file with a new name and writes its side file; a file still open is closed and
    // reported first. A file that cannot be opened is still reported as started, with
    // isFileOpen() false, and then through logFileOpenFailed.
    void startNewFile();
    // Closes the file, after the queued jobs are written when there are any.
    void stopFile();

public slots:
    void handleData(const CJob& job);
    void queueJob(const CJob& job);
    void processQueue();
    void writeBuffer();
    void onMarkerEvent() { ++m_markerCount; }

signals:
    void logFileStarted(const QString& filename);
    void logFileStopped(const QString& filename);
    void logFileClosed(const QString& filename, int lines);
    // A write or flush failed: the file was closed with the rows written before, and
    // logFileStopped and logFileClosed follow.
    void logFileFailed(const QString& filename, const QString& error);
    // Follows logFileStarted of a file that could not be opened; its rows go nowhere.
    void logFileOpenFailed(const QString& filename, const QString& error);

private:
    struct Column
    {
        CJobResultPair pair;
        QString ecu; // empty matches any ECU
        std::string resultName;
        int slot = 0; // index of the value in m_values
        int format = 0;
        int resultHint = 0; // where the job's result was found last time
    };

    void handleJob(const CJob& job);
    bool belongsTo(const Column& column, const QString& jobKey, const QString& jobEcu) const;
    void captureValues(const CJob& job, const QString& jobKey, const QString& jobEcu,
                       std::vector<Column>& columns);
    void checkRule(const Column& column);
    void appendRow(const CJob& job, qint64 elapsed);
    void writeLine(const QString& line);
    int slotOf(const QString& resultKey);
    void openNewFile();
    void writeInfoFile();
    // Writes the buffer and closes the file with logFileStopped and logFileClosed, once per
    // started file.
    void closeAndReport();
    void failFile(const QString& error);
    void scheduleQueue(); // caller holds m_queueMutex
    bool takeQueued(CJob& job); // the oldest queued job, taken under the queue mutex

    Clock m_clock;

    std::vector<Column> m_filter;
    std::vector<Column> m_columns;
    bool m_columnsAreFilter = true;
    QHash<QString, int> m_slots; // result key to value slot
    QList<QString> m_values; // the last text seen per slot; kept across jobs and files
    std::vector<quint64> m_capturedIn; // per slot: the job generation that delivered it
    quint64 m_jobGeneration = 0;
    QStringList m_syncJobs;
    LoggingRule m_rule;
    QString m_ruleJobKey;
    std::atomic_bool m_ruleActive{ false };

    std::atomic_int m_fileStatus{ Stopped };
    std::atomic_int m_lineCount{ 0 };
    std::atomic<qint64> m_rowsWritten{ 0 };
    std::atomic_bool m_fileOpen{ false };
    std::atomic<qint64> m_startTime{ 0 };
    bool m_fillAllColumns = true;
    bool m_markersEnabled = false;
    int m_markerCount = 0;
    QString m_markerPrefix = QStringLiteral("Marker.");
    bool m_colUnits = false;
    int m_timeFormat = 0;
    QString m_timeFormatString;
    QChar m_csvSeparator = QLatin1Char(';');
    QChar m_decimalSeparator = QLatin1Char('.');
    int m_mode = 1;
    QString m_logPath;
    QString m_logPrefix;
    QString m_fileName;
    QFile m_file;
    bool m_reportPending = false; // a started file whose stop is not reported yet
    bool m_writeFailed = false; // no rule-driven start until the caller starts a file again
    int m_linesWritten = 0; // rows that reached the file
    int m_bufferedLines = 0;
    qint64 m_bytesWritten = 0;
    QString m_buffer;
    QString m_row;
    int m_batchDepth = 0;

    QMutex m_queueMutex;
    QList<CJob> m_queue;
    bool m_queueScheduled = false;
};
