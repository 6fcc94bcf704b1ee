/*
 * Maps the ADX files of a folder to ECU and job names and back. loadAdxLibrary() parses the files
 * and lists their jobs, makeAdxJob() turns one into a CJob, and findAdxFile() goes from an ECU
 * name back to a file by comparing file names alone. Both directions use adxJobNameForFile(), so
 * they agree on the name.
 */
#include "adx/adxlibrary.h"

#include "adx/adxdefinitionparser.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kPrefix = QStringLiteral("ADX_");
const QString kMonitorJob = QStringLiteral("MONITOR");

QFileInfoList listDefinitions(const QString& folder)
{
    // Without QDir::CaseSensitive the filter matches "*.ADX" too; QDir::Name sorts
    // case-sensitively.
    return QDir(folder).entryInfoList({ QStringLiteral("*.adx") }, QDir::Files, QDir::Name);
}

QString telegramOf(const AdxDefinition& definition, const QString& commandId)
{
    for (const AdxStep& step : definition.steps(commandId)) {
        if (step.kind != AdxStep::Kind::Send)
            continue;
        // Only the first Send step counts: when it has no bytes the placeholder is used, and later
        // steps are not searched. Bytes 12 05 become "1205".
        if (step.command.bytes.isEmpty())
            break;
        return QString::fromLatin1(step.command.bytes.toHex().toUpper());
    }
    return QStringLiteral("ADX");
}

} // namespace

QString adxLibraryDir()
{
    return QDir::current().absoluteFilePath(QStringLiteral("config/adx"));
}

bool isAdxJobName(const QString& name)
{
    return name.trimmed().startsWith(kPrefix, Qt::CaseInsensitive);
}

QString adxJobNameForFile(const QString& fileName)
{
    QString base = QFileInfo(fileName).completeBaseName();
    for (QChar& c : base) {
        const char16_t code = c.unicode();
        // isLetterOrNumber() also accepts letters such as umlauts, hence the ASCII test. "my
        // car.v2.adx" becomes "ADX_MY_CAR_V2".
        const bool asciiLetterOrDigit = code < 128 && c.isLetterOrNumber();
        c = asciiLetterOrDigit ? c.toUpper() : QLatin1Char('_');
    }
    return kPrefix + base;
}

QString adxCommandForJobName(const QString& jobName)
{
    // The empty result fits AdxSerialRunner::run(), which takes an empty command id as the monitor
    // command.
    return jobName.compare(kMonitorJob, Qt::CaseInsensitive) == 0 ? QString() : jobName;
}

QString findAdxFile(const QString& jobName, const QString& folder)
{
    if (!isAdxJobName(jobName))
        return QString();
    // Generated names are upper case throughout, so raising the wanted name makes the plain
    // comparison ignore case.
    const QString target = jobName.trimmed().toUpper();
    for (const QFileInfo& file : listDefinitions(folder)) {
        if (adxJobNameForFile(file.fileName()) == target)
            return file.absoluteFilePath();
    }
    return QString();
}

QList<AdxLibraryEntry> loadAdxLibrary(const QString& folder)
{
    QList<AdxLibraryEntry> entries;
    // A file that fails to parse still gets an entry, with its error and no jobs, so that the
    // reason can be shown.
    for (const QFileInfo& file : listDefinitions(folder)) {
        AdxLibraryEntry entry;
        entry.fileName = file.fileName();
        entry.filePath = file.absoluteFilePath();
        entry.jobName = adxJobNameForFile(entry.fileName);
        const AdxDefinition definition
            = AdxDefinitionParser::parseFile(entry.filePath, &entry.error);
        entry.usable = definition.valid;
        entry.title = definition.title.isEmpty() ? file.completeBaseName() : definition.title;
        if (entry.usable) {
            for (const AdxDataCommand& command : definition.dataCommands())
                entry.jobs.append(
                    { command.isMonitor ? kMonitorJob : command.id, command.id, command.title });
        }
        entries.append(entry);
    }
    return entries;
}

// The std::string fields are filled as UTF-8, which is what toStdString() gives.
CJob makeAdxJob(const AdxLibraryEntry& entry, const AdxLibraryJob& job)
{
    CJob out;
    out.ecu = entry.jobName.toStdString();
    out.ecuDescription = entry.title.toStdString();
    out.jobName = job.jobName.toStdString();
    out.displayName = job.title.toStdString();
    out.comment
        = (job.title + QStringLiteral(" (") + entry.fileName + QLatin1Char(')')).toStdString();
    // A file that no longer parses gives no steps, so the placeholder.
    const AdxDefinition definition = AdxDefinitionParser::parseFile(entry.filePath);
    out.telegram = telegramOf(definition, job.commandId).toStdString();
    return out;
}
