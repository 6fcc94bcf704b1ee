/*
 * Turns a time in seconds into clock text by integer division of whole milliseconds.
 */
#include "liveviews/unifiedtimescaledraw.h"

QString UnifiedTimeScaleDraw::label(double seconds) const
{
    const qint64 ms = qint64(seconds * 1000.0);
    const qint64 s = ms / 1000;
    const qint64 h = s / 3600;
    const QLatin1Char zero('0');
    // 3725 s gives h = 1, minutes 62 - 60 = 2 and seconds 5, so "1:02:05".
    if (h != 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(s / 60 - h * 60, 2, 10, zero)
            .arg(s % 60, 2, 10, zero);
    if (ms % 1000 != 0)
        return QStringLiteral("%1:%2.%3")
            .arg(s / 60, 2, 10, zero)
            .arg(s % 60, 2, 10, zero)
            .arg(ms % 1000, 3, 10, zero);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, zero).arg(s % 60, 2, 10, zero);
}
