#pragma once

#include "jobsim/tablejobfamily.h"

// STATUS_LESEN: keys in the SG_FUNKTIONEN column the first argument field names.
class StatusLesenFamily : public TableJobFamily
{
public:
    QString name() const override;
    bool acceptsJobName(const QString& job) const override;
    QString jobName() const override;
    QStringList defaultTextSuffixes() const override;
    // Only rows the job may read through service 22, where the table says.
    bool acceptsRow(const QString& job, const SimPrgTable& table, int row) const override;
    // A row without a result name stands for the rows of its RES_TABELLE table.
    QList<SimTableEntry> rowEntries(const SimJobRequest& request, const SimPrgTable& table,
                                    int row) const override;
};
