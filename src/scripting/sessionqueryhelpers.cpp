/*
 * Converts session times between epoch, text and QDateTime, and sorts out result names the queries
 * do not offer. parseSessionTime tries its readings in a fixed order (epoch number, date with
 * time, bare date, time of day on baseDate) and the first that fits wins. Text that fits none
 * gives an invalid QDateTime, so callers have to test isValid().
 */
#include "scripting/sessionqueryhelpers.h"

#include "datalog/jobresultlistprocessor.h"

#include <QTime>

namespace {

// Below this a number is more likely a date written without separators than an instant.
constexpr qint64 kSmallestEpochMs = 100000000000LL;

} // namespace

QString formatTimestampMs(qint64 epochMs)
{
    if (epochMs <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool isTechnicalResultName(const QString& name)
{
    if (name.startsWith(QLatin1String("_TEL_")) || name.endsWith(QLatin1String("_EINH"))
        || name.endsWith(QLatin1String("_INFO")) || name == QLatin1String("JOB_MESSAGE"))
        return true;
    return isHiddenResult(name);
}

QDateTime parseSessionTime(const QString& text, const QDate& baseDate, bool* dateOnly)
{
    // Cleared before any return, so the caller's flag holds no old value when the text is empty or
    // carries a time.
    if (dateOnly)
        *dateOnly = false;
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};

    bool isNumber = false;
    const qint64 epochMs = t.toLongLong(&isNumber);
    // "20240501" stays below the bound, falls through and, having no dashes, ends as invalid.
    if (isNumber && epochMs > kSmallestEpochMs)
        return QDateTime::fromMSecsSinceEpoch(epochMs);

    // Callers paste ISO texts; the car's clock and the logs are local, so "Z" changes nothing.
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    if (t.endsWith(QLatin1Char('Z')))
        t.chop(1);

    // fromString needs the whole text to fit: "2024-05-01T08:30Z", by now "2024-05-01 08:30",
    // fails the first two formats and fits the third.
    for (const char* format :
         { "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm" }) {
        const QDateTime dateTime = QDateTime::fromString(t, QLatin1String(format));
        if (dateTime.isValid())
            return dateTime;
    }
    const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid()) {
        if (dateOnly)
            *dateOnly = true;
        return QDateTime(date, QTime(0, 0));
    }
    if (!baseDate.isValid())
        return {};
    for (const char* format : { "HH:mm:ss.zzz", "HH:mm:ss", "HH:mm" }) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid())
            return QDateTime(baseDate, time);
    }
    return {};
}
