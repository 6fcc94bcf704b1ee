#pragma once

#include <QList>
#include <QString>

// One row of an assignment table: which SGBD and group file serve a diagnostic address.
struct AssignmentEntry
{
    QString address; // two upper-case hex digits, never empty
    QString sgbd; // trimmed
    QString group; // trimmed, upper-cased
    QString series; // trimmed
    QString ecu; // trimmed

    bool operator==(const AssignmentEntry&) const = default;
};

// Reads the address assignment tables of the EDIABAS installation. Pure functions, any thread.
namespace AssignmentTableReader {

// The text as the description-file table reader gives it: a header line, then one line per row,
// cells split by tabs. Rows without a usable address are skipped; no address column gives none.
QList<AssignmentEntry> parse(const QString& text);

// The group the table names most often for the address (the earlier one on a tie); empty when
// no row of the address has a group.
QString groupForAddress(const QList<AssignmentEntry>& entries, const QString& address);

} // namespace AssignmentTableReader
