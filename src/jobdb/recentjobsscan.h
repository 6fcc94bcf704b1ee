#pragma once

#include "jobdb/jobdata.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

// The scan of a RecentJobsLoader: the most recent run of each distinct job (ECU, job and virtual
// name) of a list of day databases, opened read-only, at most a given number. Lives on the
// loader's worker thread.
class RecentJobsScan : public QObject
{
    Q_OBJECT
public:
    // stop is set by the loader when it goes; it is checked between databases.
    explicit RecentJobsScan(std::shared_ptr<const std::atomic_bool> stop);

public slots:
    void executeScan(const QStringList& dbFiles, int maxRows);

signals:
    void loaded(const QList<JobData>& jobs);

private:
    const std::shared_ptr<const std::atomic_bool> m_stop;
};
