// JobRunner's reads of ECU description files and its file writer: plain file work on the
// calling thread, never through EDIABAS, so it works while EDIABAS is busy or lent.
#include "jsscripting/jobrunner.h"

#include "diagnostics/logformat.h"
#include "ediabas/prgtable.h"
#include "ediabas/prgutils.h"
#include "platform/wholefile.h"
#include "scripting/jobdescriptionobject.h"
#include "scripting/prgtablecells.h"
#include "scripting/sgbdqueries.h"

#include <QJsonDocument>

#include <memory>

namespace {

// Turns the ECU text into the file name that the reads below hand to PRGUtils along with
// ecuPath(), so table and job lookups for one text open the same file.
QString prgFile(const QString& ecu)
{
    return SgbdQueries::prgFileName(ecu);
}

// The text as JSON string content: quotes, backslashes and control characters escaped.
QString jsonStringContent(const QString& text)
{
    // The one-element array lets Qt do the escaping, and Compact adds no white space, which the
    // fixed cut relies on. The text a"b becomes ["a\"b"], 8 bytes; mid(2, 4) leaves a\"b. An empty
    // text gives [""], 4 bytes, and so an empty result.
    const QByteArray array = QJsonDocument(QJsonArray{ text }).toJson(QJsonDocument::Compact);
    // ["..."] less the brackets and the quotes.
    return QString::fromUtf8(array.mid(2, array.size() - 4));
}

} // namespace

QString JobRunner::tableToJson(const PRGTable& table)
{
    const PrgTableCells cells = PrgTableCells::cut(table.text);
    // Without headers the root is an empty array, not an object, so a reader must test for meta
    // before using it.
    if (cells.headers.isEmpty())
        return QStringLiteral("[]");
    QJsonArray data;
    QJsonArray keyed;
    // Both arrays grow in one pass, so data[i] and dataKeyed[i] are the same row, first by
    // position, then as rowObject builds it.
    for (const QStringList& row : cells.rows) {
        data.append(QJsonArray::fromStringList(row));
        keyed.append(cells.rowObject(row));
    }
    // rows and cols are copied from the table's own counts, while header and both row arrays come
    // from cutting its text.
    const QJsonObject meta{
        { QStringLiteral("name"), table.name() },
        { QStringLiteral("ecu"), table.ecuName() },
        { QStringLiteral("rows"), table.rowCount },
        { QStringLiteral("cols"), table.columnCount },
        { QStringLiteral("header"), QJsonArray::fromStringList(cells.headers) },
    };
    const QJsonObject object{
        { QStringLiteral("meta"), meta },
        { QStringLiteral("data"), data },
        { QStringLiteral("dataKeyed"), keyed },
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList JobRunner::listTables(const QString& ecu)
{
    const QString file = prgFile(ecu);
    KLOG_INFO(m_logger, "listTables ecu=%S prg=%S", ecu, file);
    const QStringList names = PRGUtils::listTableNames(PRGUtils::ecuPath(), file);
    KLOG_DEBUG(m_logger, "listTables returned %d tables", names.size());
    return names;
}

QString JobRunner::readTable(const QString& ecu, const QString& tableName)
{
    KLOG_INFO(m_logger, "readTable ecu=%S table=%S", ecu, tableName);
    // The table is owned here and freed on return, after tableToJson has made its own text of it.
    // Null is the failure answer.
    const std::unique_ptr<PRGTable> table
        = PRGUtils::readTable(PRGUtils::ecuPath(), prgFile(ecu), tableName);
    if (!table) {
        KLOG_ERROR(m_logger, "readTable failed: table not found ecu=%S table=%S", ecu, tableName);
        // The two-argument arg() fills both places in one pass, so an ECU text containing %2 stays
        // as typed; chained calls would replace it. The places sit inside JSON quotes, hence the
        // escaping.
        return QStringLiteral("{\"error\":\"Table not found\",\"ecu\":\"%1\",\"table\":\"%2\"}")
            .arg(jsonStringContent(ecu), jsonStringContent(tableName));
    }
    KLOG_DEBUG(m_logger, "readTable success: rows=%d cols=%d", table->rowCount, table->columnCount);
    return tableToJson(*table);
}

QStringList JobRunner::listJobs(const QString& ecu)
{
    KLOG_INFO(m_logger, "listJobs ecu=%S", ecu);
    const QStringList names = PRGUtils::listJobNames(PRGUtils::ecuPath(), prgFile(ecu));
    KLOG_DEBUG(m_logger, "listJobs returned %d jobs", names.size());
    return names;
}

QString JobRunner::readDescription(const QString& ecu)
{
    KLOG_INFO(m_logger, "readDescription ecu=%S", ecu);
    return PRGUtils::readPrgDescription(PRGUtils::ecuPath(), prgFile(ecu));
}

QString JobRunner::readEcuDescription(const QString& ecu)
{
    KLOG_INFO(m_logger, "readEcuDescription ecu=%S", ecu);
    return PRGUtils::readEcuDescription(PRGUtils::ecuPath(), prgFile(ecu));
}

QJsonArray JobRunner::getJobInfos(const QString& ecu)
{
    KLOG_INFO(m_logger, "getJobInfos ecu=%S", ecu);
    QJsonArray jobs;
    for (const PrgJobEntry& entry : PRGUtils::readJobInfos(PRGUtils::ecuPath(), prgFile(ecu))) {
        // With 32 bits the hex text never outgrows its 8 padded digits: 0x1234 becomes
        // "0x00001234". Scripts get the address as a string, not a number.
        const auto address = static_cast<quint32>(entry.address);
        jobs.append(QJsonObject{
            { QStringLiteral("name"), entry.name },
            { QStringLiteral("address"),
              QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0')) },
        });
    }
    KLOG_DEBUG(m_logger, "getJobInfos returned %d jobs", jobs.size());
    return jobs;
}

QJsonObject JobRunner::getJobDescription(const QString& ecu, const QString& jobName)
{
    KLOG_INFO(m_logger, "getJobDescription ecu=%S job=%S", ecu, jobName);
    // Reads the descriptions of the whole file to pick one, so for many jobs a single
    // getAllJobDescriptions call is cheaper. The name must match exactly, letter case included; an
    // unknown one gives an empty object.
    const QHash<QString, PrgJobInfo> jobs
        = PRGUtils::readJobDescriptions(PRGUtils::ecuPath(), prgFile(ecu));
    const auto it = jobs.constFind(jobName);
    if (it == jobs.constEnd()) {
        KLOG_WARN(m_logger, "getJobDescription: job not found: %S", jobName);
        return {};
    }
    return jobDescriptionObject(*it);
}

QJsonObject JobRunner::getAllJobDescriptions(const QString& ecu)
{
    KLOG_INFO(m_logger, "getAllJobDescriptions ecu=%S", ecu);
    const QHash<QString, PrgJobInfo> jobs
        = PRGUtils::readJobDescriptions(PRGUtils::ecuPath(), prgFile(ecu));
    // QHash has no fixed order, but QJsonObject keeps its keys sorted, so the result comes out by
    // job name.
    QJsonObject byName;
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it)
        byName.insert(it.key(), jobDescriptionObject(it.value()));
    KLOG_DEBUG(m_logger, "getAllJobDescriptions returned %d jobs", byName.size());
    return byName;
}

bool JobRunner::writeFile(const QString& path, const QString& content)
{
    QString reason;
    // The reason for a failure goes to the log only; the caller just gets false.
    if (!WholeFile::writeText(path, content.toUtf8(), &reason)) {
        KLOG_ERROR(m_logger, "writeFile failed: %S (%S)", path, reason);
        return false;
    }
    // Counts UTF-16 units, not bytes written: "ä" counts as 1 but takes 2 bytes in UTF-8.
    KLOG_INFO(m_logger, "writeFile: %S (%d chars)", path, content.size());
    return true;
}
