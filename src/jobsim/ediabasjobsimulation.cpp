#include "jobsim/ediabasjobsimulation.h"

#include "jobs/cjob.h"
#include "jobs/externalsourceregistry.h"
#include "jobsim/simulationsettings.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kDrawMax = 32767;

QString formatE(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%E", value);
    return QString::fromLatin1(buffer);
}

CJobResult realResult(const std::string& name, double value)
{
    CJobResult r;
    r.name = name;
    r.formatName = "real";
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    r.text = formatE(value);
    return r;
}

CJobResult textResult(const std::string& name, const char* formatName, const QString& text)
{
    CJobResult r;
    r.name = name;
    r.formatName = formatName;
    r.format = CJobResult::FormatText;
    r.text = text;
    return r;
}

// Computed in double, stored and printed in single precision.
double single(double value)
{
    return static_cast<float>(value);
}

} // namespace

EdiabasJobSimulation::EdiabasJobSimulation(QObject* parent)
    : QObject(parent)
    , random(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()))
    , logger(log4cplus::Logger::getInstance("simulation"))
{
    TranslationMgr::instance();
    using namespace SimulationSettings;
    AppSettings* settings = AppSettings::instance();
    failuresEnabled
        = settings->value(QLatin1String(kGroup), QLatin1String(kFailuresKey), kDefaultFailures)
              .toBool();
}

bool EdiabasJobSimulation::bypassesPlans(const QString& jobName)
{
    return jobName.startsWith(QLatin1String("TEST_"), Qt::CaseInsensitive);
}

void EdiabasJobSimulation::runJob(CJob& job)
{
    job.endTime = QDateTime::currentMSecsSinceEpoch();
    if (ExternalSourceRegistry::instance()->isExternal(job.ecu))
        return;
    answerBuiltIn(job);
    ++answeredCount;
}

bool EdiabasJobSimulation::runScriptJob(const QString& ecu, const QString& job,
                                        const QString& argument, ResultList& sets)
{
    Q_UNUSED(argument);
    Q_UNUSED(sets);
    if (bypassesPlans(job) || ExternalSourceRegistry::instance()->isExternal(ecu))
        return false;
    // Only recorded plans answer script jobs, and none are loaded: the caller falls back.
    return false;
}

int EdiabasJobSimulation::draw()
{
    return static_cast<int>(random() % (kDrawMax + 1));
}

CJobResult EdiabasJobSimulation::makeRandomReal(const std::string& name, double max)
{
    return realResult(name, draw() * max / kDrawMax);
}

void EdiabasJobSimulation::answerBuiltIn(CJob& job)
{
    if (job.ecu == "BMS46DS1") {
        for (int i = 0; i < 10; ++i) {
            const std::string base = "STAT_SIN" + std::to_string(i);
            const double s = std::sin(0.14f * i + sinePhase);
            job.addResult(realResult(base + "_WERT", single(s)));
            job.addResult(textResult(base + "_EINH", "text", QStringLiteral("V")));
            job.addResult(
                textResult(base + "_INFO", "text", QStringLiteral("simulated sine %1").arg(i)));
            sinePhase += 0.01f;
        }
    } else if (job.ecu == "BMS46DS0") {
        for (int i = 0; i < 10; ++i)
            job.addResult(makeRandomReal("STAT_VALUE2_" + std::to_string(i) + "_WERT", 200));
    }

    if (job.jobName == "STATUS_INT") {
        job.addResult(realResult("STATUS_INT_WERT", single(((draw() % 20) - 10) * 0.48274)));
        job.addResult(textResult("STATUS_INT_EINH", "string", QStringLiteral("[1]")));
        job.addResult(textResult("JOB_STATUS", "string", QStringLiteral("OKAY")));
    } else if (job.jobName == "STATUS_LMM") {
        job.addResult(realResult("STATUS_LMM_WERT", single((draw() % 50) * 3.1415963456)));
        job.addResult(textResult("STATUS_LMM_EINH", "string", QStringLiteral("[kg/h]")));
        job.addResult(textResult("JOB_STATUS", "string", QStringLiteral("OKAY")));
    } else if (job.jobName == "TEST_TWO_INTEGER") {
        CJobResult first = realResult("INT1", single(draw() % 90));
        first.formatName = "integer";
        CJobResult second = realResult("INT2", static_cast<double>(draw()) / kDrawMax);
        second.formatName = "integer";
        job.addResult(first);
        job.addResult(second);
        job.addResult(textResult("JOB_STATUS", "string", QStringLiteral("OKAY")));
    } else {
        job.displayName = "Unknown";
        job.addResult(realResult("STATUS_UNKNOWN_WERT", draw() % 200));
        job.addResult(textResult("JOB_STATUS", "string", QStringLiteral("OKAY")));
        job.addResult(textResult("STATUS_UNKNOWN_EINH", "string", QStringLiteral("kg/h")));
    }
}
