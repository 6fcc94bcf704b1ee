#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Line;

// Writes the lines of a GPU plot as CSV: the header "time_s" and one column per line, rows
// pairing the lines' samples by position, not by time. Times in seconds with three decimals
// (milliseconds survive long runs); values as 32-bit floats in general notation. The file is
// replaced whole or not at all.
class LineCsvWriter
{
public:
    enum class Rows {
        // As many rows as the first line has samples; the time is the first line's.
        FirstLine,
        // As many rows as the longest line; the time is that of the first line reaching the row.
        Longest,
    };

    // Lines and column names pair up by index. False, writing nothing, without lines or when the
    // file cannot be written; the reason goes to `error`.
    static bool write(const QString& path, const QStringList& columns,
                      const QList<const Line*>& lines, Rows rows, QString* error = nullptr);
};
