#pragma once

#include "jobsim/simjobfamily.h"

#include <QList>

struct PrgJobInfo;
struct RecordedJob;
struct SimResultSpec;

// Every job that takes no table argument: answered from a recorded run of it, else from its
// description in the ECU's description file. The argument plays no part.
class OrdinaryJobFamily : public SimJobFamily
{
public:
    QString name() const override;
    bool matches(const SimJobRequest& request) const override;
    SimJobPlan answer(const SimJobRequest& request) const override;

    static SimJobPlan planFromRecorded(const RecordedJob& recorded);
    static SimJobPlan planFromDescription(const PrgJobInfo& info);
};

// The results a job description declares: JOB_STATUS answers "OKAY", other texts answer "",
// numbers are left to the value simulation.
QList<SimResultSpec> resultSpecsFromDescription(const PrgJobInfo& info);
// A fixed JOB_STATUS "OKAY" under the given name.
SimResultSpec jobStatusSpec(const QString& name);
