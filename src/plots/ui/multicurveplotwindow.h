#pragma once

#include "jobs/cjob.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "plots/cjobresultpair.h"
#include "plots/pendingdeliveries.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class CheckLegend;
class CurveTracker;
class PlotWidget;
class QCPAbstractPlottable;
class QScrollBar;
class QToolBar;
class Zoomer;

namespace Ui {
class MultiCurvePlotWindow;
}

// One plot of results of several running jobs at once. The user picks the results in a dialog
// from the numeric results of the jobs seen recently (the first job of each key) that the job
// service still holds or queues; each picked result becomes one curve. GUI thread, except
// handleJobResult.
class MultiCurvePlotWindow : public QWidget, public DataReceiverJobHandler
{
    Q_OBJECT

public:
    static constexpr int kDrainIntervalMs = 20;
    static constexpr int kRedrawIntervalMs = 20;
    static constexpr int kLegendDelayMs = 200;
    static constexpr int kLegendColumns = 8;

    explicit MultiCurvePlotWindow(QWidget* parent = nullptr);
    ~MultiCurvePlotWindow() override;

    // Reader thread: copies the job and hands it to the GUI thread.
    void handleJobResult(QSharedPointer<CJob> job) override;
    QObject* handlerObject() override { return this; }

    const QHash<QString, CJob>& knownJobs() const { return m_knownJobs; }
    // Drops every known job whose key is not among the rows' keys.
    void pruneKnownJobs(const QList<JobServiceRow>& rows);
    // The numeric results of every known job, as the dialog offers them.
    QList<CJobResultPair> candidates() const;

    PlotWidget* plot() const { return m_plot; }
    CheckLegend* legend() const { return m_legend; }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    QToolBar* toolBar() const { return m_toolBar; }
    CurveTracker* tracker() const { return m_tracker; }
    Zoomer* zoomer(int index) const { return m_zoomers.at(size_t(index)); }
    bool isPannerEnabled() const { return m_pannerEnabled; }
    const QTimer& legendTimer() const { return m_legendTimer; }
    const QTimer& redrawTimer() const { return m_redrawTimer; }
    DataReceiver* reader() const { return m_reader.get(); }

public slots:
    void setLegendsChecked();
    void onScaleChanged(int axis, double min, double max);
    void onScaleMaxChanged(int axis, double max);
    void onJobQueueEvent(JobQueue::Event event, CJob job);
    void legendChecked(QCPAbstractPlottable* item, bool on);
    void onLegendTimer();
    void enableZoomMode(bool on);
    void onZoomIn();
    void onZoomOut();
    void onPreferences();
    void onDelete();
    void redraw();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeJobs(const QList<CJob>& jobs);
    void setScrollMaximum();

    std::unique_ptr<Ui::MultiCurvePlotWindow> m_ui;
    PlotWidget* m_plot = nullptr;
    DataReceiverHandle m_reader;
    QHash<QString, CJob> m_knownJobs;
    PendingDeliveries<CJob> m_pending; // from the reader's thread
    CurveTracker* m_tracker = nullptr;
    std::array<Zoomer*, 2> m_zoomers{};
    bool m_pannerEnabled = true;
    QScrollBar* m_scrollBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    CheckLegend* m_legend = nullptr;
    QTimer m_redrawTimer;
    QTimer m_legendTimer;
};
