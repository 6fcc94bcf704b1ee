#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace Inpa {

class INpaHostImports;

// One INPA installation on disk: the root with CFGDAT (configuration, start scripts, INPA.INI)
// and SGDAT (compiled scripts and script-select lists), the INPA.INI values the engine window
// shows, the F-keys of the start screen and the scripts by name. Every file and folder name is
// matched ignoring case, since installations copied from Windows keep whatever case they had.
class InpaInstance
{
public:
    struct FKeyEntry
    {
        int key = 0;
        QString value;
        QString label; // the value when F<n>_TEXT is empty

        bool operator==(const FKeyEntry&) const = default;
    };

    // Empty when the folder holds no installation, neither itself nor one level down. Every
    // later gap (no INPA.INI, unreadable files, missing keys) only leaves fields empty.
    static std::unique_ptr<InpaInstance> load(const QString& folder);

    // Path in SGDAT of a script named as scripts name it ("C:\...\e36ds2.IPO", "e36ds2");
    // empty when not indexed.
    QString findScript(const QString& name) const;
    // The file's path in CFGDAT, else in SGDAT, else empty.
    QString findDataFile(const QString& name) const;
    bool isGerman() const;
    // STARTGER.IPO or STARTUS.IPO by the language, in CFGDAT, else in SGDAT; empty when missing.
    QString startScriptPath() const;
    // One line for the setup panel: "INPA 5.0.2 (12.03.2010), German, 16 series, 400 scripts".
    QString summaryText() const;

    QString root;
    QString cfgdatDir;
    QString sgdatDir;
    QString title;
    QString version;
    QString date;
    QString variant;
    QString language;
    QString versionText;
    QString scriptSelectMode = QStringLiteral("LIST");
    QList<FKeyEntry> fkeys; // ascending by key
    QHash<QString, QString> scripts; // upper-case base name -> path in SGDAT

private:
    InpaInstance() = default;
};

// folder + "/" + the first entry of any kind whose name equals name ignoring case; empty when
// there is none.
QString findEntryCaseInsensitive(const QString& folder, const QString& name);
// The folder has entries named CFGDAT and SGDAT, in any case.
bool isInpaRoot(const QString& folder);
// The folder itself when it is a root, else its first sub-folder that is one, cleaned; empty
// otherwise. A user may pick the installation or the folder holding it, not anything deeper.
QString detectInpaRoot(const QString& folder);
// Upper-case "SECTION\nKEY" -> trimmed value, the first occurrence winning; quotes stay.
QHash<QString, QString> parseInpaIni(const QString& file);

// LANGUAGE values beginning with "DEUTSCH" or "GERMAN", in any case.
bool isGermanLanguage(const QString& language);
// "STARTGER.IPO" for German, else "STARTUS.IPO".
QString startScriptName(const QString& language);

// Makes the paths "C:\EC-APPS\INPA" and "\EC-APPS\INPA" of the scripts land in root and makes
// root the imports' INPA root. Appended after the configured aliases, which therefore win.
void registerInpaRootAliases(INpaHostImports& imports, const QString& root);

} // namespace Inpa
