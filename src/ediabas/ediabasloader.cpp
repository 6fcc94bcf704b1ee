/*
 * Works out which EDIABAS implementation the process has mapped. currentlyLoaded() looks for the
 * module, takes its path, reads the version texts from that file and classifies them. The order
 * matters, since classifyImplementation() sees nothing but the texts that readVersionInfo() has
 * filled in. No state is kept between calls.
 */
#include "ediabas/ediabasloader.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "platform/fileversioninfo.h"
#include "platform/loadedmodulefinder.h"

namespace EdiabasLoader {

namespace {
constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

// How the EdiabasLib author spells his name in that library's copyright line.
constexpr char kEdiabasLibAuthorSurname[] = "Holeschak";
} // namespace

QString apiLibraryFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("api64.dll");
#else
    return QStringLiteral("libapi64.so");
#endif
}

ModuleInfo currentlyLoaded()
{
    ModuleInfo info;
    const LoadedModuleFinder::LoadedModule module = LoadedModuleFinder::find(apiLibraryFileName());
    // Not being mapped is an ordinary outcome and logged at debug level. A mapped module without a
    // path is logged as a warning, yet both return with loaded still false.
    if (!module.mapped) {
        KLOG_DEBUG(logger(), "currentlyLoaded: GetModuleHandleW(api64.dll) returned null");
        return info;
    }
    if (module.path.isEmpty()) {
        KLOG_WARN(logger(), "currentlyLoaded: GetModuleFileNameW failed, GetLastError=%lu",
                  module.errorCode);
        return info;
    }
    info.loaded = true;
    info.path = module.path;
    KLOG_DEBUG(logger(), "currentlyLoaded: api64.dll at %S", info.path);

    // loaded is already true here, so a library without version data is still reported as loaded,
    // with empty texts and an unknown implementation.
    readVersionInfo(info.path, info);
    info.implementation = classifyImplementation(info);
    KLOG_DEBUG(logger(), "currentlyLoaded: version=%S, product=%S, company=%S, implementation=%S",
               info.fileVersion, info.productName, info.companyName,
               implementationLogText(info.implementation));
    return info;
}

// Fields that the file does not supply keep the value they had in info, so pass a fresh ModuleInfo
// to avoid mixing two files.
void readVersionInfo(const QString& filePath, ModuleInfo& info)
{
    const FileVersionInfo block = FileVersionInfo::read(filePath);
    if (!block.hasBlock())
        return;
    if (block.hasFixedVersion()) {
        const quint32 ms = block.fileVersionMs();
        const quint32 ls = block.fileVersionLs();
        info.fileVersion = QStringLiteral("%1.%2.%3.%4")
                               .arg(ms >> 16)
                               .arg(ms & 0xFFFF)
                               .arg(ls >> 16)
                               .arg(ls & 0xFFFF);
    }
    // Without a translation the four texts are not queried, but the numeric version set above
    // remains.
    if (!block.hasTranslation())
        return;
    info.companyName = queryVersionString(block, QStringLiteral("CompanyName"));
    info.fileDescription = queryVersionString(block, QStringLiteral("FileDescription"));
    info.legalCopyright = queryVersionString(block, QStringLiteral("LegalCopyright"));
    info.productName = queryVersionString(block, QStringLiteral("ProductName"));
}

QString queryVersionString(const FileVersionInfo& block, const QString& name)
{
    return block.text(name).trimmed();
}

// The first match wins, so the order decides mixed cases: a file described as EdiabasLib stays
// kImplementationEdiabasLib even if its company name matches a later test.
int classifyImplementation(const ModuleInfo& info)
{
    const auto has = [](const QString& text, const char* word) {
        // Matches a part of the text in any letter case; the word need not stand alone.
        return text.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    if (has(info.legalCopyright, kEdiabasLibAuthorSurname))
        return kImplementationEdiabasLib;
    if (has(info.fileDescription, "EdiabasLib"))
        return kImplementationEdiabasLib;
    if (has(info.companyName, "BMW"))
        return kImplementationBmw;
    if (has(info.legalCopyright, "BMW"))
        return kImplementationBmw;
    if (has(info.legalCopyright, "Softing"))
        return kImplementationBmw;
    return kImplementationUnknown;
}

QString implementationLogText(int implementation)
{
    switch (implementation) {
    case kImplementationBmw:
        return QStringLiteral("bmw");
    case kImplementationEdiabasLib:
        return QStringLiteral("ediabaslib");
    // Covers kImplementationUnknown and any other number, as the parameter is a plain int.
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace EdiabasLoader
