/*
 * Moves the logging options between a LoggingSettings object and an INI file, and turns the stored
 * separator choices into characters. Reading and writing build their keys and pick their file
 * through the same two helpers, so what save() writes, load() finds again. Both open their own
 * QSettings for the call, so no file state is kept between them.
 */
#include "datalog/loggingsettings.h"

#include "datalog/loggingsettingskeys.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "shell/appsettings.h"
#include "shell/settingsstatus.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr char kLoggerName[] = "logging";
constexpr auto logger = &fileLogger<kLoggerName>;

QString resolved(const QString& iniPath)
{
    return iniPath.isEmpty() ? AppSettings::instance()->filePath() : iniPath;
}

QString key(const char* name)
{
    // Gives for example "logging/timeformat"; QSettings takes the part before the slash as the INI
    // group.
    return QLatin1String(LoggingSettingsKeys::kGroup) + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

namespace Keys = LoggingSettingsKeys;

QString LoggingSettings::defaultLogPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    const QString path = QDir(base).filePath(QStringLiteral("Kovr0_Logs"));
    // mkpath also succeeds when the folder already exists, so repeated calls do no harm.
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

void LoggingSettings::load(const QString& iniPath)
{
    // Fallbacks come from a fresh object, not from this one, so loading into a used object returns
    // missing keys to their defaults. Building it also runs defaultLogPath(), which creates that
    // folder even if the INI names another.
    const LoggingSettings defaults;
    QSettings ini(resolved(iniPath), QSettings::IniFormat);
    timeformat = ini.value(key(Keys::kTimeFormat), defaults.timeformat).toInt();
    CSVSeparator = ini.value(key(Keys::kCsvSeparator), defaults.CSVSeparator).toInt();
    resultFormat = ini.value(key(Keys::kResultFormat), defaults.resultFormat).toInt();
    logfilepath = ini.value(key(Keys::kLogFilePath), defaultLogPath()).toString();
    logfileprefix = ini.value(key(Keys::kLogFilePrefix), defaults.logfileprefix).toString();
    preset = ini.value(key(Keys::kPreset), defaults.preset).toString();
    colUnits = ini.value(key(Keys::kColUnits), defaults.colUnits).toBool();
    commaAsDecimalSeparator
        = ini.value(key(Keys::kCommaAsDecimalSeparator), defaults.commaAsDecimalSeparator).toBool();
    fillAllColumns = ini.value(key(Keys::kFillAllColumns), defaults.fillAllColumns).toBool();
    enableMarkers = ini.value(key(Keys::kEnableMarkers), defaults.enableMarkers).toBool();
    startImmediately = ini.value(key(Keys::kStartImmediately), defaults.startImmediately).toBool();
    // Catches a blank path, a removed folder and a path that names a file. Only this object
    // changes; the INI keeps the old path until save().
    if (logfilepath.trimmed().isEmpty() || !QFileInfo(logfilepath).isDir())
        logfilepath = defaultLogPath();
}

bool LoggingSettings::save(const QString& iniPath) const
{
    const QString path = resolved(iniPath);
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(key(Keys::kTimeFormat), timeformat);
    ini.setValue(key(Keys::kCsvSeparator), CSVSeparator);
    ini.setValue(key(Keys::kResultFormat), resultFormat);
    ini.setValue(key(Keys::kLogFilePath), logfilepath);
    ini.setValue(key(Keys::kLogFilePrefix), logfileprefix);
    ini.setValue(key(Keys::kPreset), preset);
    ini.setValue(key(Keys::kColUnits), colUnits);
    ini.setValue(key(Keys::kCommaAsDecimalSeparator), commaAsDecimalSeparator);
    ini.setValue(key(Keys::kFillAllColumns), fillAllColumns);
    ini.setValue(key(Keys::kEnableMarkers), enableMarkers);
    ini.setValue(key(Keys::kStartImmediately), startImmediately);
    // Forces the write now, so that status() below reports its outcome; otherwise it could happen
    // as late as the destructor, after the result was chosen.
    ini.sync();
    if (ini.status() == QSettings::NoError)
        return true;
    // QSettings replaces the file whole, so the old one is still there to read.
    KLOG_WARN(logger(), "LoggingSettings: write FAILED for %s to %S status=%s", Keys::kGroup, path,
              settingsStatusName(ini.status()));
    return false;
}

QChar LoggingSettings::csvSeparatorChar() const
{
    // 0 and any unknown number share the default branch: a stored 7 gives ";".
    switch (CSVSeparator) {
    case 1:
        return QLatin1Char(',');
    case 2:
        return QLatin1Char('\t');
    default:
        return QLatin1Char(';');
    }
}

QChar LoggingSettings::decimalSeparatorChar() const
{
    return commaAsDecimalSeparator ? QLatin1Char(',') : QLatin1Char('.');
}
