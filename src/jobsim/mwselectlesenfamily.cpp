/*
 * Adapts TableJobFamily to two selection jobs; its one longer method, rowEntries, takes a value's
 * name, unit and scaling from the table row if the table has a JOBNAME column and otherwise leaves
 * the row to the base class.
 */
#include "jobsim/mwselectlesenfamily.h"

#include "jobsim/simprgtable.h"

QString MwSelectLesenFamily::name() const
{
    return QStringLiteral("mw_select_lesen");
}

bool MwSelectLesenFamily::acceptsJobName(const QString& job) const
{
    return job == QLatin1String("MW_SELECT_LESEN_NORM")
        || job == QLatin1String("MW_SELECT_LESEN_NORM2");
}

QString MwSelectLesenFamily::jobName() const
{
    return QStringLiteral("MW_SELECT_LESEN");
}

QStringList MwSelectLesenFamily::defaultTextSuffixes() const
{
    return { QStringLiteral("EINH") };
}

QList<SimTableEntry> MwSelectLesenFamily::rowEntries(const SimJobRequest& request,
                                                     const SimPrgTable& table, int row) const
{
    if (table.columnIndex(QStringLiteral("JOBNAME")) < 0)
        return TableJobFamily::rowEntries(request, table, row);
    const QString job = table.cell(row, QStringLiteral("JOBNAME")).trimmed();
    // A blank cell or "-" names no value, so the row yields no entry at all.
    if (job.isEmpty() || job == QLatin1String("-"))
        return {};
    SimTableEntry entry;
    // A cell " N_MOT " is trimmed first and gives STAT_N_MOT_WERT.
    entry.resultName = QStringLiteral("STAT_") + job + QStringLiteral("_WERT");
    entry.unit = table.cell(row, QStringLiteral("MEAS")).trimmed();
    if (entry.unit == QLatin1String("-"))
        entry.unit.clear();
    entry.info = table.cell(row, QStringLiteral("LNAME")).trimmed();
    // The second arguments, 1.0 and 0.0, are the neutral factor and offset.
    entry.mul = parseTableNumber(table.cell(row, QStringLiteral("FACT_A")), 1.0);
    entry.add = parseTableNumber(table.cell(row, QStringLiteral("FACT_B")), 0.0);
    return { entry };
}
