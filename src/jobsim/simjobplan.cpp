/*
 * Builds the text keys for plans and simulated numbers: set 2 of job key "ABC|JOB|1" starts its
 * value keys with "ABC|JOB|1|2|".
 */
#include "jobsim/simjobplan.h"

QString simJobKey(const QString& ecu, const QString& job, const QString& argument)
{
    return ecu.toUpper() + QLatin1Char('|') + job.toUpper() + QLatin1Char('|') + argument;
}

QString simValueKey(const QString& jobKey, int setNumber, const SimResultSpec& spec)
{
    return jobKey + QLatin1Char('|') + QString::number(setNumber) + QLatin1Char('|')
        + spec.sharedName();
}
