/*
 * Reads the engine's JSON configuration and hands its path settings to the host imports.
 * prepareSessionPaths runs the whole sequence: it builds the variables, loads the file, sets the
 * root and adds the installation's aliases. The order of registration carries meaning, because the
 * imports prefer the earlier of two aliases with the same prefix: entries for one script go in
 * first, then the global ones, then those of the installation.
 */
#include "inpaengine/src/runtime/inpa_path_config.h"

#include "diagnostics/logformat.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "platform/jsonnumbers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <limits>

namespace Inpa {

namespace {

constexpr int kDefaultFlushSeconds = 5;

// Whole numbers only: 2.5 is not a period in seconds.
int flushSecondsOf(const QJsonValue& value)
{
    const std::optional<qint64> whole = JsonNumbers::toInt64(value);
    // The range is tested before narrowing to int, so 3000000000 falls back to 5. Zero and
    // negative numbers pass through unchanged.
    if (!whole || double(*whole) != value.toDouble() || *whole < std::numeric_limits<int>::min()
        || *whole > std::numeric_limits<int>::max())
        return kDefaultFlushSeconds;
    return int(*whole);
}

QString fileNameOf(const QString& path)
{
    // Backslashes are converted first because QFileInfo treats them as separators only on Windows.
    // The replacement works on a copy of the path.
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

} // namespace

QString expandConfigVariables(const QString& text, const QHash<QString, QString>& variables)
{
    // In name order, so a value that holds another reference expands the same way every run.
    QStringList names = variables.keys();
    names.sort();
    QString out = text;
    // Each pass runs over the result of the one before. With A = "${B}" and B = "x", "${A}" ends
    // as "x"; with B = "${A}", "${B}" ends as "${A}", since A's turn has passed. Unknown names
    // stay as written.
    for (const QString& name : names)
        out.replace(QLatin1String("${") + name + QLatin1Char('}'), variables.value(name));
    return out;
}

void registerAliases(INpaHostImports& imports, const QJsonObject& aliases,
                     const QHash<QString, QString>& variables, const char* scope)
{
    // QJsonObject walks its keys in ascending order and keeps the last of a duplicated key.
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it) {
        const QString key = it.key();
        const QString value = expandConfigVariables(it.value().toString(), variables);
        // A value that is not a JSON string reads as empty and is skipped here too.
        if (key.isEmpty() || value.isEmpty())
            continue;
        imports.addPathAlias(key.toStdString(), value.toStdString());
        KLOG_INFO(engineLogger(), "CALLE alias [%s]: %s -> %s", scope, key, value);
    }
}

InpaEngineConfig loadInpaEngineConfig(INpaHostImports& imports, const QString& file,
                                      const QString& ipoPath,
                                      const QHash<QString, QString>& variables)
{
    InpaEngineConfig config;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        KLOG_DEBUG(engineLogger(), "inpaengine config not found/unreadable: %s", file);
        return config;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        KLOG_WARN(engineLogger(), "inpaengine config parse error: %s", error.errorString());
        return config;
    }
    const QJsonObject root = document.object();
    // Set even when the object holds no aliases; prepareSessionPaths then leaves out its fallback
    // alias.
    config.loaded = true;

    const QString ipoName = fileNameOf(ipoPath);
    const QJsonObject overrides = root.value(QLatin1String("ipoOverrides")).toObject();
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
        // The loop goes on after a match, so keys that differ only in case all register their
        // aliases.
        if (it.key().compare(ipoName, Qt::CaseInsensitive) != 0)
            continue;
        registerAliases(imports,
                        it.value().toObject().value(QLatin1String("pathAliases")).toObject(),
                        variables, "ipo");
    }
    // Must follow the overrides, or a global alias would win over a script's own alias for the
    // same prefix.
    registerAliases(imports, root.value(QLatin1String("pathAliases")).toObject(), variables,
                    "global");

    if (root.contains(QLatin1String("rootRedirect")))
        config.rootRedirect = expandConfigVariables(
            root.value(QLatin1String("rootRedirect")).toString(), variables);

    const QJsonObject callLog = root.value(QLatin1String("callLog")).toObject();
    // Only a JSON boolean counts: 1 or "true" in quotes reads as false.
    config.callLogEnabled = callLog.value(QLatin1String("enabled")).toBool(false);
    if (callLog.contains(QLatin1String("path")))
        config.callLogPath = callLog.value(QLatin1String("path")).toString();
    if (callLog.contains(QLatin1String("flushSeconds")))
        config.callLogFlushSeconds = flushSecondsOf(callLog.value(QLatin1String("flushSeconds")));
    return config;
}

InpaEngineConfig prepareSessionPaths(INpaHostImports& imports, const QString& configFile,
                                     const QString& ipoPath, const QString& ecuFolder,
                                     const QString& installationRoot)
{
    QHash<QString, QString> variables;
    // Without a folder the variable is not defined at all, so "${EcuPath}" stays in the texts
    // instead of becoming empty.
    if (!ecuFolder.isEmpty())
        variables.insert(QStringLiteral("EcuPath"), ecuFolder);
    InpaEngineConfig config = loadInpaEngineConfig(imports, configFile, ipoPath, variables);
    // Used only when no configuration could be read; a file that loads has to name this alias
    // itself.
    if (!config.loaded && !ecuFolder.isEmpty())
        imports.addPathAlias("\\EDIABAS\\ECU", ecuFolder.toStdString());
    // Comes before the installation's aliases because registerInpaRootAliases sets the root again.
    // In this order a given installation replaces the redirect; the other way round the redirect,
    // even an empty one, would replace the installation.
    imports.setInpaRoot(config.rootRedirect.toStdString());
    if (!installationRoot.isEmpty())
        registerInpaRootAliases(imports, installationRoot);
    return config;
}

} // namespace Inpa
