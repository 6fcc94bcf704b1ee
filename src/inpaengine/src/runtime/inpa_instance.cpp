/*
 * Locates an INPA installation and indexes it once, in load(), for later queries. The root is
 * settled first, then the two data folders, the script table, and last the INI values and the
 * version text. findScript answers from that index, so it does not see scripts added after
 * loading, while findDataFile and startScriptPath list the folders again on each call. Case is
 * ignored either by comparing directory entries or by upper-casing keys, which must happen both
 * when storing and when looking up.
 */
#include "inpaengine/src/runtime/inpa_instance.h"

#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/inpa_ini_text.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Inpa {

namespace {

// The file name part of a name a script writes, with '\' as a separator too.
QString fileNamePart(const QString& name)
{
    // "C:\INPA\e36ds2.IPO" gives "e36ds2.IPO". Without a separator lastIndexOf returns -1, so the
    // cut starts at 0 and keeps the whole name; a name ending in a separator gives an empty text,
    // which the callers reject.
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = path.trimmed();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString iniKey(const QString& section, const QString& key)
{
    // A line feed cannot occur inside a section or key, because the file is split at it, so "A"
    // with "BC" and "AB" with "C" stay different keys.
    return (section + QLatin1Char('\n') + key).toUpper();
}

} // namespace

QString findEntryCaseInsensitive(const QString& folder, const QString& name)
{
    // The entries come in whatever order the file system gives them, so if "Sgdat" and "SGDAT"
    // both exist either one may be returned.
    const QDir dir(folder);
    const QStringList entries = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return QString();
}

bool isInpaRoot(const QString& folder)
{
    return !findEntryCaseInsensitive(folder, QStringLiteral("CFGDAT")).isEmpty()
        && !findEntryCaseInsensitive(folder, QStringLiteral("SGDAT")).isEmpty();
}

QString detectInpaRoot(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    if (isInpaRoot(folder))
        return QDir::cleanPath(folder);
    const QDir dir(folder);
    // Hidden sub-folders are not listed here, unlike in findEntryCaseInsensitive, so an
    // installation inside one is not detected.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString path = folder + QLatin1Char('/') + sub;
        if (isInpaRoot(path))
            return QDir::cleanPath(path);
    }
    return QString();
}

QHash<QString, QString> parseInpaIni(const QString& file)
{
    QHash<QString, QString> table;
    const std::optional<QString> text = readWindows1252File(file);
    if (!text)
        return table;
    // Keys that come before the first header are stored under an empty section name.
    QString section;
    for (const QString& raw : text->split(QLatin1Char('\n'))) {
        // Trimming also removes the '\r' that Windows line ends leave after the split.
        const QString line = raw.trimmed();
        if (isIniCommentLine(line))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = iniHeaderName(line);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' (-1) and lines with nothing before it (0). Only the first '='
        // separates, so "A=b=c" stores "b=c" under A.
        if (equals < 1)
            continue;
        const QString key = iniKey(section, line.left(equals).trimmed());
        if (!table.contains(key))
            table.insert(key, line.mid(equals + 1).trimmed());
    }
    return table;
}

std::unique_ptr<InpaInstance> InpaInstance::load(const QString& folder)
{
    const QString root = detectInpaRoot(folder);
    if (root.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<InpaInstance> instance(new InpaInstance);
    instance->root = root;
    instance->cfgdatDir = findEntryCaseInsensitive(root, QStringLiteral("CFGDAT"));
    instance->sgdatDir = findEntryCaseInsensitive(root, QStringLiteral("SGDAT"));

    const QDir sgdat(instance->sgdatDir);
    for (const QString& name :
         sgdat.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // The last four characters are the extension: "e36ds2.ipo" is stored as "E36DS2". If two
        // files differ only in case, the one listed later replaces the earlier.
        if (name.endsWith(QLatin1String(".ipo"), Qt::CaseInsensitive))
            instance->scripts.insert(name.chopped(4).toUpper(),
                                     instance->sgdatDir + QLatin1Char('/') + name);
    }

    const QString ini = findEntryCaseInsensitive(instance->cfgdatDir, QStringLiteral("INPA.INI"));
    if (!ini.isEmpty()) {
        const QHash<QString, QString> values = parseInpaIni(ini);
        const auto value = [&values](const char* section, const QString& key) {
            return values.value(iniKey(QLatin1String(section), key));
        };
        instance->version = value("INFO", QStringLiteral("VERSION"));
        instance->date = value("INFO", QStringLiteral("DATUM"));
        instance->variant = value("INFO", QStringLiteral("VARIANTE"));
        instance->language = value("ENVIRON", QStringLiteral("LANGUAGE"));
        const QString mode = value("SCRIPT", QStringLiteral("SCRIPTSELECT")).toUpper();
        // An empty or missing entry keeps the default mode "LIST".
        if (!mode.isEmpty())
            instance->scriptSelectMode = mode;
        instance->title = value("CONFIG", QStringLiteral("TITEL"));
        // F1, F10, F11 and F20 belong to INPA itself.
        for (int key = 2; key <= 19; ++key) {
            // Of the 18 numbers from 2 to 19 these two drop out, so at most 16 entries result.
            // Keys without a value are left out as well, and the rising loop keeps the list in
            // ascending order.
            if (key == 10 || key == 11)
                continue;
            const QString fkey = value("CONFIG", QStringLiteral("F%1").arg(key));
            if (fkey.isEmpty())
                continue;
            const QString label = value("CONFIG", QStringLiteral("F%1_TEXT").arg(key));
            instance->fkeys.append({ key, fkey, label.isEmpty() ? fkey : label });
        }
    }

    const QString versionFile = findEntryCaseInsensitive(root, QStringLiteral("VERSION.TXT"));
    if (!versionFile.isEmpty())
        instance->versionText = readWindows1252File(versionFile).value_or(QString()).trimmed();
    return instance;
}

QString InpaInstance::findScript(const QString& name) const
{
    // Only the file name counts; the folder a script writes before it plays no part.
    // "C:\INPA\SGDAT\e36ds2.IPO" and "e36ds2" both look up "E36DS2", and a bare ".ipo" ends up
    // empty and finds nothing.
    QString base = fileNamePart(name);
    if (base.endsWith(QLatin1String(".ipo"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return QString();
    return scripts.value(base.toUpper());
}

QString InpaInstance::findDataFile(const QString& name) const
{
    const QString file = fileNamePart(name);
    if (file.isEmpty())
        return QString();
    const QString inCfgdat = findEntryCaseInsensitive(cfgdatDir, file);
    return inCfgdat.isEmpty() ? findEntryCaseInsensitive(sgdatDir, file) : inCfgdat;
}

bool isGermanLanguage(const QString& language)
{
    return language.startsWith(QLatin1String("DEUTSCH"), Qt::CaseInsensitive)
        || language.startsWith(QLatin1String("GERMAN"), Qt::CaseInsensitive);
}

QString startScriptName(const QString& language)
{
    // An unset language, as when there is no INPA.INI, counts as not German and selects
    // STARTUS.IPO.
    return isGermanLanguage(language) ? QStringLiteral("STARTGER.IPO")
                                      : QStringLiteral("STARTUS.IPO");
}

bool InpaInstance::isGerman() const
{
    return isGermanLanguage(language);
}

QString InpaInstance::startScriptPath() const
{
    const QString name = startScriptName(language);
    const QString inCfgdat = findEntryCaseInsensitive(cfgdatDir, name);
    return inCfgdat.isEmpty() ? findEntryCaseInsensitive(sgdatDir, name) : inCfgdat;
}

QString InpaInstance::summaryText() const
{
    QStringList parts;
    // The INI value goes before the text of VERSION.TXT. With neither, the date is dropped too,
    // and an installation without keys or scripts reads "English, 0 series, 0 scripts".
    const QString shown = version.isEmpty() ? versionText : version;
    if (!shown.isEmpty()) {
        QString part = QStringLiteral("INPA %1").arg(shown);
        if (!date.isEmpty())
            part += QStringLiteral(" (%1)").arg(date);
        parts << part;
    }
    parts << (isGerman() ? QStringLiteral("German") : QStringLiteral("English"));
    parts << QStringLiteral("%1 series").arg(fkeys.size());
    parts << QStringLiteral("%1 scripts").arg(scripts.size());
    return parts.join(QLatin1String(", "));
}

void registerInpaRootAliases(INpaHostImports& imports, const QString& root)
{
    QString path = root;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const std::string target = path.toUtf8().toStdString();
    imports.addPathAlias("C:\\EC-APPS\\INPA", target);
    // A path written without a drive does not begin with the first prefix, so it needs an alias of
    // its own.
    imports.addPathAlias("\\EC-APPS\\INPA", target);
    imports.setInpaRoot(target);
}

} // namespace Inpa
