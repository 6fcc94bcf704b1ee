#pragma once

#include "diagnostics/statstablemodel.h"

#include <QFutureWatcher>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kovra {

class JobQueueTableModel;

// Every metric of the process, live, and below it the jobs that leases hold or the queue runs.
// While a stats window exists the metrics record. GUI thread; snapshots are taken on the
// global thread pool.
class StatsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kTableGateMs = 1000;

    explicit StatsWindow(QWidget* parent = nullptr, EpochClock clock = systemEpochClock());
    ~StatsWindow() override;

    StatsTableModel* metricsModel() const { return m_metricsModel; }
    JobQueueTableModel* jobQueueModel() const { return m_jobModel; }
    bool isRefreshBusy() const { return m_refreshBusy; }
    const QFutureWatcher<QList<MetricSnapshot>>& snapshotWatcher() const { return m_watcher; }

public slots:
    void refresh();
    void onSnapshotReady();
    void onPauseToggled(bool paused);
    void onIntervalChanged(int index);
    void refreshJobQueue();

private:
    QWidget* buildMetricsBlock();
    QWidget* buildJobBlock();
    MetricSnapshot publishedRow(qint64 nowMs);

    EpochClock m_clock;
    StatsTableModel* m_metricsModel = nullptr;
    QTableView* m_metricsView = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QComboBox* m_intervalBox = nullptr;
    QLabel* m_metricsCount = nullptr;
    bool m_paused = false;
    QFutureWatcher<QList<MetricSnapshot>> m_watcher;
    bool m_refreshBusy = false;
    qint64 m_lastTableUpdate = 0;
    quint64 m_lastPublished = 0;
    qint64 m_lastPublishedSample = 0;
    qint64 m_lastPublishedChange = 0;
    JobQueueTableModel* m_jobModel = nullptr;
    QTableView* m_jobView = nullptr;
    QLabel* m_jobCount = nullptr;
};

} // namespace kovra
