/*
 * Fills two tables by different paths. A registry signal calls refresh(), which takes a snapshot
 * on a pool thread; the watcher brings it back to the GUI thread, where onSnapshotReady() limits
 * the rate, adds a row computed here, sorts and fills the metrics model. The job table is read
 * directly on the GUI thread, at construction and after each metrics update that gets through. One
 * snapshot at most is under way, and requests that come meanwhile are dropped, not queued.
 */
#include "diagnostics/ui/statswindow.h"

#include "diagnostics/jobqueuetablemodel.h"
#include "diagnostics/statsregistry.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kovra {

namespace {

// The text is only marked for translation here; buildMetricsBlock() translates it with tr(), when
// a translator can be installed. The context in the marks has to match the class name with its
// namespace.
struct IntervalEntry
{
    const char* text;
    int ms;
};

const IntervalEntry kIntervals[] = {
    { QT_TRANSLATE_NOOP("kovra::StatsWindow", "500 ms"), 500 },
    { QT_TRANSLATE_NOOP("kovra::StatsWindow", "1 s"), 1000 },
    { QT_TRANSLATE_NOOP("kovra::StatsWindow", "2 s"), 2000 },
    { QT_TRANSLATE_NOOP("kovra::StatsWindow", "5 s"), 5000 },
};
// An index into kIntervals, here the 2 s entry, so it has to follow when entries are inserted or
// reordered.
constexpr int kDefaultIntervalIndex = 2;

QTableView* makeTableView(QAbstractItemModel* model, int stretchColumn, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSortingEnabled(false);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    // Has to come after the mode for the whole header, which would overwrite the mode of this one
    // column. The model is set earlier still, because the column must exist.
    header->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(20);
    return view;
}

} // namespace

StatsWindow::StatsWindow(QWidget* parent, EpochClock clock)
    : QWidget(parent)
    , m_clock(std::move(clock))
{
    setWindowTitle(tr("Kovra Stats"));
    resize(1200, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(buildMetricsBlock(), 2);
    layout->addWidget(buildJobBlock(), 1);

    // Connected before the first refresh() and before registering as a listener, so that no result
    // or signal is missed.
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &StatsWindow::onSnapshotReady);
    connect(&StatsRegistry::instance(), &StatsRegistry::metricsUpdated, this,
            &StatsWindow::refresh);

    StatsRegistry::instance().addListener();
    refresh();
    refreshJobQueue();
}

StatsWindow::~StatsWindow()
{
    // Pairs with the one addListener() of the constructor, as the metrics record while a window is
    // registered.
    StatsRegistry::instance().removeListener();
    // A task already running finishes on its pool thread; its list is dropped with the future.
    m_watcher.disconnect();
    m_watcher.cancel();
}

QWidget* StatsWindow::buildMetricsBlock()
{
    auto* block = new QWidget(this);
    m_metricsModel = new StatsTableModel(this, m_clock);
    m_metricsView = makeTableView(m_metricsModel, StatsTableModel::AgeColumn, block);

    m_pauseButton = new QPushButton(tr("Pause"), block);
    m_pauseButton->setCheckable(true);
    connect(m_pauseButton, &QPushButton::toggled, this, &StatsWindow::onPauseToggled);

    m_intervalBox = new QComboBox(block);
    // Stays at the default when the registry's interval matches no entry.
    int current = kDefaultIntervalIndex;
    const int registryInterval = StatsRegistry::instance().interval();
    for (int i = 0; i < int(std::size(kIntervals)); ++i) {
        m_intervalBox->addItem(tr(kIntervals[i].text), kIntervals[i].ms);
        if (kIntervals[i].ms == registryInterval)
            current = i;
    }
    // The interval is the registry's, shared by every stats window: opening one shows it and
    // changes nothing; only a choice of the user sets it.
    m_intervalBox->setCurrentIndex(current);
    // Connected only after the box is filled and set: both steps change the current index and
    // would otherwise write an interval to the registry.
    connect(m_intervalBox, &QComboBox::currentIndexChanged, this, &StatsWindow::onIntervalChanged);

    m_metricsCount = new QLabel(tr("%1 metrics").arg(0), block);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Refresh:"), block));
    row->addWidget(m_intervalBox);
    row->addWidget(m_pauseButton);
    row->addWidget(m_metricsCount);
    row->addStretch();

    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_metricsView, 1);
    return block;
}

QWidget* StatsWindow::buildJobBlock()
{
    auto* block = new QWidget(this);
    m_jobModel = new JobQueueTableModel(this, m_clock);
    m_jobView = makeTableView(m_jobModel, JobQueueTableModel::HeldByColumn, block);
    m_jobCount = new QLabel(tr("%1 jobs in queue").arg(0), block);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Job Queue:"), block));
    row->addWidget(m_jobCount);
    row->addStretch();

    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_jobView, 1);
    return block;
}

void StatsWindow::refresh()
{
    if (m_paused || m_refreshBusy)
        return;
    m_refreshBusy = true;
    // The task captures nothing of the window, so it can outlive it.
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                          [] { return StatsRegistry::instance().snapshot(); }));
}

void StatsWindow::onSnapshotReady()
{
    // Cleared before the early returns; a dropped snapshot would otherwise block every later
    // refresh.
    m_refreshBusy = false;
    if (m_paused || !isVisible() || isMinimized())
        return;
    const qint64 now = m_clock();
    // With signals each 500 ms, an update at 10000 lets the one at 10500 drop and the one at 11000
    // through. The start value 0 lets the first one pass with an epoch clock.
    if (now - m_lastTableUpdate < kTableGateMs)
        return;
    m_lastTableUpdate = now;

    QList<MetricSnapshot> snapshots = m_watcher.future().result();
    snapshots.append(publishedRow(now));
    // Stable, so metrics of the same name keep their order and rows do not swap between updates.
    std::stable_sort(
        snapshots.begin(), snapshots.end(),
        [](const MetricSnapshot& a, const MetricSnapshot& b) { return a.name < b.name; });
    m_metricsModel->setSnapshots(snapshots);
    m_metricsCount->setText(tr("%1 metrics").arg(snapshots.size()));
    refreshJobQueue();
}

MetricSnapshot StatsWindow::publishedRow(qint64 nowMs)
{
    const quint64 published = JobResultRing::instance()->writeCounter();
    MetricSnapshot row;
    row.name = QStringLiteral("Ring: published");
    row.type = static_cast<int>(MetricType::Counter);
    row.unit = QStringLiteral("jobs");
    row.count = static_cast<qint64>(published);
    // A rate needs an earlier sample, a clock that moved on, which also rules out a division by
    // zero, and a counter that did not fall, since the unsigned difference would wrap. From 120 to
    // 150 in 2000 ms gives 30 * 1000 / 2000 = 15 per second.
    if (m_lastPublishedSample > 0 && m_lastPublishedSample < nowMs && published >= m_lastPublished)
        row.ratePerSec
            = double(published - m_lastPublished) * 1000.0 / double(nowMs - m_lastPublishedSample);
    // Records when a change was noticed here, not when the job was published. A counter still at 0
    // leaves the time at 0.
    if (published != m_lastPublished)
        m_lastPublishedChange = nowMs;
    row.lastUpdateMs = m_lastPublishedChange;
    m_lastPublished = published;
    m_lastPublishedSample = nowMs;
    return row;
}

void StatsWindow::onPauseToggled(bool paused)
{
    m_paused = paused;
    m_pauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    // Fetches at once instead of waiting for the next signal. If a snapshot from before the pause
    // is still running, this call does nothing and that result is used.
    if (!paused)
        refresh();
}

void StatsWindow::onIntervalChanged(int index)
{
    const QVariant ms = m_intervalBox->itemData(index);
    if (ms.isValid())
        StatsRegistry::instance().setInterval(ms.toInt());
}

void StatsWindow::refreshJobQueue()
{
    const QList<JobServiceRow> rows = JobService::instance()->rows();
    // The table gets every row, but the label counts only those in the queue, so it can be lower
    // than the number of rows.
    const auto queued
        = std::count_if(rows.begin(), rows.end(), [](const JobServiceRow& r) { return r.inQueue; });
    m_jobModel->setRows(rows);
    m_jobCount->setText(tr("%1 jobs in queue").arg(queued));
}

} // namespace kovra
