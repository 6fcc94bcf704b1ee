/*
 * Makes the job types known to Qt's meta-type system, so that queued signals can copy them as
 * arguments. It must run before the first such signal is sent.
 */
#include "jobs/jobmetatypes.h"

#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobs/jobkey.h"
#include "jobs/jobqueue.h"
#include "jobs/resultlist.h"
#include "plots/cjobresultpair.h"

#include <QMetaType>

void registerJobMetaTypes()
{
    qRegisterMetaType<CJob>("CJob");
    qRegisterMetaType<CJob*>("CJob*");
    qRegisterMetaType<QList<CJob>>("QList<CJob>");
    qRegisterMetaType<JobPtr>("JobPtr");
    qRegisterMetaType<CJobResult>("CJobResult");
    // Registered under the spelled-out template, for signatures that don't use the alias.
    qRegisterMetaType<ResultList>("QHash<int,QList<CJobResult>>");
    qRegisterMetaType<CPRGFile>("CPRGFile");
    qRegisterMetaType<CJobResultPair>("CJobResultPair");
    qRegisterMetaType<QList<CJobResultPair>>("QList<CJobResultPair>");
    qRegisterMetaType<JobKey>("JobKey");
    // Qualified, as statusChanged writes it; queued connections look types up by that text.
    qRegisterMetaType<JobQueue::Event>("JobQueue::Event");
}
