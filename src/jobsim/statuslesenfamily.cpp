/*
 * Adapts the shared table answering to STATUS_LESEN, where a row can be refused or can stand for
 * several results. TableJobFamily finds the row for a key, asks acceptsRow whether the job may
 * read it, and then builds results from what rowEntries returns.
 */
#include "jobsim/statuslesenfamily.h"

#include "customjobs/tablejobhelpers.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/simprgsource.h"
#include "jobsim/simprgtable.h"

QString StatusLesenFamily::name() const
{
    return QStringLiteral("status_lesen");
}

bool StatusLesenFamily::acceptsJobName(const QString& job) const
{
    return job == QLatin1String("STATUS_LESEN");
}

QString StatusLesenFamily::jobName() const
{
    return QStringLiteral("STATUS_LESEN");
}

QStringList StatusLesenFamily::defaultTextSuffixes() const
{
    return { QStringLiteral("EINH") };
}

bool StatusLesenFamily::acceptsRow(const QString& job, const SimPrgTable& table, int row) const
{
    // value() yields an empty row for an index out of range, where at() would assert.
    return TableJobHelpers::isReadableService(job, table.columns, table.rows.value(row));
}

QList<SimTableEntry> StatusLesenFamily::rowEntries(const SimJobRequest& request,
                                                   const SimPrgTable& table, int row) const
{
    const SimTableEntry entry = SimTableEntry::fromRow(table, row);
    if (!entry.resultName.isEmpty() && entry.resultName != QLatin1String("-"))
        return { entry };
    const QString resultTable = table.cell(row, QStringLiteral("RES_TABELLE")).trimmed();
    // With no entries the key still counts as found; it just adds no results.
    if (resultTable.isEmpty() || resultTable == QLatin1String("-") || !request.prgSource)
        return {};
    const SimPrgTable results = request.prgSource->table(request.ecu, resultTable);
    QList<SimTableEntry> entries;
    entries.reserve(results.rows.size());
    // Table order is kept, as it becomes the order of the results.
    for (int i = 0; i < results.rows.size(); ++i)
        entries.append(SimTableEntry::fromRow(results, i));
    return entries;
}
