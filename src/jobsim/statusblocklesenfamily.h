#pragma once

#include "jobsim/tablejobfamily.h"

// STATUS_BLOCK_LESEN: three leading fields, then keys in the ID column of SG_FUNKTIONEN.
class StatusBlockLesenFamily : public TableJobFamily
{
public:
    QString name() const override;
    bool acceptsJobName(const QString& job) const override;
    QString jobName() const override;
    QStringList defaultTextSuffixes() const override;
};
