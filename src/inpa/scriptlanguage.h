#pragma once

#include <QHash>
#include <QString>

// The engine window's per-script English switch; the screen translation only reads it.
struct ScriptLanguage
{
    // Upper-case base name of the IPO file (no last suffix) to "show in English".
    QHash<QString, bool> english;

    bool isEnglish(const QString& scriptKey) const { return english.value(scriptKey, false); }
};
