#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace Inpa {

// A list the user picks the next INPA script from: named groups with a description, entries
// (a script and its text) and sub-groups, linked below a root group by their names
// (E46_MOTOR_DME below E46_MOTOR, else E46, else the root). Parsing never fails: malformed
// lines are skipped and every file has at least the root. Move-only; it owns its groups.
class ScriptSelectFile
{
public:
    struct Entry
    {
        QString script;
        QString text; // an entry with both empty is a separator

        bool operator==(const Entry&) const = default;
    };

    struct Group
    {
        QString name; // as first written
        QString description;
        QList<Entry> entries;
        std::vector<Group*> children; // file order; not owned
    };

    ScriptSelectFile(ScriptSelectFile&&) noexcept = default;
    ScriptSelectFile& operator=(ScriptSelectFile&&) noexcept = default;
    ScriptSelectFile(const ScriptSelectFile&) = delete;
    ScriptSelectFile& operator=(const ScriptSelectFile&) = delete;

    // Decoded as Windows-1252. A file that cannot be opened gives *ok false and the root alone.
    static ScriptSelectFile readFile(const QString& path, bool* ok = nullptr);
    static ScriptSelectFile parse(const QString& text);

    std::vector<std::unique_ptr<Group>> groups; // order of creation; a created ROOT last
    std::vector<Group*> order; // the same, with a created ROOT first
    Group* root = nullptr;

private:
    ScriptSelectFile() = default;
    Group* findByName(const QString& name) const;
    void linkTree(bool createdRoot);
};

} // namespace Inpa
