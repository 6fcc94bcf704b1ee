/*
 * Turns tab-separated table text into entries with normalised addresses, and picks a group for an
 * address from them. parse finds its columns by header name, so their order in the table is free,
 * and a missing one other than the address leaves its field empty. groupForAddress relies on the
 * normalised addresses and upper-case groups that parse makes, since it compares both exactly.
 */
#include "modulescan/assignmenttablereader.h"

#include "modulescan/moduleinfo.h"

#include <QHash>
#include <QStringList>

namespace {

// In order of preference: parse takes the first of these names that the header contains.
constexpr const char* kAddressColumns[] = { "ADR_VAR_DIAG", "ADR_INDEX", "ADR" };

qsizetype columnOf(const QStringList& header, const char* name)
{
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header.at(i).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A missing column (-1) or a row too short for it gives an empty text instead of an index out of
// range.
QString cell(const QStringList& cells, qsizetype column)
{
    return column >= 0 && column < cells.size() ? cells.at(column).trimmed() : QString();
}

} // namespace

namespace AssignmentTableReader {

QList<AssignmentEntry> parse(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return {};
    const QStringList header = lines.first().split(QLatin1Char('\t'));

    // The preferred name decides wherever it stands, not the leftmost address-like column.
    qsizetype addressColumn = -1;
    for (const char* name : kAddressColumns) {
        addressColumn = columnOf(header, name);
        if (addressColumn >= 0)
            break;
    }
    if (addressColumn < 0)
        return {};
    const qsizetype sgbdColumn = columnOf(header, "SGBD");
    const qsizetype groupColumn = columnOf(header, "GRUPPE");
    const qsizetype seriesColumn = columnOf(header, "BAUREIHE");
    const qsizetype ecuColumn = columnOf(header, "STEUERGERAET");

    QList<AssignmentEntry> entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('\t'));
        if (cells.size() <= addressColumn)
            continue;
        // Address cells may carry a suffix ("1203"); only the first two characters name it.
        const QString address = normalizeAddress(cells.at(addressColumn).trimmed().left(2));
        if (address.isEmpty())
            continue;
        entries.append({ address, cell(cells, sgbdColumn), cell(cells, groupColumn).toUpper(),
                         cell(cells, seriesColumn), cell(cells, ecuColumn) });
    }
    return entries;
}

QString groupForAddress(const QList<AssignmentEntry>& entries, const QString& address)
{
    const QString wanted = normalizeAddress(address);
    if (wanted.isEmpty())
        return {};
    QHash<QString, int> counts;
    QString answer;
    // The answer changes only on a strictly higher count. For groups A, B, B, A it goes from A to
    // B at B's second row and stays there, as A's second row only ties.
    for (const AssignmentEntry& entry : entries) {
        if (entry.address != wanted || entry.group.isEmpty())
            continue;
        const int count = ++counts[entry.group];
        if (answer.isEmpty() || count > counts.value(answer))
            answer = entry.group;
    }
    return answer;
}

} // namespace AssignmentTableReader
