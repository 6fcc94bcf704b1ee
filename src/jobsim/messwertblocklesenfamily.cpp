/*
 * Adapts TableJobFamily to the job MESSWERTBLOCK_LESEN purely through overrides: values are named
 * by position, an extra result under the row's own name refers back to the value, and a fixed
 * result gives the number of values.
 */
#include "jobsim/messwertblocklesenfamily.h"

QString MesswertblockLesenFamily::name() const
{
    return QStringLiteral("messwertblock_lesen");
}

bool MesswertblockLesenFamily::acceptsJobName(const QString& job) const
{
    return job == QLatin1String("MESSWERTBLOCK_LESEN");
}

QString MesswertblockLesenFamily::jobName() const
{
    return QStringLiteral("MESSWERTBLOCK_LESEN");
}

QStringList MesswertblockLesenFamily::defaultTextSuffixes() const
{
    return { QStringLiteral("TEXT"), QStringLiteral("EINH"), QStringLiteral("STRING") };
}

QString MesswertblockLesenFamily::resultName(const SimTableEntry&, int index) const
{
    // Index 3 gives STAT_MESSWERT3_WERT. The table entry plays no part, so two rows with the same
    // name still differ in their numbered results.
    return QStringLiteral("STAT_MESSWERT%1_WERT").arg(index);
}

int MesswertblockLesenFamily::suffixKind(const QString& suffix) const
{
    // The comparison is case-sensitive: "TEXT" is kind 1, while "text" is left to the base class.
    return suffix == QLatin1String("TEXT") ? 1 : TableJobFamily::suffixKind(suffix);
}

bool MesswertblockLesenFamily::ignoresRecordedTexts() const
{
    return true;
}

QList<SimResultSpec> MesswertblockLesenFamily::extraResults(const SimJobRequest& request,
                                                            const SimTableEntry& entry,
                                                            const SimResultSpec& value) const
{
    SimResultSpec alias = valueResult(request, entry, entry.resultName);
    // The key is the name of the result passed in, which ties the alias to that result.
    alias.valueKey = value.name;
    return { alias };
}

QList<SimResultSpec> MesswertblockLesenFamily::countResults(int valueCount) const
{
    SimResultSpec count;
    count.name = QStringLiteral("STAT_ANZAHL_WERTE");
    count.format = QStringLiteral("integer");
    count.text = QString::number(valueCount);
    count.fixed = true;
    return { count };
}
