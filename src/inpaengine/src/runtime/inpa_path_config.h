#pragma once

#include <QHash>
#include <QString>

class QJsonObject;

namespace Inpa {

class INpaHostImports;

// What the engine configuration leaves after its path aliases went into the host imports.
struct InpaEngineConfig
{
    bool loaded = false; // the file was read and holds a JSON object
    bool callLogEnabled = false;
    QString callLogPath = QStringLiteral("logs/inpa_calls.log");
    int callLogFlushSeconds = 5;
    QString rootRedirect = QStringLiteral("inpa_root"); // variables expanded
};

// Reads the engine configuration file (JSON) and registers its path aliases into imports: first
// those of the "ipoOverrides" member named like ipoPath's file, then the global ones, so per
// script aliases win. ${NAME} in alias values and "rootRedirect" takes the variable's value. A
// missing or broken file gives the defaults and registers nothing. Never throws.
InpaEngineConfig loadInpaEngineConfig(INpaHostImports& imports, const QString& file,
                                      const QString& ipoPath,
                                      const QHash<QString, QString>& variables);

// The path set-up of one script start, as an INPA session makes it: the engine configuration
// file (with EcuPath when ecuFolder is known), the "\EDIABAS\ECU" alias to ecuFolder when the
// file was not loaded, the configured INPA root, and then the installation's root aliases when
// installationRoot is given, which make it the INPA root instead. The call log is the caller's.
InpaEngineConfig prepareSessionPaths(INpaHostImports& imports, const QString& configFile,
                                     const QString& ipoPath, const QString& ecuFolder,
                                     const QString& installationRoot);

// Registers one "pathAliases" object in ascending key order; scope names it in the log.
void registerAliases(INpaHostImports& imports, const QJsonObject& aliases,
                     const QHash<QString, QString>& variables, const char* scope);

// References to names the table lacks stay as written.
QString expandConfigVariables(const QString& text, const QHash<QString, QString>& variables);

} // namespace Inpa
