/*
 * Ties the table answering of TableJobFamily to STATUS_MESSWERTBLOCK_LESEN; the exact comparison
 * suffices because the base class passes the job name trimmed and in upper case.
 */
#include "jobsim/statusmesswertblocklesenfamily.h"

QString StatusMesswertblockLesenFamily::name() const
{
    return QStringLiteral("status_messwertblock_lesen");
}

bool StatusMesswertblockLesenFamily::acceptsJobName(const QString& job) const
{
    return job == QLatin1String("STATUS_MESSWERTBLOCK_LESEN");
}

QString StatusMesswertblockLesenFamily::jobName() const
{
    return QStringLiteral("STATUS_MESSWERTBLOCK_LESEN");
}

QStringList StatusMesswertblockLesenFamily::defaultTextSuffixes() const
{
    return { QStringLiteral("EINH"), QStringLiteral("INFO") };
}
