#pragma once

#include "jobs/cjobresult.h"
#include "jobs/resultlist.h"

#include <QList>
#include <QObject>
#include <QString>

// Runs one EDIABAS job synchronously on the calling thread and reads all its result sets. Lives
// on whichever thread uses it; that thread must be allowed to drive EDIABAS (no runner, the
// runner's own thread, or a borrowed session).
class EdiabasUtils : public QObject
{
    Q_OBJECT
public:
    explicit EdiabasUtils(QObject* parent = nullptr);

    // Appends every result of one set of the last job, with name, format and decoded text.
    void fillResults(QList<CJobResult>& reslist, int set);

signals:
    void apiFinished();

public slots:
    // Blocks until the job leaves the busy state (broken off after 50 polls of 50 ms), handling
    // the thread's events meanwhile; EDIABAS calls those handlers make are refused. Returns the
    // final state; on 1 the sets 0 to n are stored in `lst` under their numbers.
    int execApiJob(QString ecu, QString jobName, QString params, ResultList& lst);
    int execApiState();

protected:
    // execApiJob, looking at the state first after firstWaitMs.
    int runApiJob(const QString& ecu, const QString& jobName, const QString& params,
                  ResultList& lst, int firstWaitMs);
};
