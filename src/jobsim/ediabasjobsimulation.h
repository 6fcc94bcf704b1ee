#pragma once

#include "jobs/resultlist.h"

#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

class CJob;
class PrgUtilsSimSource;
class QuantityCatalog;
class RecordedRunStore;
class SimEngineModel;
class SimJobFamilySet;
class SimValueModel;
struct SimJobPlan;

// Answers EDIABAS jobs without a car: from the job families' plans, replayed recorded failures
// or the built-in answers. Child of its runner; used on the runner's job thread only.
class EdiabasJobSimulation : public QObject
{
public:
    // Uniform over all 32-bit values.
    using UniformSource = std::function<quint32()>;

    // Reads "config/sim" under the current directory and the "simulation" settings, once.
    explicit EdiabasJobSimulation(QObject* parent = nullptr);
    ~EdiabasJobSimulation() override;

    // Stamps the end time and appends the simulated results; jobs of external sources get
    // none. Never fails and sets no error text.
    void runJob(CJob& job);
    // Appends set 1 of the family plan, or a recorded failure; false without a plan.
    bool applyPlan(CJob& job);
    // False, leaving `sets` alone, for "TEST_" jobs, external sources and jobs without a plan;
    // otherwise replaces `sets` with every set of the plan, numbered from 1.
    bool runScriptJob(const QString& ecu, const QString& job, const QString& argument,
                      ResultList& sets);
    // A failing job status drawn by the recorded share of each status, or empty.
    QString recordedFailure(const QString& ecu, const QString& job);

    static bool bypassesPlans(const QString& jobName);
    // A null model makes every number 0.
    static QList<QList<CJobResult>> buildResultSets(SimValueModel* model, const QString& jobKey,
                                                    const SimJobPlan& plan);

    int answered() const { return answeredCount; }
    // The draws of recordedFailure; the process-wide generator by default.
    void setUniformSource(UniformSource source);
    // Where a caller adds a family of its own after the registered ones.
    SimJobFamilySet& jobFamilies() { return *families; }
    // The engine every number follows; a test may set its clock.
    SimEngineModel& engine() { return *engineModel; }

private:
    void answerBuiltIn(CJob& job);
    void answerEcuRule(CJob& job);
    void answerJobRule(CJob& job);
    // One draw of 0..32767.
    int draw();
    CJobResult makeRandomReal(const std::string& name, double max);

    int answeredCount = 0;
    // Declared in construction order; destroyed in reverse, the value model first.
    std::unique_ptr<PrgUtilsSimSource> prgSource;
    std::unique_ptr<RecordedRunStore> recordings;
    std::unique_ptr<SimJobFamilySet> families;
    std::unique_ptr<SimEngineModel> engineModel;
    std::unique_ptr<QuantityCatalog> quantities;
    std::unique_ptr<SimValueModel> valueModel;
    bool failuresEnabled = false;
    UniformSource uniform;
    std::mt19937 random;
    log4cplus::Logger logger;
};
