#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

class RegistrySource;

// Finds installed copies of the EDIABAS API library and reads or writes the ECU folder
// (EcuPath) in the configuration file beside a library. Free functions without state; any
// thread may call them. They log to "ediabas".
namespace EdiabasApiDetect {

struct Candidate
{
    QString path; // canonical, native separators
    QString source; // "registry", "environment", "path" or "filesystem"
    QString details; // the entry that found it
    bool bmw = false; // "api64.exe" lies beside it
};

// Where detection looks. system() is the process's own registry, environment and the
// platform's well-known installation folders; tests build their own.
struct Sources
{
    const RegistrySource* registry = nullptr; // null reads nothing
    QProcessEnvironment environment;
    QStringList knownFolders;

    static Sources system();
};

QList<Candidate> detectApi64Candidates();
// Every entry names an existing file, no file twice, ordered by source rank, then path.
QList<Candidate> detectApi64Candidates(const Sources& sources);

// Appends path when it is an existing file not yet in seen (lower-cased canonical paths).
void addCandidate(QList<Candidate>& list, QSet<QString>& seen, const QString& path,
                  const QString& source, const QString& details);
// "registry" 0, "environment" 1, "path" 2, anything else 3.
int sourceRank(const QString& source);

// Only the folder of dllPath is used; the file itself need not exist. Results are absolute
// with native separators, or empty.
QString readEcuPathFromIni(const QString& dllPath);
// Relative values count from applicationDir, by default the folder of the running executable.
QString readEcuPathFromEdiabasLibConfig(const QString& dllPath,
                                        const QString& applicationDir = QString());
QString readEcuPathForLoadedDll();

bool writeEcuPathForLoadedDll(const QString& ecuPath, QString* error = nullptr);
// In-place rewrites of one entry or line; every other byte of the file stays as it was.
bool writeEcuPathToEdiabasLibConfig(const QString& configPath, const QString& ecuPath,
                                    QString* error = nullptr);
bool writeEcuPathToIni(const QString& iniPath, const QString& ecuPath, QString* error = nullptr);

// The EcuPath values of the "<add key="EcuPath" .../>" entries outside XML comments, in file
// order, with XML escapes decoded and trimmed.
QStringList ecuPathEntries(const QString& xmlText);
bool isInsideXmlComment(const QString& text, qsizetype position);
// A configured folder made absolute against baseDir (Windows separators accepted everywhere),
// cleaned, with native separators.
QString absoluteEcuPath(const QString& value, const QString& baseDir);

} // namespace EdiabasApiDetect
