#pragma once

#include "jobs/resultlist.h"

#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <random>

class CJob;

// Answers EDIABAS jobs without a car. Child of its runner; used on the runner's job thread only.
class EdiabasJobSimulation : public QObject
{
public:
    explicit EdiabasJobSimulation(QObject* parent = nullptr);

    // Stamps the end time and appends the simulated results; jobs of external sources get
    // none. Never fails and sets no error text.
    void runJob(CJob& job);
    // False, leaving `sets` alone, for "TEST_" jobs, external sources and jobs it cannot
    // resolve; otherwise replaces `sets` with the simulated sets numbered from 1.
    bool runScriptJob(const QString& ecu, const QString& job, const QString& argument,
                      ResultList& sets);

    static bool bypassesPlans(const QString& jobName);
    int answered() const { return answeredCount; }

private:
    void answerBuiltIn(CJob& job);
    // One draw of 0..32767.
    int draw();
    CJobResult makeRandomReal(const std::string& name, double max);

    int answeredCount = 0;
    bool failuresEnabled = false;
    std::mt19937 random;
    float sinePhase = 0.0f;
    log4cplus::Logger logger;
};
