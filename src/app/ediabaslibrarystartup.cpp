/*
 * Picks the EDIABAS API library for this run, maps it and logs what was mapped. run() reads the
 * implementation setting and takes one of two paths: the EdiabasLib path looks in two fixed places
 * near the program, while the BMW path walks a list of candidates and leaves out the program's own
 * folders. Both fill an Outcome step by step and return it early when no file is found. Files are
 * mapped through the hooks in Environment, where an unset hook is replaced by a default value. On
 * the EdiabasLib path the library directory must be set before the load.
 */
#include "app/ediabaslibrarystartup.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/ediabassettings.h"
#include "jobs/ediabasapi.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

QString translate(const char* text)
{
    return QCoreApplication::translate("EdiabasLibraryStartup", text);
}

QString notFoundText(const QString& subPath, const QString& topPath)
{
    // Both paths go in through one two-argument arg() call, so a path that itself contains "%1" or
    // "%2" is not substituted a second time. The %PATH% in the text survives because no digit
    // follows its percent signs.
    return translate("Kovr0 is configured to use EdiabasLib, but neither\n"
                     "  %1\n"
                     "nor\n"
                     "  %2\n"
                     "was found.\n"
                     "\n"
                     "Windows will fall back to searching %PATH%, which usually loads BMW EDIABAS "
                     "from C:\\\\EDIABAS\\Bin instead.\n"
                     "\n"
                     "To fix this, make sure the EdiabasLib files (Api64.dll, ApiInternal.dll, "
                     "EdiabasLib.config) are in the ediabaslib/ subfolder next to kovra.exe.")
        .arg(QDir::toNativeSeparators(subPath), QDir::toNativeSeparators(topPath));
}

// Both sides absolute and cleaned; Windows paths compare without regard to case.
bool sameFolder(const QString& a, const QString& b)
{
    // The comparison is by text after "." and ".." are resolved, so a folder reached through a
    // link under another name counts as a different folder.
    return QDir::cleanPath(QDir(a).absolutePath())
               .compare(QDir::cleanPath(QDir(b).absolutePath()), Qt::CaseInsensitive)
        == 0;
}

} // namespace

QString EdiabasLibraryStartup::apiFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Api64.dll");
#else
    return EdiabasLoader::apiLibraryFileName();
#endif
}

EdiabasLibraryStartup::Environment EdiabasLibraryStartup::Environment::system()
{
    // warn stays unset here; a caller that wants the user to see a message assigns it before
    // run().
    Environment environment;
    environment.programDir = QCoreApplication::applicationDirPath();
    environment.setLibraryDirectory = LibraryLoader::setLibraryDirectory;
    environment.loadLibrary = [](const QString& path) {
        LibraryLoader::LoadResult result = LibraryLoader::loadLibrary(path);
        // Windows binds the delay-loaded functions to the mapped module by itself; here the
        // access layer is told which file that was.
        QString error;
        // Tried only after a successful load. A refusal turns the result into a failure with its
        // own text, so callers check a single result for both steps.
        if (result.ok && !ediabasApiUseLibrary(path, &error)) {
            result.ok = false;
            result.errorText = error;
        }
        return result;
    };
    environment.currentlyLoaded = EdiabasLoader::currentlyLoaded;
    environment.detectCandidates = [] { return EdiabasApiDetect::detectApi64Candidates(); };
    environment.loadedEcuPath = EdiabasApiDetect::readEcuPathForLoadedDll;
    return environment;
}

EdiabasLibraryStartup::Outcome EdiabasLibraryStartup::run(const AppSettings& settings,
                                                          const Environment& environment)
{
    // A missing key means EdiabasLib, and any text other than that name takes the BMW path. Only
    // the setting is lowered before the comparison, so the constant has to be written in lower
    // case to match.
    const QString implementation
        = settings
              .value(QString::fromLatin1(EdiabasSettings::kGroup),
                     QString::fromLatin1(EdiabasSettings::kImplementationKey),
                     QString::fromLatin1(EdiabasSettings::kImplementationEdiabasLib))
              .toString()
              .toLower();
    KLOG_INFO(logger(), "implementation setting: %S", implementation);
    if (implementation == QLatin1String(EdiabasSettings::kImplementationEdiabasLib))
        return runEdiabasLib(environment);
    return runBmw(settings, environment);
}

EdiabasLibraryStartup::Outcome EdiabasLibraryStartup::runEdiabasLib(const Environment& environment)
{
    Outcome outcome;
    // The subfolder's file wins over the one beside the program. With programDir "C:/Kovra" on
    // Windows, the first is "C:/Kovra/ediabaslib/Api64.dll" and the second "C:/Kovra/Api64.dll".
    const QDir exeDir(environment.programDir);
    const QString libDir = exeDir.filePath(QStringLiteral("ediabaslib"));
    const QString subPath = QDir(libDir).filePath(apiFileName());
    const QString topPath = exeDir.filePath(apiFileName());
    KLOG_DEBUG(logger(), "exeDir: %S", exeDir.path());
    KLOG_DEBUG(logger(), "libDir: %S", libDir);
    KLOG_DEBUG(logger(), "subPath: %S", subPath);
    KLOG_DEBUG(logger(), "topPath: %S", topPath);

    // isFile() instead of exists(), so a folder that happens to carry the library's name is not
    // chosen.
    if (QFileInfo(subPath).isFile()) {
        outcome.chosenPath = subPath;
        KLOG_INFO(logger(), "using canonical subfolder: %S", subPath);
    } else if (QFileInfo(topPath).isFile()) {
        outcome.chosenPath = topPath;
        KLOG_WARN(logger(), "EdiabasLib subfolder missing; falling back to top-level: %S", topPath);
    } else {
        KLOG_ERROR(logger(),
                   "EdiabasLib not found at subPath or topPath; will fall back to PATH search");
        if (environment.warn)
            environment.warn(translate("EdiabasLib not found"), notFoundText(subPath, topPath));
        // Returned with chosenPath empty and loadAttempted false: neither the library directory
        // nor the load has been touched.
        return outcome;
    }

    // Always the subfolder, so EdiabasLib's own companions are found there even when the
    // top-level copy was taken.
    const QString nativeDir = QDir::toNativeSeparators(libDir);
    // Recorded whether or not the call below succeeds. A failure there is only logged, and the
    // load still goes ahead with the full path.
    outcome.libraryDirectory = libDir;
    const bool dirOk = environment.setLibraryDirectory && environment.setLibraryDirectory(libDir);
    KLOG_DEBUG(logger(), "SetDllDirectoryW(%S) -> %s", nativeDir, dirOk ? "OK" : "FAILED");

    // The native form is for the log alone; the load hook gets chosenPath as it stands.
    const QString nativePath = QDir::toNativeSeparators(outcome.chosenPath);
    outcome.loadAttempted = true;
    const LibraryLoader::LoadResult result = environment.loadLibrary
        ? environment.loadLibrary(outcome.chosenPath)
        : LibraryLoader::LoadResult{};
    outcome.loaded = result.ok;
    if (result.ok)
        KLOG_INFO(logger(), "LoadLibraryExW(%S) -> OK, h=%p", nativePath, result.handle);
    else
        KLOG_ERROR(logger(), "LoadLibraryExW(%S) -> FAILED, GetLastError=%S", nativePath,
                   result.errorText);

    // Runs after a failed load too, so the log also tells whether some copy is mapped all the
    // same.
    logLoadedModule(environment);
    return outcome;
}

void EdiabasLibraryStartup::logLoadedModule(const Environment& environment)
{
    // Reports what the loader finds mapped, not the path that was chosen, so a different copy
    // shows up in the log. Nothing here changes the outcome.
    const EdiabasLoader::ModuleInfo info
        = environment.currentlyLoaded ? environment.currentlyLoaded() : EdiabasLoader::ModuleInfo{};
    if (!info.loaded) {
        KLOG_WARN(logger(), "api64.dll not yet mapped after LoadLibraryExW");
        return;
    }
    const QString ecuPath = environment.loadedEcuPath ? environment.loadedEcuPath() : QString();
    KLOG_INFO(logger(), "loaded api64.dll: %S", info.path);
    KLOG_INFO(logger(), "  implementation: %S",
              EdiabasLoader::implementationLogText(info.implementation));
    KLOG_INFO(logger(), "  version: %S", info.fileVersion);
    KLOG_INFO(logger(), "  product: %S", info.productName);
    KLOG_INFO(logger(), "  company: %S", info.companyName);
    KLOG_INFO(logger(), "  EcuPath: %S", ecuPath.isEmpty() ? QStringLiteral("(not set)") : ecuPath);
}

EdiabasLibraryStartup::Outcome EdiabasLibraryStartup::runBmw(const AppSettings& settings,
                                                             const Environment& environment)
{
    Outcome outcome;
    // An Outcome starts out in EdiabasLib mode, so the flag has to be cleared before the first
    // return.
    outcome.ediabasLibMode = false;

    QStringList candidates;
    const QString detectedPath = settings
                                     .value(QString::fromLatin1(EdiabasSettings::kGroup),
                                            QString::fromLatin1(EdiabasSettings::kDetectedPathKey))
                                     .toString();
    if (!detectedPath.isEmpty())
        candidates << detectedPath;
    const QList<EdiabasApiDetect::Candidate> found = environment.detectCandidates
        ? environment.detectCandidates()
        : QList<EdiabasApiDetect::Candidate>{};
    // Two passes put the copies marked bmw ahead of the others while each group keeps its found
    // order: A (other), B (bmw), C (other) becomes B, A, C. The path saved in the settings stands
    // before them all. A path listed twice does no harm, since the search stops at the first
    // usable entry.
    for (const EdiabasApiDetect::Candidate& candidate : found) {
        if (candidate.bmw)
            candidates << candidate.path;
    }
    for (const EdiabasApiDetect::Candidate& candidate : found) {
        if (!candidate.bmw)
            candidates << candidate.path;
    }

    // A copy in our own folder or its ediabaslib subfolder is EdiabasLib's place, never BMW's.
    const QString ownDir = environment.programDir;
    const QString ownLibDir = QDir(ownDir).filePath(QStringLiteral("ediabaslib"));
    for (const QString& path : std::as_const(candidates)) {
        const QFileInfo file(path);
        // Passes over stale entries, such as a saved path whose file has since been removed.
        if (!file.isFile())
            continue;
        // The folder is compared and not the file name, so any file directly inside these two
        // folders is skipped.
        const QString folder = file.absolutePath();
        if (sameFolder(folder, ownDir) || sameFolder(folder, ownLibDir))
            continue;
        outcome.chosenPath = path;
        break;
    }
    // No dialog in this mode, even when warn is set; the caller learns of the failure from the
    // empty chosenPath.
    if (outcome.chosenPath.isEmpty()) {
        KLOG_WARN(logger(),
                  "BMW mode: no BMW api64.dll found (chosen path, registry, EDIABAS_CONFIG_DIR, "
                  "PATH, known folders); it will resolve on the first job");
        return outcome;
    }

    const QString nativePath = QDir::toNativeSeparators(outcome.chosenPath);
    outcome.loadAttempted = true;
    const LibraryLoader::LoadResult result = environment.loadLibrary
        ? environment.loadLibrary(outcome.chosenPath)
        : LibraryLoader::LoadResult{};
    outcome.loaded = result.ok;
    // No further candidate is tried: a file that exists but does not load ends the attempt, and
    // chosenPath keeps naming it.
    if (!result.ok) {
        KLOG_ERROR(logger(), "BMW mode: LoadLibraryExW(%S) failed, GetLastError=%S", nativePath,
                   result.errorText);
        return outcome;
    }
    const EdiabasLoader::ModuleInfo info
        = environment.currentlyLoaded ? environment.currentlyLoaded() : EdiabasLoader::ModuleInfo{};
    KLOG_INFO(logger(), "BMW mode: loaded %S version %S", nativePath, info.fileVersion);
    // A warning and nothing more: the copy stays mapped, loaded stays true and ediabasLibMode
    // stays false.
    if (info.implementation == EdiabasLoader::kImplementationEdiabasLib)
        KLOG_WARN(logger(), "BMW mode: the api64.dll found is EdiabasLib, not BMW EDIABAS");
    return outcome;
}
