/*
 * Parses the built-in, tab-separated table text into rows grouped by request telegram and hands
 * them out for a job. loadTable finds the text by name and loadText fills the hash;
 * getResultsByTelegram then only reads it. Loading again adds to the rows already held.
 */
#include "jobs/ecudatatable.h"

#include "diagnostics/logformat.h"
#include "jobs/builtindatatables.h"
#include "jobs/cjob.h"

#include <QFileInfo>

namespace {
const QString kCommentPrefix = QStringLiteral("!!!");
} // namespace

EcuDataTable::EcuDataTable(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_logger(log4cplus::Logger::getInstance("datatable"))
{
}

bool EcuDataTable::loadTable(const QString& path)
{
    KLOG_DEBUG(m_logger, "EcuDataTable loadTable:%S", path);
    const QString tableName = QFileInfo(path).baseName();
    const QString text = builtinDataTableText(tableName);
    // Null means there is no such built-in text, while an empty text is accepted and gives no
    // rows.
    if (text.isNull()) {
        KLOG_WARN(m_logger, "table not found: %S", tableName);
        return true;
    }
    loadText(text);
    return true;
}

void EcuDataTable::loadText(const QString& text)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Done before the empty test, so a blank line ending in CR LF also ends the table.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (line.startsWith(kCommentPrefix))
            continue;
        const QStringList fields = line.toString().split(u'\t', Qt::KeepEmptyParts);
        if (fields.size() != ResultInfoRow::ColumnCount)
            KLOG_WARN(m_logger, "resultrow columns count NOT 17 !!!!!!!!!!: size %d,%S",
                      fields.size(), fields.first());
        // A short line keeps what it has; its missing cells are empty.
        const ResultInfoRow row = ResultInfoRow::fromFields(fields);
        // The first row of a telegram creates its list; later rows join it in text order.
        QList<ResultInfoRow>& rows = m_rows[row.telegram];
        rows.append(row);
        KLOG_DEBUG(m_logger, "added row: %S %S, total telegrams count:%d", m_name,
                   row.telegram + u',' + row.name + u',' + row.jobName, rows.size());
    }
}

bool EcuDataTable::getResultsByTelegram(CJob& job, QList<ResultInfoRow>& rows) const
{
    const QString telegram = QString::fromStdString(job.telegram);
    // Exact match: a telegram that differs in case or spacing is not found.
    const auto it = m_rows.constFind(telegram);
    if (it == m_rows.constEnd()) {
        KLOG_WARN(m_logger, "job telegram:%S NOT FOUND from table", telegram);
        return false;
    }
    rows.append(*it);
    return true;
}
