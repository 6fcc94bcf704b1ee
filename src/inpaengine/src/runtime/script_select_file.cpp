/*
 * Turns INI-style text into a tree of groups in two passes. The first walks the lines, opens a
 * group at each header and hangs descriptions and entries on the group opened last. The second
 * links the groups by their names; it has to wait for the end of the text because a parent may be
 * written after its children. The groups sit behind unique_ptr, so the raw pointers in order,
 * children and root stay valid while the vector grows and when the whole object is moved.
 */
#include "inpaengine/src/runtime/script_select_file.h"

#include "inpaengine/src/runtime/inpa_ini_text.h"

#include <QStringList>

namespace Inpa {

ScriptSelectFile ScriptSelectFile::readFile(const QString& path, bool* ok)
{
    const std::optional<QString> text = readWindows1252File(path);
    if (ok)
        *ok = text.has_value();
    return parse(text.value_or(QString()));
}

ScriptSelectFile::Group* ScriptSelectFile::findByName(const QString& name) const
{
    for (const auto& group : groups) {
        if (group->name.compare(name, Qt::CaseInsensitive) == 0)
            return group.get();
    }
    return nullptr;
}

ScriptSelectFile ScriptSelectFile::parse(const QString& text)
{
    ScriptSelectFile file;
    Group* current = nullptr;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (isIniCommentLine(line))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QString name = iniHeaderName(line);
            // A header met again, in whatever case, reopens its group: entries add up, and a later
            // description replaces the earlier one.
            current = file.findByName(name);
            if (!current) {
                file.groups.push_back(std::make_unique<Group>());
                current = file.groups.back().get();
                current->name = name;
                file.order.push_back(current);
                if (!file.root && name.compare(QLatin1String("ROOT"), Qt::CaseInsensitive) == 0)
                    file.root = current;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (key.compare(QLatin1String("DESCRIPTION"), Qt::CaseInsensitive) == 0) {
            current->description = value.trimmed();
        } else if (key.compare(QLatin1String("ENTRY"), Qt::CaseInsensitive) == 0) {
            // Only the first comma splits, and one trailing comma goes: "ENTRY=abc,Engine, DME,"
            // gives script "abc" and text "Engine, DME".
            const qsizetype comma = value.indexOf(QLatin1Char(','));
            Entry entry;
            entry.script = value.left(comma < 0 ? value.size() : comma).trimmed();
            if (comma >= 0) {
                QString rest = value.mid(comma + 1);
                if (rest.endsWith(QLatin1Char(',')))
                    rest.chop(1);
                entry.text = rest.trimmed();
            }
            current->entries.append(entry);
        }
    }
    const bool createdRoot = !file.root;
    if (createdRoot) {
        file.groups.push_back(std::make_unique<Group>());
        file.root = file.groups.back().get();
        file.root->name = QStringLiteral("ROOT");
        file.order.insert(file.order.begin(), file.root);
    }
    file.linkTree(createdRoot);
    return file;
}

void ScriptSelectFile::linkTree(bool createdRoot)
{
    // A created ROOT is not one of the file's groups, so no name finds it here.
    const auto parentOf = [&](const Group* group) -> Group* {
        const QString& name = group->name;
        // Goes from the longest prefix to the shortest. Stopping below 1 rules out an empty prefix
        // for a name such as "_X", and keeps -1 from being passed as the start position, which Qt
        // takes as the last character, so the search would begin again.
        for (qsizetype cut = name.lastIndexOf(QLatin1Char('_')); cut >= 1;
             cut = name.lastIndexOf(QLatin1Char('_'), cut - 1)) {
            const QString prefix = name.left(cut);
            for (Group* candidate : order) {
                if (candidate == group || (createdRoot && candidate == root))
                    continue;
                if (candidate->name.compare(prefix, Qt::CaseInsensitive) == 0)
                    return candidate;
            }
        }
        return root;
    };
    // A parent is either the root, which is never linked below anything, or has a shorter name
    // than its child, so the links cannot form a loop.
    for (Group* group : order) {
        if (group != root)
            parentOf(group)->children.push_back(group);
    }
}

} // namespace Inpa
