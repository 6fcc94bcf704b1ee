#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <optional>

class CJobResultPair;

// One column of a side file. The job fields are written when set (the job log sets them, the
// plot export does not); the unit only when it is not empty.
struct CsvInfoColumn
{
    int number = 0; // 1 for the first value column
    std::optional<QString> ecu;
    std::optional<QString> jobName;
    std::optional<QString> virtualName;
    QString resultName;
    QString unit;
};

struct CsvInfo
{
    qint64 startTime = 0; // ms since the epoch
    int timeFormat = 0;
    QChar separator = QLatin1Char(';');
    QList<CsvInfoColumn> columns;
};

// Writes the XML side file that describes a CSV log's time column, separator and columns. Any
// thread.
class CsvInfoFileWriter
{
public:
    // The columns of a job log: ECU, job key, virtual name and the chosen heading text.
    static QList<CsvInfoColumn> jobLogColumns(const QList<CJobResultPair>& columns);

    static QByteArray document(const CsvInfo& info);
    // Replaces the file whole; false with the reason when it could not be written.
    static bool write(const QString& path, const CsvInfo& info, QString* errorText = nullptr);
};
