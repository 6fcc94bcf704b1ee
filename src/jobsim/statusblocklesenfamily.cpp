/*
 * Supplies the job name STATUS_BLOCK_LESEN and its default text results, a unit and an info text,
 * and leaves the answering to TableJobFamily.
 */
#include "jobsim/statusblocklesenfamily.h"

QString StatusBlockLesenFamily::name() const
{
    return QStringLiteral("status_block_lesen");
}

bool StatusBlockLesenFamily::acceptsJobName(const QString& job) const
{
    return job == QLatin1String("STATUS_BLOCK_LESEN");
}

QString StatusBlockLesenFamily::jobName() const
{
    return QStringLiteral("STATUS_BLOCK_LESEN");
}

QStringList StatusBlockLesenFamily::defaultTextSuffixes() const
{
    return { QStringLiteral("EINH"), QStringLiteral("INFO") };
}
