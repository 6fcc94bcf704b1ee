#pragma once

#include "datalog/loggingrule.h"
#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// Everything one logging session needs, built fresh by the logging window for each start. Its
// defaults differ from LoggingSettings' (time format 0): the window overwrites them from its
// settings before it starts a session.
struct LoggingStartParams
{
    QString path;
    QString prefix;
    QChar decSep = QLatin1Char('.');
    QChar csvSep = QLatin1Char(',');
    int timeFormat = 0;
    bool fillAll = false;
    bool markers = false;
    bool units = false;
    // Without a rule: the log's start time follows the delivered jobs until the first row.
    bool startImmediately = false;
    QList<CJobResultPair> columns; // in column order
    QList<CJob> jobs; // one lease per distinct job
    QStringList syncJobs; // keys of jobs written into other jobs' rows
    LoggingRule loggingRule;
    bool rule = false; // the session starts armed; equal to loggingRule.active
};
