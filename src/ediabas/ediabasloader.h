#pragma once

#include <QString>

class FileVersionInfo;

// Identifies the EDIABAS API library mapped into this process. Free functions without state;
// any thread may call them. They log to "ediabas".
namespace EdiabasLoader {

inline constexpr int kImplementationUnknown = 0;
inline constexpr int kImplementationBmw = 1;
inline constexpr int kImplementationEdiabasLib = 2;

struct ModuleInfo
{
    bool loaded = false;
    QString path; // native separators
    QString fileVersion; // "major.minor.build.revision"; empty without a version block
    QString companyName;
    QString fileDescription;
    QString legalCopyright;
    QString productName;
    int implementation = kImplementationUnknown;
};

// File name of the API library on this platform: "api64.dll" on Windows; the stand-in
// "libapi64.so" elsewhere.
QString apiLibraryFileName();

// Looks the library up among the mapped modules; never loads it. Reads the version block on
// every call, so it belongs to start-up and dialogs, not to per-job code.
ModuleInfo currentlyLoaded();

// Fills fileVersion and the four version texts of info from the file's version block.
void readVersionInfo(const QString& filePath, ModuleInfo& info);
QString queryVersionString(const FileVersionInfo& block, const QString& name);
int classifyImplementation(const ModuleInfo& info);
// "unknown", "bmw" or "ediabaslib".
QString implementationLogText(int implementation);

} // namespace EdiabasLoader
