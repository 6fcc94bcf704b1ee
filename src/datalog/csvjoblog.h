#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class CJobResultPair;
class QDateTime;

// The cell, heading and file-name rules of a CSV job log. Stateless; any thread.
namespace CsvJobLog {

enum TimeFormat : int {
    ElapsedMs = 0,
    ElapsedTimeOfDay = 1,
    EndTimeOfDay = 2,
    SystemMs = 3,
};

// The folder joined to prefix, date and time: "<folder>/<prefix>yyyy-MM-dd-HHmmss", in native
// separators.
QString fileStem(const QString& folder, const QString& prefix, const QDateTime& localTime);
// Attempt 1 is "<stem>.csv", every later one "<stem>_<attempt>.csv".
QString candidateFileName(const QString& stem, int attempt);
QString infoFileName(const QString& csvFileName);

// "HH:mm:ss,zzz" with the decimal comma, else "HH:mm:ss.zzz".
QString timeOfDayFormat(QChar decimalSeparator);

// The column headings, unique by the shared heading rules; the label of a column without a
// heading text is its result name.
QStringList columnHeadings(const QList<CJobResultPair>& columns, bool withUnits);
QString headerRow(const QStringList& headings, QChar separator, bool withMarker);

// A number in C notation, as QString::toDouble reads it (surrounding white space allowed), or
// nothing. Without the locale machinery, which costs more than the rest of a row.
std::optional<double> cNumber(QStringView text);

// A value as the column's result format is written: reals with six significant digits, other
// numbers with their own digits; only the decimal point becomes the decimal separator. Binary
// values and texts that are no number stay as they are.
QString valueText(const QString& text, int format, QChar decimalSeparator);
// The text quoted when it holds the separator, a double quote, CR or LF.
QString cell(const QString& text, QChar separator);

// elapsed and endTime in ms; now is the row's build time in ms since the epoch.
QString timeText(int timeFormat, qint64 elapsed, qint64 endTime, qint64 now,
                 const QString& timeOfDayFormat);

} // namespace CsvJobLog
