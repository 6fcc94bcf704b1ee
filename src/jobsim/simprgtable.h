#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A table of an ECU description file as the simulation reads it. The empty table (no name, no
// columns, no rows) stands for one that does not exist. Rows may be shorter or longer than the
// header: the file's text is taken without repair.
struct SimPrgTable
{
    QString name; // as the description file writes it
    QStringList columns;
    QList<QStringList> rows;

    // The first column equal to the name ignoring case; -1 when none is.
    int columnIndex(const QString& column) const;
    // "" outside the table or past the end of a short row.
    QString cell(int row, int column) const;
    QString cell(int row, const QString& column) const;

    // From the text of a PRGTable: header line, then one row per line; trailing blank lines
    // dropped. A text without a line gives the empty table, name included.
    static SimPrgTable fromPrgText(const QString& name, const QString& text);

    friend bool operator==(const SimPrgTable&, const SimPrgTable&) = default;
};

// One line cut at every TAB, empty cells kept, one trailing CR removed from each cell.
QStringList splitTableLine(const QString& line);
