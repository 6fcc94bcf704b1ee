/*
 * Builds the list for the script search from an installation's folders and tests its entries
 * against a typed filter. buildScriptFindList() first makes one entry for each .ipo file, with an
 * index by upper-case name, and then addSeriesList() adds descriptions and series names to those
 * entries. A script that a list names but that has no file gets no entry.
 */
#include "inpa/scriptfindentry.h"

#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/script_select_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Files of folder whose suffix equals suffix ignoring case, by name ignoring case. A folder
// that is missing (an empty path included) has none.
QList<QFileInfo> filesWithSuffix(const QString& folder, QLatin1StringView suffix)
{
    QList<QFileInfo> files;
    // QDir takes an empty path for the current directory, whose files would then be listed.
    if (folder.isEmpty())
        return files;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (info.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
            files.append(info);
    }
    return files;
}

void addSeriesList(const QFileInfo& file, const QHash<QString, qsizetype>& byName,
                   QList<ScriptFindEntry>& entries)
{
    bool ok = false;
    const Inpa::ScriptSelectFile list = Inpa::ScriptSelectFile::readFile(file.filePath(), &ok);
    // A list that cannot be read is skipped and leaves the entries as they are.
    if (!ok)
        return;
    const QString series = file.completeBaseName().toUpper();
    for (const Inpa::ScriptSelectFile::Group* group : list.order) {
        for (const Inpa::ScriptSelectFile::Entry& select : group->entries) {
            if (select.script.isEmpty() && select.text.isEmpty())
                continue;
            // Trimmed and upper-cased to match the form of the index keys.
            const auto found = byName.constFind(select.script.trimmed().toUpper());
            if (found == byName.constEnd())
                continue;
            // The reference holds because nothing is appended to entries in this function.
            ScriptFindEntry& entry = entries[*found];
            // A list whose text is only blanks leaves the description for a later list.
            if (entry.description.isEmpty())
                entry.description = select.text.simplified();
            if (!entry.series.contains(series))
                entry.series.append(series);
        }
    }
}

} // namespace

QList<ScriptFindEntry> buildScriptFindList(const Inpa::InpaInstance& installation)
{
    QList<ScriptFindEntry> entries;
    QHash<QString, qsizetype> byName;
    for (const QFileInfo& file : filesWithSuffix(installation.sgdatDir, QLatin1StringView("ipo"))) {
        // The size before the append is the index of the new entry, so this line must come first.
        byName.insert(file.completeBaseName().toUpper(), entries.size());
        entries.append({ file.completeBaseName(), file.filePath(), QString(), QStringList() });
    }

    const QLatin1StringView seriesSuffix(installation.isGerman() ? "GER" : "ENG");
    // The order decides which description wins, since addSeriesList() keeps the first one that is
    // not empty.
    for (const QString& folder : { installation.cfgdatDir, installation.sgdatDir }) {
        for (const QFileInfo& file : filesWithSuffix(folder, seriesSuffix))
            addSeriesList(file, byName, entries);
    }
    return entries;
}

bool scriptFindEntryMatches(const ScriptFindEntry& entry, const QString& filter)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The blanks between the fields keep a word, which has none itself, from matching across two
    // of them.
    const QString haystack = entry.name + QLatin1Char(' ') + entry.description + QLatin1Char(' ')
        + entry.series.join(QLatin1Char(' '));
    const QStringList words = filter.split(blanks, Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (!haystack.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}
