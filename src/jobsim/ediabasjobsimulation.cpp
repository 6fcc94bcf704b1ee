/*
 * Answers a job from the plan of a job family, mixes in recorded failures by their share, and
 * falls back to built-in rules when there is no plan. runJob() tries applyPlan() first and
 * answerBuiltIn() second; runScriptJob() returns all sets of a plan, but has no fallback and draws
 * no recorded failure. Both paths build their results in buildResultSets(), which asks one shared
 * value model for the numbers under a key made of job, set and value name.
 */
#include "jobsim/ediabasjobsimulation.h"

#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "jobs/externalsourceregistry.h"
#include "jobsim/prgutilssimsource.h"
#include "jobsim/quantitycatalog.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simenginemodel.h"
#include "jobsim/simjobfamilyset.h"
#include "jobsim/simjobplan.h"
#include "jobsim/simresultformats.h"
#include "jobsim/simresultspec.h"
#include "jobsim/simulationsettings.h"
#include "jobsim/simvaluemodel.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRandomGenerator>

namespace {

// Recorded runs that failed only on the caller's argument say nothing about the ECU.
bool countsForFailures(const QString& status)
{
    return status != QLatin1String("ERROR_ARGUMENT") && status != QLatin1String("ERROR_TABLE");
}

// Returns the text of the entry that matches the number, or the first entry when none does. A spec
// without texts gets four decimals, so 1.5 becomes "1.5000".
QString valueText(const SimResultSpec& spec, double value)
{
    if (spec.texts.isEmpty())
        return QString::number(value, 'f', 4);
    // Shifted by one so that values at 0 compare fuzzily too.
    for (const SimValueText& entry : spec.texts) {
        if (qFuzzyCompare(entry.value + 1, value + 1))
            return entry.text;
    }
    return spec.texts.first().text;
}

// Works in two passes, numbers first and results second, so that a text may depend on a number
// that stands later in the list.
QList<CJobResult> resultSet(SimValueModel* model, const QString& prefix,
                            const QList<SimResultSpec>& specs)
{
    QHash<QString, double> numbers; // by value key and by name
    QList<double> values;
    values.reserve(specs.size());
    for (const SimResultSpec& spec : specs) {
        double number = 0;
        if (model && isNumericSpec(spec)) {
            const QString& key = spec.sharedName();
            const auto known = numbers.constFind(key);
            // Specs with the same shared name get the same number within a set; the model is asked
            // for the first of them only.
            number = known != numbers.constEnd() ? *known : model->valueFor(prefix + key, spec);
            numbers.insert(key, number);
            // Stored under the spec's own name as well, because valueFrom may refer to either.
            numbers.insert(spec.name, number);
        }
        // Specs without a number add 0, which keeps this list parallel to the specs for the second
        // pass.
        values.append(number);
    }

    QList<CJobResult> results;
    results.reserve(specs.size());
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const SimResultSpec& spec = specs.at(i);
        // A numeric spec keeps its number even if it names a source; only a text with a source is
        // looked up below.
        if (spec.valueFrom.isEmpty() || isNumericSpec(spec)) {
            results.append(resultFromSpec(spec, values.at(i)));
            continue;
        }
        SimResultSpec shown = spec;
        // If the source number is 1 and the entries are 0 "off" and 1 "on", the text is "on". A
        // source that is not in the set counts as 0.
        shown.text = valueText(spec, numbers.value(spec.valueFrom, 0));
        results.append(resultFromSpec(shown, 0));
    }
    return results;
}

} // namespace

// The two random sources are separate: uniform serves recordedFailure(), random serves the
// built-in answers. Replacing the first therefore leaves the sequence of the second alone.
EdiabasJobSimulation::EdiabasJobSimulation(QObject* parent)
    : QObject(parent)
    , uniform([] { return QRandomGenerator::global()->generate(); })
    , random(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()))
    , logger(log4cplus::Logger::getInstance("simulation"))
{
    TranslationMgr::instance();
    // Paths are made absolute here, so a later change of the current directory does not move them.
    const QDir work = QDir::current();
    prgSource = std::make_unique<PrgUtilsSimSource>();
    recordings = std::make_unique<RecordedRunStore>(
        work.absoluteFilePath(QStringLiteral("config/sim/recorded")));
    families = std::make_unique<SimJobFamilySet>(prgSource.get(), recordings.get());
    engineModel = std::make_unique<SimEngineModel>(SimEngineModel::Mode::Cycle);
    quantities = std::make_unique<QuantityCatalog>();
    valueModel = std::make_unique<SimValueModel>(0);
    families->registerFamilies();

    using namespace SimulationSettings;
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(kGroup);
    engineModel->mode = SimEngineModel::modeFromText(
        settings->value(group, QLatin1String(kEngineKey), QLatin1String(kDefaultEngine))
            .toString());
    failuresEnabled
        = settings->value(group, QLatin1String(kFailuresKey), kDefaultFailures).toBool();

    quantities->load(work.absoluteFilePath(QStringLiteral("config/sim/quantities.json")));
    valueModel->setEngineModel(engineModel.get());
    valueModel->setCatalog(quantities.get());
}

// Defined here, where the types that the header only forward-declares are complete for the
// unique_ptrs.
EdiabasJobSimulation::~EdiabasJobSimulation() = default;

void EdiabasJobSimulation::setUniformSource(UniformSource source)
{
    uniform = std::move(source);
}

// Ignores case, while the built-in rules compare exactly: "test_two_integer" skips the plans and
// then ends in the catch-all answer.
bool EdiabasJobSimulation::bypassesPlans(const QString& jobName)
{
    return jobName.startsWith(QLatin1String("TEST_"), Qt::CaseInsensitive);
}

void EdiabasJobSimulation::runJob(CJob& job)
{
    // Stamped before the check below, so jobs of external sources carry a time too, though they
    // get no results and are not counted.
    job.endTime = QDateTime::currentMSecsSinceEpoch();
    if (ExternalSourceRegistry::instance()->isExternal(job.ecu))
        return;
    if (!bypassesPlans(QString::fromStdString(job.jobName)) && applyPlan(job)) {
        ++answeredCount;
        return;
    }
    // The count is raised after the answer, because a built-in rule reads it as the number of jobs
    // answered before this one.
    answerBuiltIn(job);
    ++answeredCount;
}

bool EdiabasJobSimulation::applyPlan(CJob& job)
{
    const QString ecu = QString::fromStdString(job.ecu);
    const QString name = QString::fromStdString(job.jobName);
    const QString argument = QString::fromStdString(job.argument);
    const SimJobPlan plan = families->planFor(ecu, name, argument);
    if (plan.isEmpty()) {
        KLOG_DEBUG(logger, "no simulation plan for %S %S", ecu, name);
        return false;
    }

    // A failure set by the plan wins, and then no draw is made.
    const QString status = plan.failure.isEmpty() ? recordedFailure(ecu, name) : plan.failure;
    if (!status.isEmpty()) {
        job.addResult(failureResult(status));
        KLOG_DEBUG(logger, "%S %S: recorded failure %S", ecu, name, status);
        return true;
    }

    const QList<QList<CJobResult>> sets
        = buildResultSets(valueModel.get(), simJobKey(ecu, name, argument), plan);
    // The job receives the first set alone; further sets are reachable through runScriptJob(). The
    // return value stays true when there is no set, so the built-in rules do not step in.
    if (!sets.isEmpty()) {
        job.results.reserve(job.results.size() + static_cast<size_t>(sets.first().size()));
        for (const CJobResult& result : sets.first())
            job.addResult(result);
    }
    KLOG_TRACE(logger, "%S %S: %S/%S, %d results", ecu, name, plan.family, plan.source,
               job.resultCount());
    return true;
}

QString EdiabasJobSimulation::recordedFailure(const QString& ecu, const QString& job)
{
    if (!failuresEnabled)
        return {};
    const RecordedJob* recorded = recordings->job(ecu, job);
    if (!recorded || recorded->jobStatus.isEmpty())
        return {};

    quint64 total = 0;
    QList<std::pair<QString, quint64>> candidates;
    for (auto it = recorded->jobStatus.constBegin(); it != recorded->jobStatus.constEnd(); ++it) {
        // Skipped statuses are missing from the total as well, so they do not shrink the share of
        // the real failures.
        if (!countsForFailures(it.key()) || it.value() <= 0)
            continue;
        const auto count = static_cast<quint64>(it.value());
        total += count;
        if (it.key() != QLatin1String("OKAY"))
            candidates.append({ it.key(), count });
    }
    // Returns before the draw, so a job with no recorded failure uses up no random number.
    if (total == 0 || candidates.isEmpty())
        return {};

    // In 64 bits: total times a 32-bit draw overflows 32.
    quint64 r = (total * uniform()) >> 32;
    // The scaled draw lies in 0..total-1; the failures take the first places and OKAY the rest.
    // With OKAY 6, A 1 and B 3, a draw of 1073741824 gives r = 2: A does not cover it, r drops to
    // 1, and B is returned. Any r from 4 up passes all failures and yields the empty string.
    for (const auto& [status, count] : candidates) {
        if (r < count)
            return status;
        r -= count;
    }
    return {};
}

bool EdiabasJobSimulation::runScriptJob(const QString& ecu, const QString& job,
                                        const QString& argument, ResultList& sets)
{
    if (bypassesPlans(job) || ExternalSourceRegistry::instance()->isExternal(ecu))
        return false;
    const SimJobPlan plan = families->planFor(ecu, job, argument);
    if (plan.isEmpty())
        return false;
    // A failing plan arrives here as an ordinary first set holding the status and, if there is
    // one, the message.
    const QList<QList<CJobResult>> built
        = buildResultSets(valueModel.get(), simJobKey(ecu, job, argument), plan);
    sets.clear();
    for (qsizetype n = 0; n < built.size(); ++n)
        sets.insert(static_cast<int>(n + 1), built.at(n));
    ++answeredCount;
    return true;
}

QList<QList<CJobResult>> EdiabasJobSimulation::buildResultSets(SimValueModel* model,
                                                               const QString& jobKey,
                                                               const SimJobPlan& plan)
{
    if (!plan.failure.isEmpty()) {
        QList<CJobResult> set{ failureResult(plan.failure) };
        if (!plan.message.isEmpty()) {
            // Built like a status and then renamed, so the set does not carry two results under
            // the status name.
            CJobResult message = failureResult(plan.message);
            message.name = "JOB_MESSAGE";
            set.append(message);
        }
        return { set };
    }
    QList<QList<CJobResult>> sets;
    sets.reserve(plan.resultSets.size());
    for (qsizetype n = 0; n < plan.resultSets.size(); ++n) {
        // For the job key "K" the second set gets "K|2|", so equal names in different sets are
        // separate values to the model.
        const QString prefix
            = jobKey + QLatin1Char('|') + QString::number(n + 1) + QLatin1Char('|');
        sets.append(resultSet(model, prefix, plan.resultSets.at(n)));
    }
    return sets;
}
