/*
 * Sorts group file names into kinds by their prefix, converts between address groups and plain
 * addresses, and lists the groups found in a folder. Names are compared in upper case throughout,
 * so lists are normalised first and then searched with exact matching. The address test is shared
 * by the classification and the conversion back to an address, which keeps the two in agreement.
 */
#include "modulescan/groupnames.h"

#include "modulescan/moduleinfo.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace {

bool isUpperHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// "^D_00[0-9A-F]{2}$" checked by hand: no shared pattern object, so any thread may call it.
bool isAddressGroup(const QString& upper)
{
    // The size test comes first and makes indexes 4 and 5 valid. "D_001A" passes; "D_00123" has
    // seven characters and does not.
    return upper.size() == 6 && upper.startsWith(QLatin1String("D_00")) && isUpperHexDigit(upper[4])
        && isUpperHexDigit(upper[5]);
}

// Compares with case, so callers pass names already in upper case; "d_0012" and "D_0012" would
// both stay.
QStringList sortedUnique(const QStringList& names)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            result.append(name);
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

GroupNameKind classifyGroupName(const QString& name)
{
    const QString upper = name.trimmed().toUpper();
    // Must come before the "D_" test, which address groups would pass as well and end up as Kwp.
    if (isAddressGroup(upper))
        return GroupNameKind::Address;
    if (upper.startsWith(QLatin1String("G_")))
        return GroupNameKind::Uds;
    if (upper.startsWith(QLatin1String("D_")))
        return GroupNameKind::Kwp;
    return GroupNameKind::Other;
}

QStringList groupsOfKind(const QStringList& names, GroupNameKind kind)
{
    QStringList result;
    std::copy_if(names.cbegin(), names.cend(), std::back_inserter(result),
                 [kind](const QString& name) { return classifyGroupName(name) == kind; });
    return result;
}

QString addressGroupName(const QString& address)
{
    const QString normalized = normalizeAddress(address);
    return normalized.isEmpty() ? QString() : QLatin1String("D_00") + normalized;
}

QString addressOfGroup(const QString& name)
{
    const QString upper = name.trimmed().toUpper();
    return isAddressGroup(upper) ? upper.right(2) : QString();
}

// A blank entry is not dropped: it becomes an empty string, and several of them become one.
QStringList normalizeNames(const QStringList& names)
{
    QStringList upper;
    upper.reserve(names.size());
    for (const QString& name : names)
        upper.append(name.trimmed().toUpper());
    return sortedUnique(upper);
}

bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name.trimmed().toUpper());
}

QStringList listGroupFiles(const QString& folder)
{
    // QDir takes an empty path as the current directory, so without this test its files would be
    // listed.
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // Name filters match without regard to case unless QDir::CaseSensitive is given.
    const QStringList files = dir.entryList({ QStringLiteral("*.grp") }, QDir::Files);
    QStringList names;
    names.reserve(files.size());
    // Cuts the four characters of ".grp" in whatever case. Where the file system tells case apart,
    // "d_0012.grp" and "D_0012.GRP" both give "D_0012" and are merged below.
    for (const QString& file : files)
        names.append(file.left(file.size() - 4).toUpper());
    return sortedUnique(names);
}
