#pragma once

#include "jobsim/tablejobfamily.h"

// MW_SELECT_LESEN_NORM (four-character keys in BETRIEBSWTAB) and MW_SELECT_LESEN_NORM2.
class MwSelectLesenFamily : public TableJobFamily
{
public:
    QString name() const override;
    bool acceptsJobName(const QString& job) const override;
    QString jobName() const override;
    QStringList defaultTextSuffixes() const override;
    // A table with a JOBNAME column names and scales its values from that row.
    QList<SimTableEntry> rowEntries(const SimJobRequest& request, const SimPrgTable& table,
                                    int row) const override;
};
