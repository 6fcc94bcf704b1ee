#pragma once

#include "jobsim/simresultspec.h"

#include <QList>
#include <QString>

// The answer plan of one simulated (ECU, job, argument): result sets of templates, or a failure.
// A value type: the family set caches copies.
struct SimJobPlan
{
    QList<QList<SimResultSpec>> resultSets; // set 1 first
    // Job status of a failing answer ("ERROR_ARGUMENT", "ERROR_TABLE" or a recorded status);
    // empty for success.
    QString failure;
    // Text of the "JOB_MESSAGE" result beside failure.
    QString message;
    QString family; // "ordinary", "status_lesen", ...
    QString source; // "recorded", "description" or "table"

    // No answer at all: the next family, or the built-in answers, are asked.
    bool isEmpty() const { return resultSets.isEmpty() && failure.isEmpty(); }

    friend bool operator==(const SimJobPlan&, const SimJobPlan&) = default;
};

// "ECU|JOB|argument": ECU and job upper-cased, the argument unchanged.
QString simJobKey(const QString& ecu, const QString& job, const QString& argument);
// The name of one simulated number: the job key, the 1-based set number and the result's shared
// name, joined by "|". Results with one value key in one set share one number.
QString simValueKey(const QString& jobKey, int setNumber, const SimResultSpec& spec);
