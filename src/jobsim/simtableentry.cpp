/*
 * Turns rows of a description table into typed entries and works out which values a raw data type
 * can carry once scaled. The scaling cells go through parseTableNumber, whose fallbacks leave a
 * row without them at factor 1 and offset 0. rangeForDataType applies the same three numbers to
 * the raw limits, so its range is in the unit of the scaled value.
 */
#include "jobsim/simtableentry.h"

#include "jobsim/simprgtable.h"

#include <QHash>

#include <algorithm>
#include <utility>

SimTableEntry SimTableEntry::fromRow(const SimPrgTable& table, int row)
{
    const auto text = [&](const char* column) {
        return table.cell(row, QString::fromLatin1(column)).trimmed();
    };
    SimTableEntry entry;
    entry.resultName = text("RESULTNAME");
    entry.unit = text("EINHEIT");
    entry.info = text("INFO");
    entry.dataType = text("DATENTYP");
    entry.mul = parseTableNumber(text("MUL"), 1.0);
    entry.div = parseTableNumber(text("DIV"), 1.0);
    entry.add = parseTableNumber(text("ADD"), 0.0);
    const QString name = text("NAME");
    if (name != QLatin1String("-"))
        entry.textTable = name;
    return entry;
}

double parseTableNumber(const QString& cell, double fallback)
{
    QString text = cell.trimmed();
    if (text.isEmpty() || text == QLatin1String("-"))
        return fallback;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : fallback;
}

std::optional<SimValueRange> rangeForDataType(const QString& dataType, double mul, double div,
                                              double add)
{
    static const QHash<QString, std::pair<double, double>> raw{
        { QStringLiteral("unsigned char"), { 0, 255 } },
        { QStringLiteral("signed char"), { -128, 127 } },
        { QStringLiteral("char"), { -128, 127 } },
        { QStringLiteral("unsigned int"), { 0, 65535 } },
        { QStringLiteral("unsigned integer"), { 0, 65535 } },
        { QStringLiteral("signed int"), { -32768, 32767 } },
        { QStringLiteral("signed integer"), { -32768, 32767 } },
        { QStringLiteral("int"), { -32768, 32767 } },
        { QStringLiteral("integer"), { -32768, 32767 } },
        { QStringLiteral("unsigned long"), { 0, 4294967295.0 } },
        { QStringLiteral("signed long"), { -2147483648.0, 2147483647 } },
        { QStringLiteral("long"), { -2147483648.0, 2147483647 } },
    };
    QString type = dataType.trimmed().toLower();
    type.remove(QLatin1String("motorola"));
    type.remove(QLatin1String("intel"));
    // Cutting a word out of the middle leaves two spaces, which simplified() joins so that the
    // lookup still matches.
    const auto found = raw.constFind(type.simplified());
    if (found == raw.constEnd())
        return std::nullopt;
    const double divisor = div == 0 ? 1.0 : div;
    // An unsigned char with mul 0.5, div 1 and add -40 runs from -40 to 87.5.
    const double low = found->first * mul / divisor + add;
    const double high = found->second * mul / divisor + add;
    // A negative factor swaps the two ends: mul -1 turns 0..255 into 0..-255, ordered here as
    // -255..0.
    return SimValueRange{ std::min(low, high), std::max(low, high) };
}
