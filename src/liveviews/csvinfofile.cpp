/*
 * Writes the side file that describes an exported CSV and builds the default path for such an
 * export.
 */
#include "liveviews/csvinfofile.h"

#include "datalog/loggingsettings.h"
#include "datalog/loggingsettingskeys.h"
#include "shell/appsettings.h"

#include <QDir>

void writeCsvInfoFile(const QString& csvPath, qint64 startMs, const QList<CsvInfoColumn>& columns)
{
    CsvInfo info;
    info.startTime = startMs;
    info.timeFormat = 0;
    info.separator = QLatin1Char(',');
    info.columns = columns;
    // Numbers the copy held in info, so the caller's list keeps its own numbers.
    for (qsizetype i = 0; i < info.columns.size(); ++i)
        info.columns[i].number = int(i + 1);
    CsvInfoFileWriter::write(csvPath + QStringLiteral(".info"), info);
}

QString defaultExportFolder()
{
    // Made whether or not the setting names another folder.
    const QString fallback = LoggingSettings::defaultLogPath();
    return AppSettings::instance()
        ->value(QLatin1String(LoggingSettingsKeys::kGroup),
                QLatin1String(LoggingSettingsKeys::kLogFilePath), fallback)
        .toString();
}

QString defaultExportPath(const QString& baseName, const QString& suffix)
{
    QString name = baseName + suffix;
    // Windows allows no colon in a file name. "Run 12:30" with ".csv" becomes "Run_12-30.csv"; the
    // folder is added afterwards, so its own colon and blanks stay.
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QDir(defaultExportFolder()).filePath(name);
}
