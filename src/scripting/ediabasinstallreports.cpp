/*
 * Collects facts about the EDIABAS installation into JSON answers. listEcus resolves the ECU
 * folder and lists its description files; the other two reports start from the loader's record of
 * the loaded module. ediabasConfigReport further picks the installation family and adds the
 * configuration block that belongs to it. The helpers keep no state between calls apart from the
 * logger, so each answer reflects what the module and the files say at that moment. Successful
 * answers are wrapped by okData.
 */
#include "scripting/ediabasinstallreports.h"

#include "diagnostics/logformat.h"
#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/prgutils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "scripting.ediabasreports";
constexpr char kEcuDirNotFound[] = "ecu_dir_not_found";
constexpr char kFallbackEcuDir[] = "./ecu";
// The ICOM's fixed ENET ports, whatever the configuration's entries say.
constexpr int kIcomDiagnosticPort = 50160;
constexpr int kIcomControlPort = 50161;

// Created on the first call instead of during static initialisation; C++ makes the first
// initialisation of a local static thread-safe.
const log4cplus::Logger& logger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance(kLoggerName);
    return s_logger;
}

// Decides which builder supplies the "config" member of ediabasConfigReport.
enum class Family { None, Bmw, EdiabasLib };

// BMW first: a recognised library whose configuration file is missing counts as none.
Family installationFamily()
{
    if (BmwEdiabasIniFiles().isAvailable())
        return Family::Bmw;
    if (EdiabasLibConfigFile().isAvailable())
        return Family::EdiabasLib;
    return Family::None;
}

// The common envelope of successful answers; clients test "ok" before they read "data".
QJsonObject okData(const QJsonObject& data)
{
    return QJsonObject{ { QStringLiteral("ok"), true }, { QStringLiteral("data"), data } };
}

// A folder together with the text naming the rule that chose it. listEcus reports the source on
// success and on failure, so a client can tell which setting to look at.
struct EcuFolder
{
    QString folder;
    QString source;
};

// The folder every other part of the program reads (job lists, description queries, EDIABAS
// itself), so that the list names the ECUs that jobs can run on.
EcuFolder ecuFolder()
{
    // The source starts as the fallback text, so the Fallback case below has nothing to assign.
    EcuFolder found{ PRGUtils::ecuPath(), QStringLiteral("fallback (./ecu)") };
    switch (PRGUtils::ecuPathSource()) {
    case PRGUtils::EcuFolderSource::BmwIni:
        found.source = QStringLiteral("bmw ediabas.ini EcuPath");
        break;
    case PRGUtils::EcuFolderSource::EdiabasLibConfig:
        found.source = QStringLiteral("EdiabasLib.config EcuPath");
        break;
    case PRGUtils::EcuFolderSource::Fallback:
        break;
    }
    // An empty path would fail the folder check in listEcus with no path to show; the relative
    // default is resolved against the working directory instead.
    if (found.folder.isEmpty())
        found.folder = QLatin1String(kFallbackEcuDir);
    return found;
}

// The one place that spells the member names of a module's identity. loadedDllReport sends the
// whole object and ediabasConfigReport copies some members by name, so renaming a key here means
// changing the list there too.
QJsonObject identityMembers(const EdiabasLoader::ModuleInfo& info)
{
    return QJsonObject{
        { QStringLiteral("loaded"), info.loaded },
        { QStringLiteral("path"), info.path },
        { QStringLiteral("fileVersion"), info.fileVersion },
        { QStringLiteral("companyName"), info.companyName },
        { QStringLiteral("fileDescription"), info.fileDescription },
        { QStringLiteral("legalCopyright"), info.legalCopyright },
        { QStringLiteral("productName"), info.productName },
        { QStringLiteral("implementation"),
          EdiabasLoader::implementationLogText(info.implementation) },
    };
}

// Builds the configuration block for a BMW installation. "obd" appears only when a section is in
// use, while "availableRplusSections" is always there, as an empty array if no section exists.
QJsonObject bmwConfig()
{
    const BmwEdiabasIniFiles files;
    QJsonObject config{
        { QStringLiteral("kind"), QStringLiteral("bmw") },
        { QStringLiteral("ediabasIniPath"), files.ediabasIniPath() },
        { QStringLiteral("obdIniPath"), files.obdIniPath() },
        { QStringLiteral("interface"), files.interfaceText() },
        { QStringLiteral("ecuPath"), files.ecuPath() },
        { QStringLiteral("availableObdSections"), QJsonArray::fromStringList(files.obdSections()) },
        { QStringLiteral("rplusIniPath"), files.rplusIniPath() },
    };
    // Port and hardware are looked up by section, so without a section there is nothing to report
    // and the member is left out.
    if (const QString section = files.obdSection(); !section.isEmpty()) {
        config.insert(QStringLiteral("obd"),
                      QJsonObject{
                          { QStringLiteral("section"), section },
                          { QStringLiteral("port"), files.obdPort(section) },
                          { QStringLiteral("hardware"), files.obdHardwareValue(section) },
                      });
    }
    QJsonArray rplus;
    for (const QString& section : files.rplusSections()) {
        // The section name is sent with its prefix, so a section "A" is listed as "RPLUS:A".
        rplus.append(QJsonObject{
            { QStringLiteral("interface"), QStringLiteral("RPLUS:") + section },
            { QStringLiteral("remoteHost"),
              files.rplusValue(section, QStringLiteral("REMOTEHOST")) },
            { QStringLiteral("port"), files.rplusValue(section, QStringLiteral("Port")) },
        });
    }
    config.insert(QStringLiteral("availableRplusSections"), rplus);
    return config;
}

// Builds the configuration block for EdiabasLib. "interface" carries the name of the recognised
// kind and "interfaceRaw" the text it was read from, so a client can still see a setting that the
// kind alone would not explain.
QJsonObject ediabasLibConfig()
{
    using Kind = EdiabasLibConfigFile::InterfaceKind;
    const EdiabasLibConfigFile file;
    const Kind kind = file.interfaceKind();
    QJsonObject config{
        { QStringLiteral("kind"), QStringLiteral("ediabaslib") },
        { QStringLiteral("configPath"), file.path() },
        { QStringLiteral("interface"), EdiabasLibConfigFile::interfaceKindName(kind) },
        { QStringLiteral("interfaceRaw"), file.interfaceText() },
        { QStringLiteral("obdComPort"), file.obdComPort() },
        { QStringLiteral("enetRemoteHost"), file.enetRemoteHost() },
        { QStringLiteral("ecuPath"), file.readValue(QStringLiteral("EcuPath")) },
    };
    QString host;
    // The two branches exclude each other, so there is at most one "icom" member, and its "mode"
    // tells which fields it has: "name" and "enetRedirect" come with rplus, "controlPort" with
    // enet. Any other setup gets no "icom" at all.
    if (kind == Kind::Rplus) {
        const EdiabasLibConfigFile::RplusInterface rplus = file.rplusInterface();
        config.insert(QStringLiteral("icom"),
                      QJsonObject{
                          { QStringLiteral("mode"), QStringLiteral("rplus") },
                          { QStringLiteral("name"), rplus.name },
                          { QStringLiteral("remoteHost"), rplus.remoteHost },
                          { QStringLiteral("port"), rplus.port },
                          { QStringLiteral("allocate"), file.icomAllocate() },
                          { QStringLiteral("enetRedirect"), file.icomRedirect(rplus.name) },
                      });
    } else if (file.isIcomSetup(&host)) {
        // isIcomSetup may leave the host empty; that is sent as "auto" so the field is never
        // blank.
        config.insert(
            QStringLiteral("icom"),
            QJsonObject{
                { QStringLiteral("mode"), QStringLiteral("enet") },
                { QStringLiteral("remoteHost"), host.isEmpty() ? QStringLiteral("auto") : host },
                { QStringLiteral("port"), kIcomDiagnosticPort },
                { QStringLiteral("controlPort"), kIcomControlPort },
                { QStringLiteral("allocate"), file.icomAllocate() },
            });
    }
    return config;
}

// Keeps "config" present even without a recognised family; the note depends on whether a module is
// loaded at all.
QJsonObject noFamilyConfig(bool loaded)
{
    return QJsonObject{
        { QStringLiteral("kind"), QStringLiteral("none") },
        { QStringLiteral("note"),
          loaded
              ? QStringLiteral("Loaded api64.dll is not recognised as BMW or EdiabasLib.")
              : QStringLiteral("No api64.dll currently loaded — trigger an EDIABAS call first.") },
    };
}

} // namespace

// Checks the folder, reads its description files, sorts them, and then applies the filter while
// building the array. The filter comes last so that the total before filtering is still known.
QJsonObject listEcus(const QJsonObject& arguments)
{
    const EcuFolder found = ecuFolder();
    // QDir lists a missing folder as empty, which would look like an installation without ECUs, so
    // this case gets its own error.
    if (!QFileInfo(found.folder).isDir()) {
        const QString shown = QDir::toNativeSeparators(found.folder);
        KLOG_WARN(logger(), "listEcus: ECU directory %S (%S) does not exist", shown, found.source);
        return QJsonObject{
            { QStringLiteral("ok"), false },
            { QStringLiteral("error"),
              QJsonObject{
                  { QStringLiteral("code"), QLatin1String(kEcuDirNotFound) },
                  { QStringLiteral("message"),
                    QStringLiteral("ECU directory does not exist: %1").arg(shown) },
                  { QStringLiteral("ecuDir"), shown },
                  { QStringLiteral("source"), found.source },
              } },
        };
    }

    // A missing or non-string filter reads as an empty string, which keeps every file.
    const QString filter = arguments.value(QLatin1String("filter")).toString().toLower();
    const QDir dir(found.folder);
    // Plain files only: no folders, hidden or system entries; the pattern ignores case.
    QFileInfoList files = dir.entryInfoList({ QStringLiteral("*.prg") }, QDir::Files, QDir::NoSort);
    // Sorted here by plain QString comparison, which goes by character code and not by locale, so
    // capitals come before small letters and the order is the same on every machine.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    QJsonArray ecus;
    for (const QFileInfo& file : files) {
        // Only the last suffix is cut off: "a.b.prg" is listed as "a.b".
        const QString name = file.completeBaseName();
        if (!filter.isEmpty() && !name.toLower().contains(filter))
            continue;
        ecus.append(QJsonObject{ { QStringLiteral("name"), name },
                                 { QStringLiteral("sizeBytes"), file.size() } });
    }
    KLOG_DEBUG(logger(), "listEcus: %d of %d ECU files in %S", ecus.size(), files.size(),
               found.folder);
    // "count" is the number of entries sent and "total" the number of files before filtering: 12
    // matches among 300 files give 12 and 300. The folder is made absolute, so a relative "./ecu"
    // shows where it really points.
    return okData(QJsonObject{
        { QStringLiteral("ecuDir"), QDir::toNativeSeparators(dir.absolutePath()) },
        { QStringLiteral("source"), found.source },
        { QStringLiteral("count"), ecus.size() },
        { QStringLiteral("total"), files.size() },
        { QStringLiteral("ecus"), ecus },
    });
}

QJsonObject loadedDllReport()
{
    return okData(identityMembers(EdiabasLoader::currentlyLoaded()));
}

QJsonObject ediabasConfigReport()
{
    // Read once, so that the identity members and the note of noFamilyConfig describe the same
    // module state.
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    const QJsonObject identity = identityMembers(info);
    QJsonObject report;
    // A selection of the identity; company, description and product name are left to
    // loadedDllReport.
    for (const char* member :
         { "loaded", "path", "fileVersion", "legalCopyright", "implementation" })
        report.insert(QLatin1String(member), identity.value(QLatin1String(member)));
    // Each case inserts under the same "config" key, and the block's "kind" tells the client which
    // shape it got.
    switch (installationFamily()) {
    case Family::Bmw:
        report.insert(QStringLiteral("config"), bmwConfig());
        break;
    case Family::EdiabasLib:
        report.insert(QStringLiteral("config"), ediabasLibConfig());
        break;
    case Family::None:
        report.insert(QStringLiteral("config"), noFamilyConfig(info.loaded));
        break;
    }
    return okData(report);
}
