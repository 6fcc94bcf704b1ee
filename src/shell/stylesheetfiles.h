#pragma once

#include <QList>
#include <QString>

// The style sheets ("*.qss") of a themes folder, as the Themes menu offers them. Stateless.
namespace StyleSheetFiles {

struct Entry
{
    QString name; // the file name without ".qss"
    QString path;
};

// Files only, sorted by file name ignoring case; empty when the folder is missing.
QList<Entry> list(const QString& folder);

// The name as a menu entry shows it: an '&' stays a character, not a shortcut mark.
QString menuText(const QString& name);

// The whole file as UTF-8 text; false when it cannot be read, leaving text untouched.
bool read(const QString& path, QString* text);

} // namespace StyleSheetFiles
