/*
 * Turns plain numbers into two display texts: a duration, and a row count with an estimated
 * storage size.
 */
#include "jobdb/joblisttexts.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <limits>

QString formatDuration(qint64 milliseconds)
{
    milliseconds = std::max<qint64>(milliseconds, 0);
    if (milliseconds < 1000)
        return QStringLiteral("%1ms").arg(milliseconds);
    // Whole seconds only, the rest is cut: 1999 gives "1s". 3661000 gives 3661 s, so h = 1, m = 61
    // / 60 = 1 and sec = 1. Hours are the largest unit and do not roll over into days.
    const qint64 s = milliseconds / 1000;
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 sec = s % 60;
    if (h > 0)
        return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(sec);
    if (m > 0)
        return QStringLiteral("%1m %2s").arg(m).arg(sec);
    return QStringLiteral("%1s").arg(sec);
}

QString formatRowCount(qint64 rows, int bytesPerRow)
{
    if (rows <= 0)
        return {};
    const QLocale locale;
    const QString count = locale.toString(rows)
        + (rows == 1 ? QCoreApplication::translate("JobListTexts", " row")
                     : QCoreApplication::translate("JobListTexts", " rows"));
    if (bytesPerRow < 0)
        return count;
    // Example: 100 rows of 2000 bytes give (2000 + 40) * 1.4 = 2856 per row and 285600 in total,
    // shown as about 278.91 KiB.
    double perRow = double(bytesPerRow) + 40.0; // the row's other columns and index entries
    if (bytesPerRow > 1000)
        perRow *= 1.4;
    const double total = double(rows) * perRow;
    // Truncated as the estimate is defined; clamped so an absurd count cannot overflow.
    const qint64 estimate = total >= 9.0e18 ? std::numeric_limits<qint64>::max() : qint64(total);
    if (estimate < 1)
        return count;
    return count + QStringLiteral(" / ~")
        + locale.formattedDataSize(estimate, 2, QLocale::DataSizeIecFormat);
}
