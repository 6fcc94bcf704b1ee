#pragma once

#include "jobsim/simjobplan.h"

#include <QString>

struct SimJobRequest;

// Knows how to answer one kind of EDIABAS job. Stateless: the family set asks it under its own
// lock, and the answer is cached there.
class SimJobFamily
{
public:
    virtual ~SimJobFamily() = default;

    virtual QString name() const = 0;
    virtual bool matches(const SimJobRequest& request) const = 0;
    // An empty plan (no result set, no failure) means "no answer": the next family is asked.
    virtual SimJobPlan answer(const SimJobRequest& request) const = 0;
};
