/*
 * Copies a job's identifying fields next to a result name and orders pairs by job key, then result
 * name. Both operators use the same two fields, so sorting and equality agree.
 */
#include "plots/cjobresultpair.h"

#include "jobs/cjob.h"

CJobResultPair::CJobResultPair(const CJob& job, const std::string& name)
    : jobKey(job.key())
    , jobDescription(job.displayName)
    , resultName(name)
    , virtualName(job.virtualName)
    , argument(job.argument)
    , ecu(job.ecu)
{
}

bool CJobResultPair::operator==(const CJobResultPair& other) const
{
    return jobKey == other.jobKey && resultName == other.resultName;
}

bool CJobResultPair::operator<(const CJobResultPair& other) const
{
    if (jobKey != other.jobKey)
        return jobKey < other.jobKey;
    return resultName < other.resultName;
}
