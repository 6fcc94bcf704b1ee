#pragma once

#include <QString>

#include <optional>

struct SimPrgTable;

// One row of an argument table as the table job families read it.
struct SimTableEntry
{
    QString resultName; // RESULTNAME
    QString unit; // EINHEIT
    QString info; // INFO
    QString dataType; // DATENTYP
    double mul = 1.0;
    double div = 1.0;
    double add = 0.0;
    QString textTable; // NAME; empty for "-"

    // Cells trimmed; missing columns and cells keep the defaults.
    static SimTableEntry fromRow(const SimPrgTable& table, int row);

    friend bool operator==(const SimTableEntry&, const SimTableEntry&) = default;
};

struct SimValueRange
{
    double min = 0;
    double max = 0;
};

// A number cell of a description table, decimal comma allowed; empty, "-" or unreadable cells
// give the default.
double parseTableNumber(const QString& cell, double fallback);
// The values a raw type can carry ("motorola"/"intel" ignored), scaled as raw * mul / div + add
// (a div of 0 counts as 1); empty for a type it does not know.
std::optional<SimValueRange> rangeForDataType(const QString& dataType, double mul, double div,
                                              double add);
