#pragma once

#include <QString>
#include <QStringList>

// What a group file name tells of its modules: "D_00" and two hex digits is an address group,
// other "D_" groups belong to KWP and older modules, "G_" groups to UDS modules.
enum class GroupNameKind { Address = 0, Kwp = 1, Uds = 2, Other = 3 };

// Trimmed and upper-cased first; the address form wins over the plain "D_" one.
GroupNameKind classifyGroupName(const QString& name);
// The entries of that kind, unchanged and in order.
QStringList groupsOfKind(const QStringList& names, GroupNameKind kind);
// "0x1a" gives "D_001A"; empty for an unusable address.
QString addressGroupName(const QString& address);
// "d_0012" gives "12"; empty for a name that is not an address group.
QString addressOfGroup(const QString& name);
// Trimmed, upper-cased, the first of duplicates kept, sorted by character codes.
QStringList normalizeNames(const QStringList& names);
// Whether the list, of upper-case names, holds the name trimmed and upper-cased.
bool containsName(const QStringList& names, const QString& name);
// The group names of the "*.grp" files in a folder (any case), upper-cased without the
// extension, sorted and without duplicates; empty for an empty path or a missing folder.
QStringList listGroupFiles(const QString& folder);
