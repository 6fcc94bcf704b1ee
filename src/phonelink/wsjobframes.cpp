/*
 * Turns finished jobs into the JSON objects the server sends, in three forms built on the same job
 * head and result fields. Browser frames carry the job's results as they are, phone frames carry
 * the rows a processor makes of them, and the answer to a one-shot job adds type details and the
 * request id. Nothing is kept between calls, but the phone form changes the job it is given.
 */
#include "phonelink/wsjobframes.h"

#include "datalog/jobresultlistprocessor.h"
#include "jobs/numberformat.h"
#include "liveviews/seriescatalog.h"

#include <QJsonArray>

#include <cmath>

namespace WsJobFrames {

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The jobname is job.key(), not job.jobName. Together with the ECU it is the pair onJobFinished
// uses to tell jobs apart in a slow client's backlog.
void putJobHead(QJsonObject& frame, const CJob& job)
{
    frame.insert(QStringLiteral("ecu"), fromStd(job.ecu));
    frame.insert(QStringLiteral("jobname"), job.key());
}

// The error code and, when there is something to say, the error.
void putResultCode(QJsonObject& frame, const CJob& job, int result)
{
    frame.insert(QStringLiteral("resultCode"), result);
    // Either sign is enough: a code without text still gives an error object, and so does a text
    // with code 0. Only code 0 with no text leaves "error" out.
    if (result != 0 || !job.errorText.empty()) {
        frame.insert(QStringLiteral("error"),
                     QJsonObject{ { QStringLiteral("code"), result },
                                  { QStringLiteral("text"), fromStd(job.errorText) } });
    }
}

QJsonObject resultObject(const CJobResult& r)
{
    return { { QStringLiteral("name"), fromStd(r.name) },
             { QStringLiteral("displayName"), fromStd(r.displayName) },
             { QStringLiteral("unit"), fromStd(r.unit) },
             { QStringLiteral("value"), r.text } };
}

// The value text as a number; the typed value when the text is none.
double numberOf(const CJobResult& result)
{
    bool ok = false;
    const double value = result.text.toDouble(&ok);
    return ok ? value : result.toDouble();
}

} // namespace

// The id is digits only, so the first colon always ends it and two pairs cannot share a key: 1
// with "2:a" gives "1:2:a", 12 with "a" gives "12:a".
QString pendingKey(quint64 socketId, const QString& requestId)
{
    return QString::number(socketId) + QLatin1Char(':') + requestId;
}

QJsonObject buildBrowserJobFrame(const CJob& job, int result)
{
    QJsonObject frame;
    // Returns before the result code is put in, so a nameless job carries neither "resultCode" nor
    // "error".
    if (job.ecu.empty() && job.jobName.empty() && job.virtualName.empty()) {
        frame.insert(QStringLiteral("ecu"), QStringLiteral("unknown"));
        frame.insert(QStringLiteral("jobname"), QStringLiteral("unknown"));
        frame.insert(QStringLiteral("results"), QJsonArray());
        return frame;
    }
    putJobHead(frame, job);
    frame.insert(QStringLiteral("requestorId"), fromStd(job.requestorId));
    QJsonArray results;
    for (const CJobResult& r : job.results)
        results.append(resultObject(r));
    frame.insert(QStringLiteral("results"), results);
    putResultCode(frame, job, result);
    return frame;
}

QString formatResultValue(const CJob& job, const CJobResult& result)
{
    // Integers are cut, not rounded: "12.9" becomes "12". Reals are formatted from realValue, not
    // from the text.
    switch (result.format) {
    case CJobResult::FormatInteger:
    case CJobResult::FormatLong:
        // trunc keeps any magnitude in range, where a cast to an integer could overflow; adding
        // 0.0 turns the -0 of "-0.5" into 0.
        return QString::number(std::trunc(numberOf(result)) + 0.0, 'f', 0);
    case CJobResult::FormatReal:
        // The width and precision come from a description file: parsed, never a printf format.
        if (job.hasTelegram() && !result.numberFormat.empty()) {
            // A format that does not parse, or that yields no text for this value, falls through
            // to three decimals: 1.5 becomes "1.500".
            if (const auto format = NumberFormat::parse(result.numberFormat)) {
                const QString text = format->formatFixed(result.realValue);
                if (!text.isEmpty())
                    return text;
            }
        }
        return QString::number(result.realValue, 'f', 3);
    default:
        return result.text;
    }
}

QJsonObject buildPhoneJobFrame(CJob& job, int result, JobResultListProcessor& processor)
{
    QJsonObject frame;
    putJobHead(frame, job);
    frame.insert(QStringLiteral("t"), qint64(job.endTime));
    putResultCode(frame, job, result);
    // Writes units into the job, so it has to run before the rows are read. onJobFinished builds
    // the browser frame first, which therefore goes out without these units.
    processor.processJob(job);
    QJsonArray rows;
    // Counts numeric rows only: a number, a text and a number get series 0, none and 1.
    int series = 0;
    // A QMap runs in ascending key order, which fixes the order of the rows and so the series
    // numbers.
    const QMap<int, CJobResult> shown = processor.results();
    for (const CJobResult& r : shown) {
        QJsonObject row = resultObject(r);
        row.insert(QStringLiteral("value"), formatResultValue(job, r));
        if (isNumericResultType(r.format)) {
            row.insert(QStringLiteral("numeric"), true);
            row.insert(QStringLiteral("series"), series++);
            // The number before formatting: a numeric FormatInteger row with the text "12.9" shows
            // "12" but carries 12.9 here.
            row.insert(QStringLiteral("real"),
                       r.format == CJobResult::FormatReal ? r.realValue : numberOf(r));
        }
        rows.append(row);
    }
    frame.insert(QStringLiteral("rows"), rows);
    return frame;
}

QJsonObject buildRunJobOnceResult(const QString& requestId, const CJob& job, int result)
{
    QJsonObject frame{ { QStringLiteral("ack"), QStringLiteral("runJobOnceResult") } };
    putJobHead(frame, job);
    frame.insert(QStringLiteral("result"), result);
    // 0 gives "OK", 7 gives "ERROR_7".
    frame.insert(QStringLiteral("resultName"),
                 result == 0 ? QStringLiteral("OK") : QStringLiteral("ERROR_%1").arg(result));
    QJsonArray results;
    for (const CJobResult& r : job.results) {
        QJsonObject object = resultObject(r);
        object.insert(QStringLiteral("type"), fromStd(r.formatName));
        object.insert(QStringLiteral("typeInt"), r.format);
        results.append(object);
    }
    frame.insert(QStringLiteral("results"), results);
    frame.insert(QStringLiteral("resultCount"), int(results.size()));
    if (!requestId.isEmpty())
        frame.insert(QStringLiteral("requestId"), requestId);
    return frame;
}

} // namespace WsJobFrames
