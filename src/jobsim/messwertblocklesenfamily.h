#pragma once

#include "jobsim/tablejobfamily.h"

// MESSWERTBLOCK_LESEN: comma-separated keys in the ID column of MESSWERTETAB.
class MesswertblockLesenFamily : public TableJobFamily
{
public:
    QString name() const override;
    bool acceptsJobName(const QString& job) const override;
    QString jobName() const override;
    QStringList defaultTextSuffixes() const override;
    // Values are numbered by position; each also answers under its row's own name.
    QString resultName(const SimTableEntry& entry, int index) const override;
    int suffixKind(const QString& suffix) const override;
    bool ignoresRecordedTexts() const override;
    QList<SimResultSpec> extraResults(const SimJobRequest& request, const SimTableEntry& entry,
                                      const SimResultSpec& value) const override;
    QList<SimResultSpec> countResults(int valueCount) const override;
};
