/*
 * Cuts a table's tab-separated text into header names and rows of cells, and pairs one row with
 * the headers as a JSON object.
 */
#include "scripting/prgtablecells.h"

#include <algorithm>

PrgTableCells PrgTableCells::cut(const QString& text)
{
    PrgTableCells table;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return table;
    table.headers = lines.first().split(QLatin1Char('\t'));
    table.rows.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i)
        table.rows.append(lines.at(i).split(QLatin1Char('\t')));
    return table;
}

QJsonObject PrgTableCells::rowObject(const QStringList& cells) const
{
    QJsonObject object;
    // Rows may differ in length from the header: 3 headers and 2 cells give 2 entries.
    const qsizetype count = std::min(headers.size(), cells.size());
    for (qsizetype i = 0; i < count; ++i)
        object.insert(headers.at(i), cells.at(i));
    return object;
}
