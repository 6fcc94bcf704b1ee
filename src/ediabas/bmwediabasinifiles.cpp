/*
 * Finds the EDIABAS INI files and reads or changes single values in them. Paths are searched
 * beside the loaded DLL first, then in the configuration folders. Nothing is cached: getters look
 * up the path and read the file on each call, so they follow a newly loaded DLL or an edited file.
 * The setters check the text, read the file, change its lines in memory and write it back whole,
 * so a refusal leaves the file untouched.
 */
#include "ediabas/bmwediabasinifiles.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/configtext.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/inilines.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr char kEdiabasIni[] = "ediabas.ini";
constexpr char kObdIni[] = "obd.ini";
constexpr char kRplusIni[] = "Rplus.ini";
constexpr char kConfigurationSection[] = "Configuration";
constexpr char kInterfaceKey[] = "Interface";
constexpr char kEcuPathKey[] = "EcuPath";
constexpr char kPortKey[] = "Port";
constexpr char kHardwareKey[] = "Hardware";

// Callers may pass null when they do not want the reason.
void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// Gives a clean absolute path, or empty when nothing is there or the name belongs to a folder.
QString existingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// An INI file read whole and split into lines; empty lines when it cannot be read.
struct IniFile
{
    ConfigText config;
    QStringList lines;
    bool ok = false;

    static IniFile read(const QString& path, QString* error = nullptr)
    {
        IniFile file;
        // Only logs and leaves error alone, so the setters test for an empty path themselves to
        // give a reason.
        if (path.isEmpty()) {
            KLOG_DEBUG(logger(), "BmwEdiabasIniFiles: configuration file not found");
            return file;
        }
        if (!readConfigText(path, file.config, error))
            return file;
        file.lines = IniLines::split(file.config.text);
        // Set last: ok is true only when lines holds the file's content. A setter must not write
        // without it, or it would replace the file with almost nothing.
        file.ok = true;
        return file;
    }

    // The lines keep the file's stored form, so the section name is converted before the search
    // and the value converted back for the caller.
    QString value(const QString& section, const QString& key) const
    {
        return config.plain(IniLines::valueInSection(lines, config.stored(section), key));
    }

    // The value of the section, or of a line before the first section when that one is empty.
    QString valueWithFallback(const QString& section, const QString& key) const
    {
        // A key that is present but empty counts like a missing one and also leads to the
        // fallback.
        const QString inSection = value(section, key);
        if (!inSection.isEmpty())
            return inSection;
        return config.plain(IniLines::valueBeforeFirstSection(lines, key));
    }

    bool write(const QString& path, QString* error)
    {
        // Only the text is replaced; everything else in config stays as it was read and goes into
        // the write.
        config.text = IniLines::join(lines);
        return writeConfigText(path, config, error);
    }
};

// True means refused, with the reason in error, so callers return false on true.
bool refuseControlCharacters(const QString& text, const QString& what, QString* error)
{
    if (!containsControlCharacter(text))
        return false;
    setError(error, controlCharacterMessage(what));
    return true;
}

} // namespace

QString BmwEdiabasIniFiles::fileBesideLoadedDll(const QString& fileName)
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    if (!info.loaded)
        return {};
    // The folder comes from the path of the DLL actually loaded, not from a configured one.
    return existingFile(QFileInfo(info.path).absoluteDir().filePath(fileName));
}

QString BmwEdiabasIniFiles::fileInConfigDir(const QString& fileName)
{
    // A variable that is set but empty means the current folder. When the file is not in the named
    // folder, the search goes on to the fixed folder on Windows and ends elsewhere.
    if (qEnvironmentVariableIsSet("EDIABAS_CONFIG_DIR")) {
        const QString folder = qEnvironmentVariable("EDIABAS_CONFIG_DIR");
        const QString path = existingFile(
            QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(fileName));
        if (!path.isEmpty())
            return path;
    }
#ifdef Q_OS_WIN
    return existingFile(QStringLiteral("C:/EDIABAS/Bin/") + fileName);
#else
    return {};
#endif
}

QString BmwEdiabasIniFiles::locate(const QString& fileName)
{
    const QString beside = fileBesideLoadedDll(fileName);
    return beside.isEmpty() ? fileInConfigDir(fileName) : beside;
}

QString BmwEdiabasIniFiles::ediabasIniPath() const
{
    return locate(QLatin1String(kEdiabasIni));
}

// Prefers the folder where ediabas.ini was found, so that the files belong to one configuration.
// If ediabas.ini exists only in the configuration folder and obd.ini both there and beside the
// DLL, the one in the configuration folder is taken, though locate() alone would pick the other.
QString BmwEdiabasIniFiles::besideEdiabasIni(const QString& fileName)
{
    if (const QString ini = locate(QLatin1String(kEdiabasIni)); !ini.isEmpty()) {
        const QString sibling = existingFile(QFileInfo(ini).absoluteDir().filePath(fileName));
        if (!sibling.isEmpty())
            return sibling;
    }
    return locate(fileName);
}

QString BmwEdiabasIniFiles::obdIniPath() const
{
    return besideEdiabasIni(QLatin1String(kObdIni));
}

QString BmwEdiabasIniFiles::rplusIniPath() const
{
    return besideEdiabasIni(QLatin1String(kRplusIni));
}

// Needs all three: a loaded DLL, the BMW implementation, and an ediabas.ini that can be found.
bool BmwEdiabasIniFiles::isAvailable() const
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    return info.loaded && info.implementation == EdiabasLoader::kImplementationBmw
        && !ediabasIniPath().isEmpty();
}

// [Configuration] wins; a line above the first section counts only when that gives nothing.
// setInterface() keeps both places in step.
QString BmwEdiabasIniFiles::interfaceText() const
{
    return IniFile::read(ediabasIniPath())
        .valueWithFallback(QLatin1String(kConfigurationSection), QLatin1String(kInterfaceKey));
}

QString BmwEdiabasIniFiles::ecuPath() const
{
    return IniFile::read(ediabasIniPath())
        .valueWithFallback(QLatin1String(kConfigurationSection), QLatin1String(kEcuPathKey));
}

// "STD:OBD" gives "OBD"; any other kind of interface, such as "ENET", gives an empty string.
QString BmwEdiabasIniFiles::obdSection() const
{
    const QString value = interfaceText();
    if (!value.startsWith(QLatin1String("STD:"), Qt::CaseInsensitive))
        return {};
    return value.mid(4);
}

QStringList BmwEdiabasIniFiles::obdSections() const
{
    // Without the file the lines are empty, so the list is empty too and no error is raised.
    const IniFile file = IniFile::read(obdIniPath());
    QStringList names;
    for (const QString& name : IniLines::sectionNames(file.lines))
        names.append(file.config.plain(name));
    return names;
}

QStringList BmwEdiabasIniFiles::rplusSections() const
{
    const IniFile file = IniFile::read(rplusIniPath());
    QStringList names;
    // Unlike in obdSections(), blanks around the name are removed.
    for (const QString& name : IniLines::sectionNames(file.lines))
        names.append(file.config.plain(name).trimmed());
    return names;
}

QString BmwEdiabasIniFiles::obdPort(const QString& section) const
{
    return IniFile::read(obdIniPath()).value(section, QLatin1String(kPortKey));
}

QString BmwEdiabasIniFiles::obdHardwareValue(const QString& section) const
{
    return IniFile::read(obdIniPath()).value(section, QLatin1String(kHardwareKey));
}

QString BmwEdiabasIniFiles::rplusValue(const QString& section, const QString& key) const
{
    return IniFile::read(rplusIniPath()).value(section, key);
}

bool BmwEdiabasIniFiles::setInterface(const QString& value, QString* error) const
{
    if (refuseControlCharacters(value, QStringLiteral("Interface value"), error))
        return false;
    const QString path = ediabasIniPath();
    if (path.isEmpty()) {
        setError(error, QStringLiteral("ediabas.ini not found"));
        return false;
    }
    IniFile file = IniFile::read(path, error);
    // Asked after reading, because the answer depends on the file's own config, and before any
    // line changes.
    if (!file.ok || file.config.refuseUnstorable(value, QStringLiteral("Interface value"), error))
        return false;
    const QString key = QLatin1String(kInterfaceKey);
    const QString stored = file.config.stored(value);
    const bool crLf = file.config.usesCrLf();
    IniLines::setKeyInSection(file.lines, QLatin1String(kConfigurationSection), key, stored, crLf);
    // A line above the first section is updated only if it exists, so no second copy is created
    // and an old one cannot contradict the new value.
    if (IniLines::findKeyBeforeFirstSection(file.lines, key) >= 0)
        IniLines::setKeyBeforeFirstSection(file.lines, key, stored, crLf);
    // Until here only memory has changed; the log line follows a successful write.
    if (!file.write(path, error))
        return false;
    KLOG_INFO(logger(), "ediabas.ini: Interface=%S", value);
    return true;
}

bool BmwEdiabasIniFiles::setObdPort(const QString& section, const QString& port,
                                    QString* error) const
{
    // The section name is checked like the port, as both are passed on to the line editing below.
    if (refuseControlCharacters(port, QStringLiteral("Port value"), error)
        || refuseControlCharacters(section, QStringLiteral("section name"), error))
        return false;
    // An interface of just "STD:" ends here, as its section is empty. Trimming serves the test
    // only; the name is used as given.
    if (section.trimmed().isEmpty()) {
        setError(error, QStringLiteral("obd.ini section name is empty"));
        return false;
    }
    const QString path = obdIniPath();
    // Tested here because read() gives no reason for an empty path.
    if (path.isEmpty()) {
        setError(error, QStringLiteral("obd.ini not found"));
        return false;
    }
    IniFile file = IniFile::read(path, error);
    if (!file.ok || file.config.refuseUnstorable(port, QStringLiteral("Port value"), error)
        || file.config.refuseUnstorable(section, QStringLiteral("section name"), error))
        return false;
    // Only the section is written: obdPort() reads no line above the first section, so there is no
    // second copy to match.
    IniLines::setKeyInSection(file.lines, file.config.stored(section), QLatin1String(kPortKey),
                              file.config.stored(port), file.config.usesCrLf());
    if (!file.write(path, error))
        return false;
    KLOG_INFO(logger(), "obd.ini: [%S] Port=%S", section, port);
    return true;
}
