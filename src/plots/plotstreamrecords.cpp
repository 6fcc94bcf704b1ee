/*
 * Turns job results into JSON records for a stream: meta describes the columns and values carries
 * the numbers. Both build an object and pass it to line, which serializes it and ends the record.
 */
#include "plots/plotstreamrecords.h"

#include "jobs/cjob.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace PlotStreamRecords {

namespace {
QByteArray line(const QJsonObject& record)
{
    // Compact output holds no line breaks, and a line feed inside a string is escaped, so the one
    // added here can only mean the end of a record.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

QByteArray meta(const CJob& results, const CJob& windowJob)
{
    // Read once from the window's job and repeated in each column, even where results is a
    // different job.
    const QString ecu = QString::fromStdString(windowJob.ecu);
    const QString job = windowJob.key();
    const QString virtualName = QString::fromStdString(windowJob.virtualName);
    QJsonArray columns;
    int n = 0;
    for (const CJobResult& result : results.results) {
        columns.append(QJsonObject{
            { QStringLiteral("n"), ++n },
            { QStringLiteral("resultname"), QString::fromStdString(result.name) },
            { QStringLiteral("displayname"), QString::fromStdString(result.displayName) },
            { QStringLiteral("ecu"), ecu },
            { QStringLiteral("job"), job },
            { QStringLiteral("virtualname"), virtualName },
        });
    }
    return line(QJsonObject{ { QStringLiteral("_type"), QStringLiteral("meta") },
                             { QStringLiteral("columns"), columns } });
}

QByteArray values(const CJob& job, qint64 timestampMs)
{
    QJsonArray values;
    for (const CJobResult& result : job.results) {
        // JSON has no NaN or infinity; Qt writes such a value as null.
        values.append(QJsonObject{ { QStringLiteral("name"), QString::fromStdString(result.name) },
                                   { QStringLiteral("value"), result.toDouble() } });
    }
    return line(QJsonObject{ { QStringLiteral("timestamp"), timestampMs },
                             { QStringLiteral("values"), values } });
}

} // namespace PlotStreamRecords
