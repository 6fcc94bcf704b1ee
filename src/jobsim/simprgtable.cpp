/*
 * Parses the tab-separated text of a description table and looks cells up by row and column.
 * Lookups do not fail: an unknown column becomes index -1, which cell() answers with an empty
 * string.
 */
#include "jobsim/simprgtable.h"

int SimPrgTable::columnIndex(const QString& column) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString SimPrgTable::cell(int row, int column) const
{
    // Only a negative column is refused here; one that is too large is caught below against the
    // length of this row, not of the header.
    if (row < 0 || row >= rows.size() || column < 0)
        return {};
    const QStringList& cells = rows.at(row);
    return column < cells.size() ? cells.at(column) : QString();
}

QString SimPrgTable::cell(int row, const QString& column) const
{
    return cell(row, columnIndex(column));
}

SimPrgTable SimPrgTable::fromPrgText(const QString& name, const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Blank lines between rows stay as rows, so the row numbers still follow the text.
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    SimPrgTable table;
    if (lines.isEmpty())
        return table;
    table.name = name;
    table.columns = splitTableLine(lines.constFirst());
    table.rows.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i)
        table.rows.append(splitTableLine(lines.at(i)));
    return table;
}

QStringList splitTableLine(const QString& line)
{
    QStringList cells = line.split(QLatin1Char('\t'));
    for (QString& cell : cells) {
        // Without this the last column of a CRLF header "A, B" would keep its CR and columnIndex()
        // would not find "B".
        if (cell.endsWith(QLatin1Char('\r')))
            cell.chop(1);
    }
    return cells;
}
