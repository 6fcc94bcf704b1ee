#pragma once

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobs/jobresultring.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <memory>

class QLabel;
class QTableWidget;
class QTimer;

namespace kovra {
class CounterMetric;
}

// A plain live table of one job's latest results, fed by its own job-result ring reader that
// is drained on a timer. The view takes no lease itself: the lease that keeps the job running
// is parented to it by JobViews. GUI thread.
class JobResultsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultDrainIntervalMs = 200;

    // Only jobs the key matches are shown; a key with an empty job part is derived from the job.
    JobResultsView(const CJob& job, const JobKey& key, QWidget* parent = nullptr,
                   JobResultRing* ring = JobResultRing::instance(),
                   int drainIntervalMs = kDefaultDrainIntervalMs);
    ~JobResultsView() override;

    const JobKey& jobKey() const { return m_key; }
    // Matching jobs shown so far; one per drain tick at most, the newest of its batch.
    qint64 updateCount() const { return m_updates; }
    quint64 lostJobs() const { return m_lostTotal; }

    // Takes what the ring holds for this reader now; the timer calls it.
    void drainRing();

private:
    void showJob(const CJob& job, int tag);
    int rowFor(const QString& name);
    void setRow(int row, const CJobResult& result);

    JobKey m_key;
    JobResultRing* m_ring;
    JobResultRing::Cursor* m_cursor;
    QLabel* m_status = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_drainTimer = nullptr;
    QHash<QString, int> m_rowOfResult;
    qint64 m_updates = 0;
    quint64 m_lostTotal = 0;
    std::unique_ptr<kovra::CounterMetric> m_lostMetric;
    log4cplus::Logger m_logger;
};
