/*
 * Answers jobs without a table argument by building a plan of result sets, first from a recorded
 * run and then from the job's description. An empty plan from the recording lets the description
 * have its turn, and if that yields nothing either, an empty plan is returned. Both routes build
 * their specs through specsOf, so JOB_STATUS reads "OKAY" even where the recording holds another
 * status. Recorded statistics are attached to a plan just before it is returned.
 */
#include "jobsim/ordinaryjobfamily.h"

#include "ediabas/prgjobinfo.h"
#include "jobsim/recordedecu.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/simprgsource.h"
#include "jobsim/simresultformats.h"

namespace {

bool isJobStatus(const QString& name)
{
    return name.compare(QLatin1String("JOB_STATUS"), Qt::CaseInsensitive) == 0;
}

// Sets name and format and leaves the rest to the caller. The format has to be in place before
// isNumericSpec is asked about the spec, so the callers start from here.
SimResultSpec typedSpec(const QString& name, const QString& type)
{
    SimResultSpec spec;
    spec.name = name;
    spec.format = canonicalResultFormat(type);
    return spec;
}

// One spec per item, in order: JOB_STATUS in any case answers "OKAY" under its own name; every
// other item becomes what toSpec makes of it.
template<typename Items, typename ToSpec>
QList<SimResultSpec> specsOf(const Items& items, ToSpec toSpec)
{
    QList<SimResultSpec> specs;
    specs.reserve(items.size());
    for (const auto& item : items)
        specs.append(isJobStatus(item.name) ? jobStatusSpec(item.name) : toSpec(item));
    return specs;
}

} // namespace

SimResultSpec jobStatusSpec(const QString& name)
{
    SimResultSpec spec;
    spec.name = name;
    spec.format = QStringLiteral("text");
    spec.text = QStringLiteral("OKAY");
    spec.fixed = true;
    return spec;
}

QList<SimResultSpec> resultSpecsFromDescription(const PrgJobInfo& info)
{
    return specsOf(info.results, [](const PrgJobInfo::Item& result) {
        SimResultSpec spec = typedSpec(result.name, result.type);
        spec.comment = result.comment;
        if (!isNumericSpec(spec)) {
            spec.text = QString();
            spec.fixed = true;
        }
        return spec;
    });
}

QString OrdinaryJobFamily::name() const
{
    return QStringLiteral("ordinary");
}

bool OrdinaryJobFamily::matches(const SimJobRequest& request) const
{
    // This test comes first so that a recorded run or a description cannot make the family match a
    // table job.
    if (request.isTableJob())
        return false;
    if (request.recordedOrdinaryJob())
        return true;
    // A null prgSource ends the expression before the call. Otherwise the existence of a
    // description is enough, even one that declares no results, since planFromDescription then
    // supplies a status.
    return request.prgSource && request.prgSource->jobInfo(request.ecu, request.job);
}

SimJobPlan OrdinaryJobFamily::answer(const SimJobRequest& request) const
{
    if (const RecordedJob* recorded = request.recordedOrdinaryJob()) {
        SimJobPlan plan = planFromRecorded(*recorded);
        // A recording may exist and still give no results, so the plan itself is tested, not just
        // the pointer.
        if (!plan.isEmpty()) {
            request.attachRecordedStats(plan);
            return plan;
        }
    }
    if (request.prgSource) {
        if (const std::optional<PrgJobInfo> info
            = request.prgSource->jobInfo(request.ecu, request.job)) {
            SimJobPlan plan = planFromDescription(*info);
            if (!plan.isEmpty()) {
                request.attachRecordedStats(plan);
                return plan;
            }
        }
    }
    return {};
}

SimJobPlan OrdinaryJobFamily::planFromRecorded(const RecordedJob& recorded)
{
    SimJobPlan plan;
    plan.family = QStringLiteral("ordinary");
    plan.source = QStringLiteral("recorded");
    // Sample sets take precedence over the results list, which then serves just to look up units
    // and statistics. Sets that come out empty are dropped: two filled sets with an empty one
    // between them become two sets in the plan.
    if (!recorded.sets.isEmpty()) {
        for (const QList<RecordedCell>& cells : recorded.sets) {
            const QList<SimResultSpec> set = specsOf(cells, [&recorded](const RecordedCell& cell) {
                SimResultSpec spec = typedSpec(cell.name, cell.type);
                spec.text = cell.value;
                spec.fixed = true;
                // A cell carries no unit or statistics, so they come from the job's result of the
                // same name, ignoring case. A cell without such a result keeps its recorded text
                // and has no unit.
                if (const RecordedResult* result = recorded.result(cell.name)) {
                    spec.unit = result->unit;
                    if (isNumericSpec(spec))
                        spec.ownStats = result->stats;
                }
                return spec;
            });
            if (!set.isEmpty())
                plan.resultSets.append(set);
        }
        return plan;
    }
    const QList<SimResultSpec> set = specsOf(recorded.results, [](const RecordedResult& result) {
        SimResultSpec spec = typedSpec(result.name, result.type);
        spec.unit = result.unit;
        // The texts are sorted by falling count, so the first is the most frequent: with "AN" seen
        // 3 times and "AUS" 7 times, the answer is "AUS". A result without texts is not marked
        // fixed.
        if (!result.texts.isEmpty()) {
            spec.text = result.texts.first().text;
            spec.fixed = true;
        }
        if (isNumericSpec(spec))
            spec.ownStats = result.stats;
        return spec;
    });
    if (!set.isEmpty())
        plan.resultSets.append(set);
    return plan;
}

SimJobPlan OrdinaryJobFamily::planFromDescription(const PrgJobInfo& info)
{
    SimJobPlan plan;
    plan.family = QStringLiteral("ordinary");
    plan.source = QStringLiteral("description");
    QList<SimResultSpec> set = resultSpecsFromDescription(info);
    // Keeps the plan from holding an empty set when the description declares no results.
    if (set.isEmpty())
        set.append(jobStatusSpec(QStringLiteral("JOB_STATUS")));
    plan.resultSets.append(set);
    return plan;
}
