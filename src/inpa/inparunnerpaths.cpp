/*
 * Works out two locations for a script start: an existing ECU folder, found by walking up from a
 * start folder if the configured one is unusable, and a time-stamped name for the call log.
 * Neither function creates anything on disk.
 */
#include "inpa/inparunnerpaths.h"

#include "diagnostics/logformat.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_instance.h"

#include <QDir>
#include <QFileInfo>

namespace InpaRunnerPaths {

namespace {

// The start folder and up to three parents.
constexpr int kFoldersSearched = 4;

} // namespace

QString findEcuFolder(const QString& configured, const QString& startFolder)
{
    const log4cplus::Logger logger = Inpa::engineLogger();
    if (!configured.isEmpty()) {
        if (QFileInfo(configured).isDir())
            return configured;
        KLOG_WARN(logger, "EcuPath from DLL config does not exist: %s, falling back to exeDir/ecu",
                  configured);
    }
    QDir folder(startFolder);
    // From /a/b/c/d/e this looks in e, d, c and b. It ends early at the root or when the parent
    // cannot be entered.
    for (int i = 0; i < kFoldersSearched; ++i) {
        const QString ecu
            = Inpa::findEntryCaseInsensitive(folder.absolutePath(), QStringLiteral("ecu"));
        // A plain file called "ecu" does not count, and the search goes on in the parent.
        if (!ecu.isEmpty() && QFileInfo(ecu).isDir()) {
            const QString found = QDir::toNativeSeparators(QFileInfo(ecu).absoluteFilePath());
            KLOG_INFO(logger, "EcuPath fallback: %s", found);
            return found;
        }
        if (folder.isRoot() || !folder.cdUp())
            break;
    }
    return {};
}

QString callLogFile(const QString& configuredPath, const QString& ipoPath, const QDateTime& now)
{
    // Backslashes separate folders only on Windows, so they are unified before QFileInfo splits
    // the path.
    const QString normalized = QString(configuredPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QFileInfo(normalized).path();
    // Only the last suffix goes: "a.b.ipo" gives "a.b".
    const QString base = QFileInfo(QString(ipoPath).replace(QLatin1Char('\\'), QLatin1Char('/')))
                             .completeBaseName();
    const QString name = QStringLiteral("inpa_calls_%1_%2.log")
                             .arg(base, now.toString(QStringLiteral("yyyyMMdd_hhmmss")));
    return QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
}

} // namespace InpaRunnerPaths
