/*
 * Finds installed EDIABAS API libraries and reads or changes the ECU folder configured for one.
 * Detection feeds paths from the registry, the environment and fixed folders through
 * addCandidate(), which shares one set of seen paths over the whole scan, and then sorts what
 * remains. For the ECU folder, the loaded module's path and implementation decide between
 * EdiabasLib.config and ediabas.ini, both looked for beside the library. Reading and writing
 * choose the file by slightly different rules, and a relative folder has a different base in each
 * file. The writers change the text in memory and replace the file only after every check has
 * passed.
 */
#include "ediabas/ediabasapidetect.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/configtext.h"
#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/inilines.h"
#include "ediabas/xmlentities.h"
#include "platform/registrysource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace EdiabasApiDetect {

namespace {

constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

QString tr(const char* text)
{
    return QCoreApplication::translate("EdiabasApiDetect", text);
}

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// Built once and compiled up front, so threads only ever read them.
const QRegularExpression& ecuPathEntryExpression()
{
    static const QRegularExpression s_expression = [] {
        // Expects the key before the value and both in double quotes. The capture stops at the
        // next double quote, so it holds the value as written, with its entities still escaped.
        QRegularExpression re(
            QStringLiteral(R"re(<add\s+key\s*=\s*"EcuPath"\s+value\s*=\s*"([^"]*)"\s*/?>)re"),
            QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

const QRegularExpression& iniEcuPathExpression()
{
    static const QRegularExpression s_expression = [] {
        // Without the multiline option the anchor means the start of the whole string, so this
        // must be matched against one line at a time. Leading blanks and any letter case pass;
        // "EcuPathX=" does not.
        QRegularExpression re(QStringLiteral(R"(^\s*EcuPath\s*=)"),
                              QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

QString applicationFolder()
{
    // applicationDirPath() needs an application object, so code running without one falls back to
    // the current directory.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

} // namespace

Sources Sources::system()
{
    // On systems other than Windows the list of known folders stays empty, and the scan of them
    // adds nothing.
    Sources sources;
    sources.registry = &RegistrySource::system();
    sources.environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    sources.knownFolders = { QStringLiteral("C:/EDIABAS/Bin"),
                             QStringLiteral("C:/Program Files/BMW/ISPI/TRIC/Ediabas/Bin"),
                             QStringLiteral("C:/Rheingold/Ediabas/Bin") };
#endif
    return sources;
}

int sourceRank(const QString& source)
{
    if (source == QLatin1String("registry"))
        return 0;
    if (source == QLatin1String("environment"))
        return 1;
    if (source == QLatin1String("path"))
        return 2;
    // Takes in "filesystem" and any name not listed above, so such candidates sort last.
    return 3;
}

void addCandidate(QList<Candidate>& list, QSet<QString>& seen, const QString& path,
                  const QString& source, const QString& details)
{
    // Callers pass guessed paths without checking them; those that are not files are dropped here.
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    // Resolving links and ".." gives one spelling per file, which the duplicate check depends on.
    // The result is empty if the file disappears after the check above, hence the fallback.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    resolved = QDir::toNativeSeparators(resolved);
    // Lower case makes "C:\EDIABAS\Bin" and "c:\ediabas\bin" one entry. The first source to report
    // a file wins, so the order of the calls in detectApi64Candidates() decides which source and
    // details a library found twice will show.
    const QString key = resolved.toLower();
    if (seen.contains(key))
        return;
    seen.insert(key);
    Candidate candidate;
    candidate.path = resolved;
    candidate.source = source;
    candidate.details = details;
    // BMW EDIABAS is recognised by an api64.exe in the same folder. The folder is that of the path
    // as passed in, not of the resolved one, so for a link it is the link's folder.
    candidate.bmw = QFileInfo(info.absoluteDir().filePath(QStringLiteral("api64.exe"))).isFile();
    list.append(candidate);
}

QList<Candidate> detectApi64Candidates()
{
    return detectApi64Candidates(Sources::system());
}

QList<Candidate> detectApi64Candidates(const Sources& sources)
{
    KLOG_DEBUG(logger(), "detectApi64Candidates: starting scan");
    const QString library = EdiabasLoader::apiLibraryFileName();
    QList<Candidate> list;
    QSet<QString> seen;

    if (sources.registry) {
        struct RegistryEntry
        {
            const char* key;
            const char* value;
            const char* secondValue;
            const char* details;
        };
        // The second value name is tried only when the first one yields nothing.
        static const RegistryEntry kEntries[] = {
            { "SOFTWARE/WOW6432Node/BMWGroup/ISPI/ediabas", "Path", nullptr,
              "BMWGroup ISPI ediabas Path" },
            { "SOFTWARE/WOW6432Node/Softing/EDIABAS", "Installdir", nullptr,
              "Softing EDIABAS Installdir" },
            { "SOFTWARE/BMWGroup/ediabas", "Path", "Installdir", "BMWGroup legacy ediabas" },
        };
        for (const RegistryEntry& entry : kEntries) {
            const QString key = QLatin1String(entry.key);
            QString folder = sources.registry->value(key, QLatin1String(entry.value));
            if (folder.isEmpty() && entry.secondValue)
                folder = sources.registry->value(key, QLatin1String(entry.secondValue));
            if (folder.isEmpty())
                continue;
            const QDir dir(folder);
            const QString details = QLatin1String(entry.details);
            // The registered folder may be the installation root or the folder of the library
            // itself, so both places are tried. For "C:/EDIABAS" that means "C:/EDIABAS/Bin"
            // first, then "C:/EDIABAS".
            addCandidate(list, seen, dir.filePath(QStringLiteral("Bin/") + library),
                         QStringLiteral("registry"), details);
            addCandidate(list, seen, dir.filePath(library), QStringLiteral("registry"), details);
        }
    }

    const QString configDir = sources.environment.value(QStringLiteral("EDIABAS_CONFIG_DIR"));
    // An empty value is skipped because QDir would take it for the current directory. Otherwise
    // the library is expected in the neighbouring Bin: "C:/EDIABAS/Config" leads to
    // "C:/EDIABAS/Bin".
    if (!configDir.isEmpty())
        addCandidate(list, seen,
                     QDir(configDir).absoluteFilePath(QStringLiteral("../Bin/") + library),
                     QStringLiteral("environment"), QStringLiteral("EDIABAS_CONFIG_DIR"));

    // Empty parts, as between two separators in a row, would likewise stand for the current
    // directory.
    const QStringList pathParts = sources.environment.value(QStringLiteral("PATH"))
                                      .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& part : pathParts)
        addCandidate(list, seen, QDir(part).filePath(library), QStringLiteral("path"),
                     QStringLiteral("PATH"));

    for (const QString& folder : sources.knownFolders)
        addCandidate(list, seen, QDir(folder).filePath(library), QStringLiteral("filesystem"),
                     QStringLiteral("common path"));

    // Sorting by source restates the order of the scan; within one source the path decides.
    // Libraries found through PATH are therefore listed alphabetically, not in the order in which
    // PATH names their folders.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        const int rankA = sourceRank(a.source);
        const int rankB = sourceRank(b.source);
        if (rankA != rankB)
            return rankA < rankB;
        return a.path < b.path;
    });

    KLOG_DEBUG(logger(), "detectApi64Candidates: found %d candidate(s)", list.size());
    for (const Candidate& c : list)
        KLOG_DEBUG(logger(), "  candidate: %S [source=%S, details=%S, bmw=%s]", c.path, c.source,
                   c.details, c.bmw ? "yes" : "no");
    return list;
}

QString absoluteEcuPath(const QString& value, const QString& baseDir)
{
    QString path = value;
#ifndef Q_OS_WIN
    // Configuration files come from Windows installations.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    // For example, "..\ECU" with base "C:/EDIABAS/Bin" becomes "C:\EDIABAS\ECU" on Windows. An
    // absolute path ignores the base and is only tidied.
    if (QDir::isRelativePath(path))
        path = QDir(baseDir).absoluteFilePath(path);
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString readEcuPathFromIni(const QString& dllPath)
{
    if (dllPath.isEmpty())
        return {};
    const QString folder = QFileInfo(dllPath).absolutePath();
    const QString iniPath = folder + QStringLiteral("/ediabas.ini");
    KLOG_DEBUG(logger(), "readEcuPathFromIni: trying %S", iniPath);
    // Decoded as the INI editor decodes it: ANSI files of Windows installations are common.
    ConfigText config;
    if (!readConfigText(iniPath, config)) {
        KLOG_DEBUG(logger(), "readEcuPathFromIni: not found or unreadable");
        return {};
    }
    QString value;
    bool matched = false;
    for (const QString& raw : IniLines::split(config.text)) {
        // Decoding comes before trimming, so that non-ASCII folder names come out as real text;
        // trimming also removes a carriage return left from the split.
        const QString line = config.plain(raw).trimmed();
        // Section headers are skipped without being remembered, so an EcuPath counts in whichever
        // section it stands.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Rejects lines without an equals sign and lines with nothing before it.
        if (equals <= 0)
            continue;
        if (line.left(equals).trimmed().compare(QLatin1String("EcuPath"), Qt::CaseInsensitive) != 0)
            continue;
        // Splits at the first equals sign, so a folder name may contain another. The search ends
        // at the first EcuPath even when its value is empty; a later one is not considered.
        value = line.mid(equals + 1).trimmed();
        matched = true;
        break;
    }
    if (!matched || value.isEmpty()) {
        KLOG_DEBUG(logger(), "readEcuPathFromIni: no EcuPath key found");
        return {};
    }
    // Relative to the ini's own folder: "..\ECU" beside "Bin" is the ECU folder of the
    // installation.
    const QString result = absoluteEcuPath(value, folder);
    KLOG_DEBUG(logger(), "readEcuPathFromIni: EcuPath=%S", result);
    return result;
}

QStringList ecuPathEntries(const QString& xmlText)
{
    QStringList values;
    auto it = ecuPathEntryExpression().globalMatch(xmlText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The pattern also matches entries that are commented out, so the position of each match
        // is checked against the surrounding text.
        if (!isInsideXmlComment(xmlText, match.capturedStart()))
            values.append(XmlEntities::unescape(match.captured(1)).trimmed());
    }
    return values;
}

QString readEcuPathFromEdiabasLibConfig(const QString& dllPath, const QString& applicationDir)
{
    if (dllPath.isEmpty())
        return {};
    const QString configPath
        = QFileInfo(dllPath).absolutePath() + QStringLiteral("/EdiabasLib.config");
    KLOG_DEBUG(logger(), "readEcuPathFromEdiabasLibConfig: trying %S", configPath);
    QFile file(configPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        KLOG_DEBUG(logger(), "readEcuPathFromEdiabasLibConfig: not found or unreadable");
        return {};
    }
    const QStringList values = ecuPathEntries(QString::fromUtf8(file.readAll()));
    if (values.isEmpty()) {
        KLOG_DEBUG(logger(), "readEcuPathFromEdiabasLibConfig: no EcuPath key found");
        return {};
    }
    // The first entry decides, even when others follow. An empty one counts as not set, which lets
    // readEcuPathForLoadedDll() go on to ediabas.ini.
    if (values.first().isEmpty())
        return {};
    // Unlike in ediabas.ini, a relative folder counts from the application's directory and not
    // from the folder of the configuration file.
    const QString result = absoluteEcuPath(
        values.first(), applicationDir.isEmpty() ? applicationFolder() : applicationDir);
    KLOG_DEBUG(logger(), "readEcuPathFromEdiabasLibConfig: EcuPath=%S", result);
    return result;
}

QString readEcuPathForLoadedDll()
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    if (!info.loaded) {
        KLOG_DEBUG(logger(), "readEcuPathForLoadedDll: no api64.dll loaded");
        return {};
    }
    KLOG_DEBUG(logger(), "readEcuPathForLoadedDll: implementation=%S, path=%S",
               EdiabasLoader::implementationLogText(info.implementation), info.path);
    // EdiabasLib may be set up by either file. Its own configuration goes first, and ediabas.ini
    // is used when that gives no folder; other implementations go straight to ediabas.ini.
    if (info.implementation == EdiabasLoader::kImplementationEdiabasLib) {
        const QString fromConfig = readEcuPathFromEdiabasLibConfig(info.path);
        if (!fromConfig.isEmpty())
            return fromConfig;
    }
    return readEcuPathFromIni(info.path);
}

bool writeEcuPathForLoadedDll(const QString& ecuPath, QString* error)
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    if (!info.loaded) {
        setError(error, tr("No api64.dll currently loaded"));
        return false;
    }
    const QString folder = QFileInfo(info.path).absolutePath();
    if (info.implementation == EdiabasLoader::kImplementationEdiabasLib) {
        const QString config = folder + QStringLiteral("/EdiabasLib.config");
        // Here the existence of the file decides, not its content: an EdiabasLib.config without an
        // EcuPath still receives the new value, and ediabas.ini stays untouched.
        if (QFileInfo::exists(config))
            return writeEcuPathToEdiabasLibConfig(config, ecuPath, error);
    }
    return writeEcuPathToIni(folder + QStringLiteral("/ediabas.ini"), ecuPath, error);
}

bool writeEcuPathToEdiabasLibConfig(const QString& configPath, const QString& ecuPath,
                                    QString* error)
{
    if (containsControlCharacter(ecuPath)) {
        setError(error, controlCharacterMessage(QStringLiteral("EcuPath value")));
        return false;
    }
    if (!QFileInfo::exists(configPath)) {
        setError(error, tr("EdiabasLib.config not found: %1").arg(configPath));
        return false;
    }
    ConfigText config;
    // The order matters: whether the file is ANSI, and so which characters it can hold, is known
    // only once it has been read.
    if (!readConfigText(configPath, config, error)
        || config.refuseUnstorable(ecuPath, QStringLiteral("EcuPath value"), error))
        return false;
    // An empty folder is written as an empty value; only a null value would remove the entry.
    const QString value = ecuPath.isNull() ? QStringLiteral("") : ecuPath;
    // Changes the text in memory only, so a failure here leaves the file as it was. The value goes
    // in as stored text because it becomes part of config.text.
    if (!EdiabasLibConfigFile::applyEntry(config.text, QStringLiteral("EcuPath"),
                                          config.stored(value), error))
        return false;
    return writeConfigText(configPath, config, error);
}

bool writeEcuPathToIni(const QString& iniPath, const QString& ecuPath, QString* error)
{
    if (containsControlCharacter(ecuPath)) {
        setError(error, controlCharacterMessage(QStringLiteral("EcuPath value")));
        return false;
    }
    if (!QFileInfo::exists(iniPath)) {
        setError(error, tr("ediabas.ini not found: %1").arg(iniPath));
        return false;
    }
    ConfigText config;
    if (!readConfigText(iniPath, config, error)
        || config.refuseUnstorable(ecuPath, QStringLiteral("EcuPath value"), error))
        return false;

    // Lines stay as read, carriage returns included; only the EcuPath line is new.
    QStringList lines = IniLines::split(config.text);
    // The final line feed is put back after joining. Keeping the empty last piece as well would
    // add a blank line at the end with every write.
    if (lines.last().isEmpty())
        lines.removeLast();
    const QString newLine = config.stored(QStringLiteral("EcuPath=") + ecuPath);
    bool replaced = false;
    for (QString& line : lines) {
        // The carriage return is set apart and later put back, so the replaced line keeps its own
        // line end even in a file that mixes both kinds.
        const bool hadCr = line.endsWith(QLatin1Char('\r'));
        const QString text = hadCr ? line.chopped(1) : line;
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (!iniEcuPathExpression().match(text).hasMatch())
            continue;
        // The whole line is exchanged: "  ecupath = C:\old" becomes "EcuPath=C:\new", without the
        // indentation and the old spelling of the key. Only the first match changes, the same one
        // readEcuPathFromIni() would find.
        line = hadCr ? newLine + QLatin1Char('\r') : newLine;
        replaced = true;
        break;
    }
    // With no line to replace, the entry goes after the last line, with a carriage return if the
    // text has a CR LF anywhere.
    if (!replaced)
        lines.append(config.usesCrLf() ? newLine + QLatin1Char('\r') : newLine);
    config.text = IniLines::join(lines) + QLatin1Char('\n');
    return writeConfigText(iniPath, config, error);
}

bool isInsideXmlComment(const QString& text, qsizetype position)
{
    if (position < 0 || position > text.size())
        return false;
    // Finds the nearest comment start at or before the position; earlier comments do not matter,
    // since XML comments cannot nest.
    const qsizetype open = text.lastIndexOf(QLatin1String("<!--"), position);
    if (open < 0)
        return false;
    const qsizetype close = text.indexOf(QLatin1String("-->"), open);
    // A comment that is never closed does not count, so entries after its start stay visible.
    if (close < 0)
        return false;
    // With a comment opening at 0 and its end mark at 20, position 10 is inside, while position 30
    // lies behind the end mark and is outside.
    return close > position;
}

} // namespace EdiabasApiDetect
