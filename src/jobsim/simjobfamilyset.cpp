/*
 * Finds the plan for a job by asking the registered families in order and keeping the first
 * non-empty answer. planFor() normalises the names, looks in the cache and runs the families only
 * on a miss. The mutex is held throughout, so a family must not call back into the set.
 */
#include "jobsim/simjobfamilyset.h"

#include "jobsim/messwertblocklesenfamily.h"
#include "jobsim/mwselectlesenfamily.h"
#include "jobsim/ordinaryjobfamily.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simjobfamily.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/statusblocklesenfamily.h"
#include "jobsim/statuslesenfamily.h"
#include "jobsim/statusmesswertblocklesenfamily.h"

#include <QMutexLocker>

SimJobFamilySet::SimJobFamilySet(SimPrgSource* prgSource, RecordedRunStore* recordings)
    : prgSource(prgSource)
    , recordings(recordings)
{
}

// Defined here because destroying the unique_ptr members needs the complete SimJobFamily, which
// the header only declares.
SimJobFamilySet::~SimJobFamilySet() = default;

// The order decides when several families match, so the ordinary family comes last, as the
// fallback.
void SimJobFamilySet::registerFamilies()
{
    addFamily(std::make_unique<StatusMesswertblockLesenFamily>());
    addFamily(std::make_unique<MesswertblockLesenFamily>());
    addFamily(std::make_unique<StatusBlockLesenFamily>());
    addFamily(std::make_unique<StatusLesenFamily>());
    addFamily(std::make_unique<MwSelectLesenFamily>());
    addFamily(std::make_unique<OrdinaryJobFamily>());
}

void SimJobFamilySet::addFamily(std::unique_ptr<SimJobFamily> family)
{
    QMutexLocker lock(&mutex);
    families.push_back(std::move(family));
    cache.clear();
}

SimJobPlan SimJobFamilySet::planFor(const QString& ecu, const QString& job, const QString& argument)
{
    SimJobRequest request;
    // Normalised before the key is built, so "abc.prg" and "ABC" share one plan. Arguments that
    // differ only in case do not.
    request.ecu = RecordedRunStore::ecuKey(ecu);
    request.job = job.trimmed();
    request.argument = argument;
    request.prgSource = prgSource;
    request.recordings = recordings;
    const QString key = simJobKey(request.ecu, request.job, argument);

    // Held through the family work too, so one key is computed once.
    QMutexLocker lock(&mutex);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;

    SimJobPlan plan;
    for (const std::unique_ptr<SimJobFamily>& family : families) {
        if (!family->matches(request))
            continue;
        // Matching alone does not settle the question: an empty answer passes it on to the next
        // family.
        SimJobPlan answer = family->answer(request);
        if (answer.isEmpty())
            continue;
        if (answer.family.isEmpty())
            answer.family = family->name();
        plan = std::move(answer);
        break;
    }
    // If no family answered, the plan is still empty and is cached that way.
    cache.insert(key, plan);
    return plan;
}
