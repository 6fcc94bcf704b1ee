#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Inpa {
class InpaInstance;
}

// One script of an INPA installation as the script search lists it.
struct ScriptFindEntry
{
    QString name; // complete base name in its case on disk
    QString path;
    QString description; // the first non-empty one a series list gives, whitespace-simplified
    QStringList series; // upper-case base names of the series lists naming it, each once

    bool operator==(const ScriptFindEntry&) const = default;
};

// Every .ipo of SGDAT sorted by name ignoring case, described by the series lists (.GER on a
// German installation, else .ENG) of CFGDAT and then SGDAT. Reads the folders afresh each time.
QList<ScriptFindEntry> buildScriptFindList(const Inpa::InpaInstance& installation);

// Every blank-separated word of filter occurs, case ignored, in the name, the description or a
// series name; a filter without words matches every entry.
bool scriptFindEntryMatches(const ScriptFindEntry& entry, const QString& filter);
