/*
 * Formats the parts of a CSV job log: file names, the header row, value cells and the time cell. A
 * value passes through valueText, which settles digits and decimal separator, and can then go
 * through cell, which quotes it if the field separator requires that; headerRow uses cell for its
 * headings too. cNumber decides what counts as a number, so that texts which merely look similar
 * are left untouched.
 */
#include "datalog/csvjoblog.h"

#include "jobs/cjobresult.h"
#include "jobs/resultlabels.h"
#include "plots/cjobresultpair.h"

#include <QDateTime>
#include <QDir>
#include <QTime>

#include <charconv>

namespace CsvJobLog {

namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
constexpr qsizetype kMaxShortNumber = 64;

QString withDecimalSeparator(QString text, QChar decimalSeparator)
{
    // Replaces every point, so callers pass only texts that are known to be numbers.
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

} // namespace

QString fileStem(const QString& folder, const QString& prefix, const QDateTime& localTime)
{
    // The time carries no colons, which Windows does not allow in file names: 07:08:09 becomes
    // 070809.
    const QString name = prefix + localTime.toString(QStringLiteral("yyyy-MM-dd"))
        + QLatin1Char('-') + localTime.toString(QStringLiteral("HHmmss"));
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString candidateFileName(const QString& stem, int attempt)
{
    // Zero and negative attempts count as the first.
    if (attempt <= 1)
        return stem + QLatin1String(".csv");
    return QStringLiteral("%1_%2.csv").arg(stem).arg(attempt);
}

QString infoFileName(const QString& csvFileName)
{
    return csvFileName + QLatin1String(".info");
}

QString timeOfDayFormat(QChar decimalSeparator)
{
    return decimalSeparator == QLatin1Char(',') ? QStringLiteral("HH:mm:ss,zzz")
                                                : QStringLiteral("HH:mm:ss.zzz");
}

QStringList columnHeadings(const QList<CJobResultPair>& columns, bool withUnits)
{
    QList<LabelledColumn> records;
    records.reserve(columns.size());
    for (const CJobResultPair& pair : columns) {
        LabelledColumn record;
        record.source = QString::fromStdString(pair.ecu);
        record.resultName = QString::fromStdString(pair.resultName);
        record.label = pair.displayName.empty() ? record.resultName
                                                : QString::fromStdString(pair.displayName);
        record.unit = QString::fromStdString(pair.result.unit);
        records.append(record);
    }
    return makeUniqueColumnHeadings(records, withUnits);
}

QString headerRow(const QStringList& headings, QChar separator, bool withMarker)
{
    QString row = QStringLiteral("time");
    // The separator goes before each heading, so the row does not end in one.
    for (const QString& heading : headings)
        row += separator + cell(heading, separator);
    if (withMarker)
        row += separator + QLatin1String("MARKER");
    return row;
}

std::optional<double> cNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() > kMaxShortNumber) {
        bool ok = false;
        const double value = trimmed.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    if (trimmed.isEmpty())
        return std::nullopt;
    char bytes[kMaxShortNumber] = {};
    qsizetype length = 0;
    for (const QChar c : trimmed) {
        // A character outside ASCII cannot belong to a C number, and the narrowing below would
        // mangle it.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        bytes[length++] = char(c.unicode());
    }
    const char* begin = bytes;
    const char* end = bytes + length;
    // from_chars takes no plus sign, toDouble does; a second sign stays an error.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be used up: "12km" stops at the k and is no number. A value out of range
    // is none either.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

QString valueText(const QString& text, int format, QChar decimalSeparator)
{
    // Tested first, because binary digits such as 1234567 would otherwise be read as a real and
    // come out as 1.23457e+06.
    if (format == CJobResult::FormatBinary)
        return text;
    // Integers and numeric texts keep every digit: a mileage or part number must not turn
    // into an exponent. Only a number's decimal point changes.
    if (format >= CJobResult::FormatChar && format <= CJobResult::FormatText) {
        // The cheap tests run before the parse. With a decimal comma "1.5" becomes "1,5", while
        // "1.2.3" is no number and stays.
        if (decimalSeparator == QLatin1Char('.') || !text.contains(QLatin1Char('.'))
            || !cNumber(text))
            return text;
        return withDecimalSeparator(text, decimalSeparator);
    }
    // Every other format is treated as a real: 1234.5678 becomes 1234.57, or 1234,57 with a
    // decimal comma.
    const std::optional<double> value = cNumber(text);
    if (!value)
        return text;
    return withDecimalSeparator(QString::number(*value, 'g', 6), decimalSeparator);
}

QString cell(const QString& text, QChar separator)
{
    // With a comma as field separator the decimal comma counts too, so 1,5 is quoted.
    for (const QChar c : text) {
        if (c == separator || c == QLatin1Char('"') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n'))
            return quoteCsvField(text, QString(separator));
    }
    return text;
}

QString timeText(int timeFormat, qint64 elapsed, qint64 endTime, qint64 now,
                 const QString& timeOfDayFormat)
{
    switch (timeFormat) {
    case ElapsedTimeOfDay:
        // The remainder wraps after a day and keeps the value within QTime's range: 25 h are
        // 90,000,000 ms, leave 3,600,000 and show as 01:00.
        return QTime::fromMSecsSinceStartOfDay(int(elapsed % kMsPerDay)).toString(timeOfDayFormat);
    case EndTimeOfDay:
        // Shown in the local time zone.
        return QDateTime::fromMSecsSinceEpoch(endTime).time().toString(timeOfDayFormat);
    case SystemMs:
        return QString::number(now);
    // ElapsedMs and any unknown format give the plain elapsed milliseconds.
    default:
        return QString::number(elapsed);
    }
}

} // namespace CsvJobLog
