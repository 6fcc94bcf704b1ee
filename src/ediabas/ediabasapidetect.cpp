#include "ediabas/ediabasapidetect.h"

#include "diagnostics/logformat.h"
#include "ediabas/ediabasloader.h"
#include "platform/registrysource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace EdiabasApiDetect {

namespace {

const log4cplus::Logger& logger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance("ediabas");
    return s_logger;
}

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
        QRegularExpression re(
            QStringLiteral(R"re(<add\s+key\s*=\s*"EcuPath"\s+value\s*=\s*"([^"]*)"\s*/?>)re"),
            QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

const QRegularExpression& appSettingsExpression()
{
    static const QRegularExpression s_expression = [] {
        QRegularExpression re(QStringLiteral(R"(<appSettings\s*>)"),
                              QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

const QRegularExpression& iniEcuPathExpression()
{
    static const QRegularExpression s_expression = [] {
        QRegularExpression re(QStringLiteral(R"(^\s*EcuPath\s*=)"),
                              QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

QString xmlUnescape(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString xmlEscape(QString text)
{
    text.replace(QLatin1String("&"), QLatin1String("&amp;"));
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));
    text.replace(QLatin1String("\""), QLatin1String("&quot;"));
    return text;
}

QRegularExpressionMatch firstLiveEcuPathMatch(const QString& text)
{
    auto it = ecuPathEntryExpression().globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (!isInsideXmlComment(text, match.capturedStart()))
            return match;
    }
    return {};
}

// A configuration file's bytes as text that maps back to the very same bytes: valid UTF-8 is
// decoded as such; anything else (ANSI text from older installations) byte by byte, with new
// text stored as its UTF-8 bytes.
struct ConfigText
{
    QString text;
    bool byteWise = false;

    static ConfigText decode(const QByteArray& bytes)
    {
        ConfigText result;
        result.text = QString::fromUtf8(bytes);
        if (result.text.toUtf8() != bytes) {
            result.byteWise = true;
            result.text = QString::fromLatin1(bytes);
        }
        return result;
    }
    QByteArray encode() const { return byteWise ? text.toLatin1() : text.toUtf8(); }
    QString stored(const QString& plain) const
    {
        return byteWise ? QString::fromLatin1(plain.toUtf8()) : plain;
    }
};

bool readWholeFile(const QString& path, QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, tr("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    bytes = file.readAll();
    return true;
}

// Through a temporary file, so a failed write leaves the old file whole.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, tr("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

QString applicationFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

} // namespace

Sources Sources::system()
{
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
    return 3;
}

void addCandidate(QList<Candidate>& list, QSet<QString>& seen, const QString& path,
                  const QString& source, const QString& details)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    resolved = QDir::toNativeSeparators(resolved);
    const QString key = resolved.toLower();
    if (seen.contains(key))
        return;
    seen.insert(key);
    Candidate candidate;
    candidate.path = resolved;
    candidate.source = source;
    candidate.details = details;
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
            addCandidate(list, seen, dir.filePath(QStringLiteral("Bin/") + library),
                         QStringLiteral("registry"), details);
            addCandidate(list, seen, dir.filePath(library), QStringLiteral("registry"), details);
        }
    }

    const QString configDir = sources.environment.value(QStringLiteral("EDIABAS_CONFIG_DIR"));
    if (!configDir.isEmpty())
        addCandidate(list, seen,
                     QDir(configDir).absoluteFilePath(QStringLiteral("../Bin/") + library),
                     QStringLiteral("environment"), QStringLiteral("EDIABAS_CONFIG_DIR"));

    const QStringList pathParts = sources.environment.value(QStringLiteral("PATH"))
                                      .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& part : pathParts)
        addCandidate(list, seen, QDir(part).filePath(library), QStringLiteral("path"),
                     QStringLiteral("PATH"));

    for (const QString& folder : sources.knownFolders)
        addCandidate(list, seen, QDir(folder).filePath(library), QStringLiteral("filesystem"),
                     QStringLiteral("common path"));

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
    QFile file(iniPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        KLOG_DEBUG(logger(), "readEcuPathFromIni: not found or unreadable");
        return {};
    }
    QString value;
    bool matched = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        if (line.left(equals).trimmed().compare(QLatin1String("EcuPath"), Qt::CaseInsensitive) != 0)
            continue;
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
        if (!isInsideXmlComment(xmlText, match.capturedStart()))
            values.append(xmlUnescape(match.captured(1)).trimmed());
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
    if (values.first().isEmpty())
        return {};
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
        if (QFileInfo::exists(config))
            return writeEcuPathToEdiabasLibConfig(config, ecuPath, error);
    }
    return writeEcuPathToIni(folder + QStringLiteral("/ediabas.ini"), ecuPath, error);
}

bool writeEcuPathToEdiabasLibConfig(const QString& configPath, const QString& ecuPath,
                                    QString* error)
{
    if (!QFileInfo::exists(configPath)) {
        setError(error, tr("EdiabasLib.config not found: %1").arg(configPath));
        return false;
    }
    QByteArray bytes;
    if (!readWholeFile(configPath, bytes, error))
        return false;
    ConfigText config = ConfigText::decode(bytes);
    const QString entry = config.stored(
        QStringLiteral("<add key=\"EcuPath\" value=\"%1\"/>").arg(xmlEscape(ecuPath)));

    const QRegularExpressionMatch existing = firstLiveEcuPathMatch(config.text);
    if (existing.hasMatch()) {
        config.text.replace(existing.capturedStart(), existing.capturedLength(), entry);
    } else {
        const QRegularExpressionMatch settings = appSettingsExpression().match(config.text);
        if (!settings.hasMatch()) {
            setError(error, tr("EdiabasLib.config has no <appSettings> element"));
            return false;
        }
        const QString lineBreak = config.text.contains(QLatin1String("\r\n"))
            ? QStringLiteral("\r\n")
            : QStringLiteral("\n");
        config.text.insert(settings.capturedEnd(),
                           lineBreak + QString(8, QLatin1Char(' ')) + entry);
    }
    return writeWholeFile(configPath, config.encode(), error);
}

bool writeEcuPathToIni(const QString& iniPath, const QString& ecuPath, QString* error)
{
    if (!QFileInfo::exists(iniPath)) {
        setError(error, tr("ediabas.ini not found: %1").arg(iniPath));
        return false;
    }
    QByteArray bytes;
    if (!readWholeFile(iniPath, bytes, error))
        return false;

    // Lines stay byte for byte as read, carriage returns included; only the EcuPath line is new.
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    const bool crlf = bytes.contains("\r\n");
    const QByteArray newLine = "EcuPath=" + ecuPath.toUtf8();
    bool replaced = false;
    for (QByteArray& line : lines) {
        const bool hadCr = line.endsWith('\r');
        const QString text = QString::fromUtf8(hadCr ? line.chopped(1) : line);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (!iniEcuPathExpression().match(text).hasMatch())
            continue;
        line = hadCr ? newLine + '\r' : newLine;
        replaced = true;
        break;
    }
    if (!replaced)
        lines.append(crlf ? newLine + '\r' : newLine);

    QByteArray out;
    out.reserve(bytes.size() + newLine.size() + 2);
    for (const QByteArray& line : lines) {
        out += line;
        out += '\n';
    }
    return writeWholeFile(iniPath, out, error);
}

bool isInsideXmlComment(const QString& text, qsizetype position)
{
    if (position < 0 || position > text.size())
        return false;
    const qsizetype open = text.lastIndexOf(QLatin1String("<!--"), position);
    if (open < 0)
        return false;
    const qsizetype close = text.indexOf(QLatin1String("-->"), open);
    if (close < 0)
        return false;
    return close > position;
}

} // namespace EdiabasApiDetect
