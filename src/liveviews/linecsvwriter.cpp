/*
 * Writes plot lines as a CSV table with one time column and one value column per line. Rows pair
 * vertices by index, not by time. The text goes through QSaveFile, so a failed export leaves an
 * existing file at the path untouched.
 */
#include "liveviews/linecsvwriter.h"

#include "liveviews/line.h"

#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

namespace {

qsizetype rowCount(const QList<const Line*>& lines, LineCsvWriter::Rows rows)
{
    // Relies on write having turned away an empty list.
    if (rows == LineCsvWriter::Rows::FirstLine)
        return qsizetype(lines.first()->vertices().size());
    size_t longest = 0;
    for (const Line* line : lines)
        longest = std::max(longest, line->vertices().size());
    return qsizetype(longest);
}

const LineVertex* timeSource(const QList<const Line*>& lines, size_t row)
{
    // The first line long enough supplies the row's time: for row 5 and lines of 4 and 9 vertices,
    // that is the second.
    for (const Line* line : lines) {
        if (line->vertices().size() > row)
            return &line->vertices()[row];
    }
    return nullptr;
}

} // namespace

bool LineCsvWriter::write(const QString& path, const QStringList& columns,
                          const QList<const Line*>& lines, Rows rows, QString* error)
{
    if (lines.isEmpty()) {
        if (error)
            *error = QStringLiteral("the plot has no lines");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out << "time_s";
    // value() yields an empty heading when there are fewer names than lines.
    for (qsizetype i = 0; i < lines.size(); ++i)
        out << ',' << columns.value(i);
    out << '\n';
    const qsizetype count = rowCount(lines, rows);
    for (qsizetype r = 0; r < count; ++r) {
        const size_t row = size_t(r);
        const LineVertex* time = timeSource(lines, row);
        // Six significant digits would collapse the times of fast samples after a quarter hour.
        if (time)
            out << QString::number(double(time->x), 'f', 3);
        for (const Line* line : lines) {
            // The comma is written even for a line that has ended, so later values stay in their
            // columns.
            out << ',';
            if (line->vertices().size() > row)
                out << line->vertices()[row].y;
        }
        out << '\n';
    }
    // Text still buffered in the stream must reach the file before commit puts it in place.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
