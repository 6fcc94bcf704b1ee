/*
 * Formats a tick's milliseconds as text; the hours form drops the milliseconds, and the other two
 * pad the minutes to two places with a space: 3725250 gives 1:02:05, 65250 gives 1:05.250 and
 * 65000 gives 1:05, the last two after one space.
 */
#include "plots/ui/customtimescaledraw.h"

QString CustomTimeScaleDraw::label(double value)
{
    // Truncating signed division throughout: a negative time gives negative components.
    const qint64 t = static_cast<qint64>(value);
    const qint64 s = t / 1000;
    const qint64 ms = t - 1000 * s;
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    if (h != 0)
        return QString::asprintf("%lld:%02lld:%02lld", h, m - 60 * h, s - 60 * m);
    if (ms != 0)
        return QString::asprintf("%2lld:%02lld.%03lld", m, s - 60 * m, ms);
    return QString::asprintf("%2lld:%02lld", m, s - 60 * m);
}

QString CustomTimeScaleDraw::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                          int precision)
{
    Q_UNUSED(locale);
    Q_UNUSED(formatChar);
    Q_UNUSED(precision);
    return label(tick);
}
