#pragma once

#include "jobsim/tablejobfamily.h"

// STATUS_MESSWERTBLOCK_LESEN: keys in the MESSWERTETAB column the first argument field picks.
class StatusMesswertblockLesenFamily : public TableJobFamily
{
public:
    QString name() const override;
    bool acceptsJobName(const QString& job) const override;
    QString jobName() const override;
    QStringList defaultTextSuffixes() const override;
};
