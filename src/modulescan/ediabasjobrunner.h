#pragma once

#include "jobs/resultlist.h"

#include <QMetaType>
#include <QString>

// Result sets of one job by set number: 0 is the EDIABAS system set, 1 to n the data sets.
using ResultSets = ResultList;

// What one scan job came to. Every failure is an outcome, never an exception.
struct JobOutcome
{
    enum Status { OK = 0, ERROR = 1, TIMEOUT = 2, CANCELLED = 3 };

    JobOutcome() = default;
    JobOutcome(Status status, const QString& message)
        : status(status)
        , message(message)
    {
    }

    Status status = ERROR;
    QString message; // empty on OK
    ResultSets resultSets; // filled only on OK, with an entry for every set from 0 to n
    int apiState = -1; // EDIABAS's state when the job was left; -1 when none was sent
};

Q_DECLARE_METATYPE(JobOutcome)

// One layer of the module scan's chain of job runners. Used by the scan thread only.
class EdiabasJobRunner
{
public:
    virtual ~EdiabasJobRunner();

    // Runs one job and waits for it, at most about timeoutMs.
    virtual JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                           int timeoutMs)
        = 0;
    virtual bool isCancelled() = 0;
    // Empty when unknown.
    virtual QString configValue(const QString& name) = 0;
};
