#pragma once

#include "diagnostics/perftimer.h"
#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobs/jobresultring.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class DataReceiverJobHandler;
class QTimer;
class RingReader;

// A live view's reader of the job-result ring: drains it on a timer, keeps the jobs that fit its
// filter, watches the result layout of each job key and hands the jobs to the view's handler.
// Lives on the shared receiver thread; its drain timer stays on the thread that created it (the
// GUI thread), which also starts and stops it. Views make and drop it through DataReceiverHandle.
class DataReceiver : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultDrainIntervalMs = 100;

    // The ring defaults to the process-wide one.
    explicit DataReceiver(DataReceiverJobHandler& handler, QObject* parent = nullptr,
                          JobResultRing* ring = nullptr);
    ~DataReceiver() override;

    // A null job leaves the filter as it was.
    void setJob(CJob* job);
    void setJobKey(const JobKey& key);
    JobKey jobKey() const;

    // Setting true is a barrier: on return no delivery to the handler is in progress and none
    // starts later. From a handler call itself it only sets the flag.
    void setStopped(bool stopped);
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }

    QSharedPointer<CJob> lastJobPtr() const;
    qint64 receivedCount() const;
    // Jobs the ring overwrote before this reader took them.
    quint64 lostCount() const { return m_lost.load(std::memory_order_relaxed); }

    // Names the drain metrics; takes effect at startRingDrain.
    void setReaderName(const QString& name) { m_readerName = name; }
    QString readerName() const { return m_readerName; }

    // Told on the receiver thread at the end of each drain pass's reading, while the pass still
    // has the reader's bookkeeping ahead of it: a seam that lets a test hold a pass open.
    class DrainPassObserver
    {
    public:
        virtual ~DrainPassObserver() = default;
        virtual void drainPassReading() = 0;
    };
    // Not owned; null for none.
    void setDrainPassObserver(DrainPassObserver* observer)
    {
        m_passObserver.store(observer, std::memory_order_release);
    }

    bool isDraining() const;
    int drainInterval() const;
    Qt::TimerType drainTimerType() const;
    // Hands the drain timer to the caller, so that it is destroyed on its own thread.
    std::unique_ptr<QTimer> takeDrainTimer();

public slots:
    void onJobFinished(QSharedPointer<CJob> argJob, int result);
    // Once per reader: later calls, also after stopRingDrain, change nothing.
    void startRingDrain(int intervalMs);
    void startRingDrain();
    void stopRingDrain();
    void drainRingBuffer();

private:
    static void prefetchResultNames(const CJob& job);
    bool isNewLayout(const CJob& job, QString* keyText, int* previousCount);

    mutable QMutex m_stateMutex;
    QSharedPointer<CJob> m_lastJob;
    qint64 m_receivedCount = 0;

    mutable QMutex m_keyMutex;
    JobKey m_filter;
    // Bumped under the key mutex by every filter change; the receiver thread copies the filter
    // only when it moved.
    std::atomic<quint64> m_filterGeneration{ 0 };
    JobKey m_filterSeen; // receiver thread
    quint64 m_filterSeenGeneration = 0;

    // Receiver thread only.
    QHash<QString, std::vector<std::string>> m_layouts;
    // The layout entry of the last key seen, so that a run of jobs of one key builds no key
    // text. Replaced on every insert, which may move the hash's entries.
    struct LastLayout
    {
        std::string ecu;
        std::string key; // virtual name or job name, as CJob::key picks it
        QString keyText;
        std::vector<std::string>* names = nullptr;
    } m_lastLayout;

    DataReceiverJobHandler& m_handler;
    std::atomic_bool m_stopped{ false };
    // Held from the stopped check to the end of the handler calls; setStopped takes it too.
    QMutex m_deliveryMutex;

    PerfTimer m_perf;
    QString m_readerName;
    std::atomic<quint64> m_lost{ 0 };
    std::unique_ptr<QTimer> m_drainTimer;
    JobResultRing* m_ring;
    std::unique_ptr<RingReader> m_reader; // from startRingDrain on
    std::atomic_bool m_draining{ false };
    std::atomic<DrainPassObserver*> m_passObserver{ nullptr };
};
