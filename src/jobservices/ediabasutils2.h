#pragma once

#include "jobs/ediabasutils.h"
#include "jobs/resultlist.h"

#include <QString>

// Runs one stored EDIABAS job synchronously on the calling thread and hands back all its result
// sets, through the same routine as EdiabasUtils, waiting 100 ms before its first look.
class EdiabasUtils2 : public EdiabasUtils
{
    Q_OBJECT
public:
    static constexpr int kFirstWaitMs = 100;

    explicit EdiabasUtils2(QObject* parent = nullptr);

    void setJob(const QString& ecu, const QString& job, const QString& argument);
    // How long longRunningFunc blocks.
    void setBlockMs(int ms) { m_blockMs = ms; }

signals:
    void started();
    void ready();
    // By value: the sets are implicitly shared, so no receiver has to free them.
    void apiJobFinished(ResultList lst);

public slots:
    void longRunningFunc();
    // Always 1; the sets (empty unless the job ended ready) go out through apiJobFinished.
    int execApiJob();

private:
    QString m_ecu;
    QString m_job;
    QString m_argument;
    int m_blockMs = 2000;
};
