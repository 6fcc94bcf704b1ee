/*
 * Turns the reply of a serial job into named results on the job. loadTables fills a hash of tables
 * keyed by ECU name and must run before fillJobResults can find rows. fillJobResults picks the
 * table by the job's ECU and the rows by its telegram, then passes the fitting rows to
 * solveResults, which gets the scaled number from getSingleResult and adds it to the job. Ignition
 * bits are added separately and need no table.
 */
#include "jobs/ecudatasolver.h"

#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "jobs/ecudataresponse.h"
#include "jobs/ecudatatable.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdint>

namespace {
constexpr char kFolder[] = "ecudata";
constexpr char kTableSuffix[] = "_DATATABLE";
constexpr char kSerialSuffix[] = "_SERIAL";

// The body control unit reports its ignition inputs as bits of one reply byte.
constexpr char kIgnitionEcu[] = "BMSS501_SERIAL";
constexpr char kIgnitionJobPrefix[] = "STATUS_DIGITAL";
constexpr int kIgnitionByte = 7;
// Bits 0 to 5 are reported; bits 6 and 7 of the byte are ignored.
constexpr int kIgnitionBits = 6;

QString scientific(double value)
{
    return QString::asprintf("%E", value);
}
} // namespace

EcuDataSolver::EcuDataSolver(QObject* parent)
    : QObject(parent)
    , m_logger(log4cplus::Logger::getInstance("datatable"))
{
}

// Only the file names matter here: the part before the suffix becomes the key, so
// BMSS501_DATATABLE serves jobs of BMSS501_SERIAL. A missing or empty folder leaves the hash empty
// and still returns true.
bool EcuDataSolver::loadTables()
{
    const QDir dir(QString::fromLatin1(kFolder));
    const QStringList entries
        = dir.entryList({ QLatin1String("*") + QLatin1String(kTableSuffix) },
                        QDir::Files | QDir::CaseSensitive, QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries) {
        const QString path = dir.absolutePath() + u'/' + entry;
        KLOG_DEBUG(m_logger, "read datafile:%S", path);
        const QString baseName = QFileInfo(path).baseName();
        const qsizetype at = baseName.indexOf(QLatin1String(kTableSuffix));
        // Rejects a name with nothing before the suffix, and one with a dot before it:
        // A.B_DATATABLE has the base name A, which holds no suffix.
        if (at <= 0)
            continue;
        const QString key = baseName.left(at);
        auto* table = new EcuDataTable(key, this);
        table->loadTable(path);
        KLOG_DEBUG(m_logger, "insert datatable: %S", key);
        // Two names can give one key, as X_DATATABLE and X_DATATABLE_DATATABLE both give X. The
        // later table wins; the earlier one is deleted now and does not stay a child until this
        // object dies.
        if (EcuDataTable* earlier = m_tables.value(key))
            delete earlier;
        m_tables.insert(key, table);
    }
    return true;
}

EcuDataTable* EcuDataSolver::getEcuDataTable(CJob& job)
{
    KLOG_DEBUG(m_logger, "getEcuDataTable for job: %S", job.jobName);
    const QString key = QString::fromStdString(job.ecu).remove(QLatin1String(kSerialSuffix));
    KLOG_DEBUG(m_logger, "key: %S", key);
    EcuDataTable* table = m_tables.value(key);
    if (!table) {
        KLOG_ERROR(m_logger, "no EcuDataTable found for key: %S", key);
        return nullptr;
    }
    KLOG_DEBUG(m_logger, "return EcuDataTable: %S", table->name());
    return table;
}

bool EcuDataSolver::fillJobResults(CJob& job, EcuDataResponse& response)
{
    KLOG_DEBUG(m_logger, "fillJobResults: %S", job.jobName);
    const QByteArray reply = response.data();
    // Comes before the table lookup, so these results reach the job even when the function then
    // returns false.
    addIgnitionBits(job, reply);

    EcuDataTable* table = getEcuDataTable(job);
    if (!table)
        return false;
    // getResultsByTelegram appends, so the rows of the previous decode must go first.
    m_rows.clear();
    if (!table->getResultsByTelegram(job, m_rows))
        return false;
    // A row that reaches beyond the reply is logged and skipped; the others are still decoded and
    // the return value stays true.
    for (ResultInfoRow& row : m_rows) {
        if (row.fitsDataLength(reply.size())) {
            solveResults(job, row, response);
            continue;
        }
        KLOG_ERROR(m_logger, "fillJobResults: row byte [%d] type [%S] does not fit dataLen [%d]",
                   row.byteIndex.toInt(), row.dataType, reply.size());
    }
    return true;
}

void EcuDataSolver::addIgnitionBits(CJob& job, const QByteArray& reply)
{
    if (job.ecu != kIgnitionEcu || !job.jobName.starts_with(kIgnitionJobPrefix)
        || reply.size() <= kIgnitionByte)
        return;
    const auto bits = static_cast<unsigned char>(reply.at(kIgnitionByte));
    for (int bit = 0; bit < kIgnitionBits; ++bit) {
        // With a byte of 0x05, ZUENDUNG0_AKTIV and ZUENDUNG2_AKTIV get the value 1 and the other
        // four get 0.
        const int value = (bits >> bit) & 1;
        CJobResult result;
        result.name = "ZUENDUNG" + std::to_string(bit) + "_AKTIV";
        result.displayName = result.name;
        result.formatName = "int";
        result.format = CJobResult::FormatInteger;
        result.intValue = static_cast<int16_t>(value);
        result.realValue = value;
        result.text = scientific(value);
        KLOG_DEBUG(m_logger, "addResult: %S,%S", result.name, result.displayName);
        job.addResult(result);
    }
}

double EcuDataSolver::getSingleResult(ResultInfoRow& row, EcuDataResponse& response)
{
    const QByteArray reply = response.data();
    // Tested again because this method can be called without fillJobResults; byteAt itself checks
    // no range.
    if (!row.fitsDataLength(reply.size())) {
        KLOG_ERROR(m_logger, "getSingleResult: row byte [%d] type [%S] does not fit dataLen [%d]",
                   row.byteIndex.toInt(), row.dataType, reply.size());
        return 0.0;
    }
    const int at = row.byteIndex.toInt();
    const auto byteAt = [&reply](int i) { return static_cast<unsigned char>(reply.at(i)); };
    const double factorA = parseFactor(row.factorA);
    const double factorB = parseFactor(row.factorB);

    // The type cell picks width, sign and byte order: 2 is an unsigned byte, 3 a signed one, 4 a
    // signed word with the low byte first, 5 an unsigned and 7 a signed word with the high byte
    // first. For the bytes FF 9C, type 5 gives 65436, type 7 gives -100 and type 4 gives -25345.
    double raw = 0.0;
    if (row.dataType == QLatin1String("2")) {
        const int c = byteAt(at);
        KLOG_DEBUG(m_logger, "c=%d,signed_c=%d", c, static_cast<int8_t>(c));
        raw = c;
    } else if (row.dataType == QLatin1String("3")) {
        const int c = static_cast<int8_t>(byteAt(at));
        KLOG_DEBUG(m_logger, "type=3: c=%d", c);
        raw = c;
    } else if (row.dataType == QLatin1String("4")) {
        const int low = byteAt(at);
        const int high = byteAt(at + 1);
        const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
        KLOG_DEBUG(m_logger, "%d", at);
        KLOG_DEBUG(m_logger, "%S,c1=%d,c2=%d,c3=%f", row.name, low, high,
                   static_cast<double>(value));
        KLOG_DEBUG(m_logger, "fact_a=%f,fact_b=%f", factorA, factorB);
        KLOG_DEBUG(m_logger, "type=4: val2= %f, val1=%f", value * factorA + factorB,
                   static_cast<double>(value));
        raw = value;
    } else if (row.dataType == QLatin1String("5")) {
        const int high = byteAt(at);
        const int low = byteAt(at + 1);
        const int value = (high << 8) | low;
        KLOG_DEBUG(m_logger, "c1=%d,c2=%d,c3=%d", high, low, value);
        raw = value;
    } else if (row.dataType == QLatin1String("7")) {
        const int high = byteAt(at);
        const int low = byteAt(at + 1);
        raw = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
    } else {
        KLOG_WARN(m_logger, "unknown type: %S", row.dataType);
        // Leaves before the scaling, so an unknown type gives 0 and not factor B.
        return 0.0;
    }
    // A raw -100 with the factors 0.1 and 5 gives -5.
    return raw * factorA + factorB;
}

void EcuDataSolver::solveResults(CJob& job, ResultInfoRow& row, EcuDataResponse& response)
{
    KLOG_DEBUG(m_logger, "solveresult: %S", row.name);
    const double value = getSingleResult(row, response);
    CJobResult result;
    result.name = row.jobName.toStdString();
    result.displayName = (row.longName.isEmpty() ? row.jobName : row.longName).toStdString();
    result.comment = row.longName.toStdString();
    result.formatName = "real";
    result.format = CJobResult::FormatReal;
    result.realValue = value;
    result.text = scientific(value);
    result.unit = row.unit.toStdString();
    result.numberFormat = row.displayFormat.toStdString();
    KLOG_DEBUG(m_logger, "addResult: %S,%S", result.name, result.displayName);
    job.addResult(result);
}

double EcuDataSolver::parseFactor(const QString& text)
{
    QString number = text.trimmed();
    number.replace(u',', u'.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}
