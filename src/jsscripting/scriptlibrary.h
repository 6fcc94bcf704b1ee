#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The script library on disk: under its root one folder per ECU and the shared folder
// "_global", each holding NAME.js files of UTF-8 text. A script's id is its folder name (as on
// disk), "/" and its file name; every caller addresses scripts by id. Free functions without
// state: every call reads the disk anew. Failures are a false result with the message in the
// optional error out-parameter; nothing is logged or shown here. GUI thread.

// One script. Plain value.
struct ScriptEntry
{
    QString id;
    QString name; // the file name less its extension
    QString ecu; // the folder name in upper case; empty for a shared script
    QString path;
    QString description; // the first-line comment; empty when none or unreadable
    QString source; // filled only by loadScriptEntry
};

// The file path of a valid id (the file need not exist); empty for an invalid id. Valid ids
// have two parts, a shared or ECU folder and a file name that saving under its own name would
// write, so no id reaches outside its folder.
QString resolveScriptPath(const QString& root, const QString& id);
// Fills the entry as far as the file allows; readable (may be null) tells whether it could be
// read.
ScriptEntry readScriptFile(const QString& root, const QString& folder, const QString& fileName,
                           bool withSource, bool* readable = nullptr);
// True when the id resolves to a file that could be read; the entry then has every field.
bool loadScriptEntry(const QString& root, const QString& id, ScriptEntry* entry = nullptr);
// Whether saving this name for this ECU text (blank: shared) would find an existing file.
bool scriptExists(const QString& root, const QString& ecuText, const QString& name);
// Writes the source (CR LF made LF) as NAME.js into the ECU's folder, which is created when
// missing; an ECU folder already on disk in another letter case is used as it is.
bool saveScript(const QString& root, const QString& ecuText, const QString& name,
                const QString& source, QString* id = nullptr, QString* error = nullptr,
                bool overwrite = false);
// Renames within the script's folder; a change of letter case only works on every file system.
bool renameScript(const QString& root, const QString& id, const QString& newName,
                  QString* newId = nullptr, QString* error = nullptr);
// Removes the script, and its folder once that is empty.
bool deleteScript(const QString& root, const QString& id, QString* error = nullptr);

// The scripts of the ECU (text normalised), then the shared scripts, each by scriptEntryLess.
// An empty or invalid ECU text gives the shared scripts alone. Listings leave out files whose
// id would not resolve, so every listed script can be loaded.
QList<ScriptEntry> listScriptEntries(const QString& root, const QString& ecuText);
// Every ECU's scripts by ECU (any case), then by scriptEntryLess; then the shared scripts.
QList<ScriptEntry> listAllScriptEntries(const QString& root);
// The upper-case names of the ECU folders that hold a script, sorted.
QStringList listScriptEcus(const QString& root);
// By name without regard to case, then by id.
bool scriptEntryLess(const ScriptEntry& a, const ScriptEntry& b);
