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
    QList<SimResultSpec> specs;
    specs.reserve(info.results.size());
    for (const PrgJobInfo::Item& result : info.results) {
        if (isJobStatus(result.name)) {
            specs.append(jobStatusSpec(result.name));
            continue;
        }
        SimResultSpec spec;
        spec.name = result.name;
        spec.format = canonicalResultFormat(result.type);
        spec.comment = result.comment;
        if (!isNumericSpec(spec)) {
            spec.text = QString();
            spec.fixed = true;
        }
        specs.append(spec);
    }
    return specs;
}

QString OrdinaryJobFamily::name() const
{
    return QStringLiteral("ordinary");
}

bool OrdinaryJobFamily::matches(const SimJobRequest& request) const
{
    if (request.isTableJob())
        return false;
    if (request.recordedOrdinaryJob())
        return true;
    return request.prgSource && request.prgSource->jobInfo(request.ecu, request.job);
}

SimJobPlan OrdinaryJobFamily::answer(const SimJobRequest& request) const
{
    if (const RecordedJob* recorded = request.recordedOrdinaryJob()) {
        SimJobPlan plan = planFromRecorded(*recorded);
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
    if (!recorded.sets.isEmpty()) {
        for (const QList<RecordedCell>& cells : recorded.sets) {
            QList<SimResultSpec> set;
            for (const RecordedCell& cell : cells) {
                if (isJobStatus(cell.name)) {
                    set.append(jobStatusSpec(cell.name));
                    continue;
                }
                SimResultSpec spec;
                spec.name = cell.name;
                spec.format = canonicalResultFormat(cell.type);
                spec.text = cell.value;
                spec.fixed = true;
                if (const RecordedResult* result = recorded.result(cell.name)) {
                    spec.unit = result->unit;
                    if (isNumericSpec(spec))
                        spec.ownStats = result->stats;
                }
                set.append(spec);
            }
            if (!set.isEmpty())
                plan.resultSets.append(set);
        }
        return plan;
    }
    QList<SimResultSpec> set;
    for (const RecordedResult& result : recorded.results) {
        if (isJobStatus(result.name)) {
            set.append(jobStatusSpec(result.name));
            continue;
        }
        SimResultSpec spec;
        spec.name = result.name;
        spec.format = canonicalResultFormat(result.type);
        spec.unit = result.unit;
        if (!result.texts.isEmpty()) {
            spec.text = result.texts.first().text;
            spec.fixed = true;
        }
        if (isNumericSpec(spec))
            spec.ownStats = result.stats;
        set.append(spec);
    }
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
    if (set.isEmpty())
        set.append(jobStatusSpec(QStringLiteral("JOB_STATUS")));
    plan.resultSets.append(set);
    return plan;
}
