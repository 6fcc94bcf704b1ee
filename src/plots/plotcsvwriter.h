#pragma once

#include <QChar>
#include <QString>

class CustomQwtCurveData;

// Writes one plot curve as CSV: the header "Time;<result>", then one "time;value" row per point,
// x being milliseconds since the plot's start. Times read "HH:MM:SS" from one hour on, else
// "00:MM:SS.mmm"; values keep 6 significant digits. The decimal point is the caller's locale's,
// the field separator stays ";". The file is replaced whole or not at all. Any thread.
class PlotCsvWriter
{
public:
    static QString timeText(double x, QChar decimalPoint);
    static QString valueText(double y, QChar decimalPoint);

    // False, leaving any old file whole, when it cannot be written; the reason goes to `error`.
    static bool write(const QString& path, const QString& resultName,
                      const CustomQwtCurveData& data, QChar decimalPoint, QString* error = nullptr);
};
