#pragma once

#include <qcustomplot.h>

// Bottom axis labels of the live plots: elapsed milliseconds as m:ss, m:ss.zzz or h:mm:ss.
class CustomTimeScaleDraw : public QCPAxisTicker
{
public:
    static QString label(double value);

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
};
