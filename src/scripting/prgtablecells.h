#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The cells of an ECU description table's text (PRGTable::text): the header line's names and
// one list of cells per further line. Every JSON view of a table cuts it this one way, so
// scripts, tools and the AI chat see the same rows. Value type; any thread.
struct PrgTableCells
{
    QStringList headers;
    QList<QStringList> rows;

    // Lines split at LF with empty lines dropped; cells split at TAB with empty cells kept.
    static PrgTableCells cut(const QString& text);

    // Header name to cell text for each position both the header and the row reach; a name
    // that two columns share holds the later column's cell.
    QJsonObject rowObject(const QStringList& cells) const;
    // The first column of exactly that name, or -1.
    qsizetype column(const QString& header) const { return headers.indexOf(header); }
};
