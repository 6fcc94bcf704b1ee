/*
 * Lets the job families judge a request and enrich a plan, using the description file and the
 * recordings where they are present. Without recordings there is no recorded job to answer from,
 * and a plan keeps the statistics it has.
 */
#include "jobsim/simjobrequest.h"

#include "customjobs/tablejobhelpers.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simjobplan.h"
#include "jobsim/simprgsource.h"
#include "jobsim/simresultformats.h"

bool SimJobRequest::isTableJob() const
{
    const QString table = TableJobHelpers::argumentTableFor(job.trimmed().toUpper());
    if (table.isEmpty())
        return false;
    if (!prgSource)
        return true;
    // A missing table comes back as one without columns, so the column list serves as the test for
    // existence.
    return !prgSource->table(ecu, table).columns.isEmpty();
}

const RecordedJob* SimJobRequest::recordedOrdinaryJob() const
{
    if (!recordings)
        return nullptr;
    const RecordedJob* recorded = recordings->job(ecu, job);
    if (!recorded || recorded->results.isEmpty())
        return nullptr;
    // A recording that names no family passes as ordinary.
    if (!recorded->family.isEmpty() && recorded->family != QLatin1String("ORDINARY"))
        return nullptr;
    // Runs were recorded and none of them ended well.
    if (!recorded->jobStatus.isEmpty() && !recorded->jobStatus.contains(QStringLiteral("OKAY")))
        return nullptr;
    return recorded;
}

void SimJobRequest::attachRecordedStats(SimJobPlan& plan) const
{
    if (!recordings)
        return;
    for (QList<SimResultSpec>& set : plan.resultSets) {
        for (SimResultSpec& spec : set) {
            if (!isNumericSpec(spec))
                continue;
            // The sibling's statistics are looked up even when own ones exist, and a hit replaces
            // whatever the spec held for the sibling.
            if (spec.ownStats.isEmpty()) {
                if (const RecordedResult* own = recordings->findResult(ecu, job, spec.name))
                    spec.ownStats = own->stats;
            }
            QString sibling;
            if (const RecordedResult* hit
                = recordings->findSiblingResult(ecu, spec.name, &sibling)) {
                spec.siblingStats = hit->stats;
                spec.siblingName = sibling;
            }
        }
    }
}
