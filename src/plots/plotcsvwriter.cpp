/*
 * Formats the points of a curve as text rows, gathers the whole table in memory and passes it to
 * WholeFile::write as UTF-8 in one piece. write goes through the points in order and calls
 * timeText and valueText, which both format with a point first and let withDecimalPoint swap it.
 */
#include "plots/plotcsvwriter.h"

#include "platform/wholefile.h"
#include "plots/customqwtcurvedata.h"

#include <QByteArray>

namespace {
QString withDecimalPoint(QString text, QChar decimalPoint)
{
    if (decimalPoint != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}
} // namespace

QString PlotCsvWriter::timeText(double x, QChar decimalPoint)
{
    // Fractions of a millisecond are cut off. 3725000 gives 1 hour, 62 minutes and 5 seconds;
    // taking the hour's 60 minutes off below makes it 01:02:05.
    const int ms = static_cast<int>(x);
    const int hours = ms / 3600000;
    const int minutes = ms / 60000;
    const int seconds = ms / 1000 - minutes * 60;
    if (hours != 0)
        return QString::asprintf("%02d:%02d:%02d", hours, minutes - hours * 60, seconds);
    return withDecimalPoint(QString::asprintf("00:%02d:%02d.%03d", minutes, seconds, ms % 1000),
                            decimalPoint);
}

QString PlotCsvWriter::valueText(double y, QChar decimalPoint)
{
    return withDecimalPoint(QString::number(y, 'g', 6), decimalPoint);
}

bool PlotCsvWriter::write(const QString& path, const QString& resultName,
                          const CustomQwtCurveData& data, QChar decimalPoint, QString* error)
{
    QString text = QStringLiteral("Time;") + resultName + QLatin1Char('\n');
    // Room for 24 characters per point saves repeated growing; longer rows still fit, as the text
    // grows when needed.
    text.reserve(text.size() + static_cast<qsizetype>(data.size()) * 24);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Raw: a curve laid into another axis group's range is still written in its own units.
        const QPointF point = data.rawSample(i);
        text += timeText(point.x(), decimalPoint);
        text += QLatin1Char(';');
        text += valueText(point.y(), decimalPoint);
        text += QLatin1Char('\n');
    }
    return WholeFile::write(path, text.toUtf8(), error);
}
