#pragma once

#include "diagnostics/perftimer.h"
#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobservices/joblease.h"
#include "jobservices/jobleaseowner.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "phonelink/ui/streamingdialog.h"
#include "plots/pendingdeliveries.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class DataReceiver;
class PlotWidgetContainer;
class PlotWindowHost;
class QAction;
class QCloseEvent;
class QMenu;
class QScrollArea;
class QSortFilterProxyModel;
class QToolBar;
class QVBoxLayout;
class ResultTableView;
class TranslationMgr;

namespace Ui {
class PlotWindow;
}

// The live view of one job: its result table beside one plot area per ticked result, and a
// status row. Fed by its own ring reader on the shared receiver thread, whose calls it re-posts
// here; curves take each job's points at once, while the table, the status row and the drawing
// of new points follow the status timer. GUI thread.
class PlotWindow : public QWidget, public DataReceiverJobHandler, public JobLeaseOwner
{
    Q_OBJECT
public:
    // Milliseconds on a monotonic base: the time base of the message rate.
    using Clock = std::function<qint64()>;
    using PlotAreas = QMap<QString, PlotWidgetContainer*>;

    static constexpr int kDrainIntervalMs = 2;
    static constexpr int kStatusIntervalMs = 500;
    static constexpr int kResizeSettleMs = 200;
    static constexpr qint64 kNoDataAfterMs = 3000;
    // Realtime refreshes from delivered jobs, but no more often than this.
    static constexpr int kRealtimeRefreshMs = 20;
    static constexpr double kGaugeHostShare = 0.6;

    // A key without a job name shows the job's own key.
    PlotWindow(CJob job, QWidget* parent, const JobKey& key);
    ~PlotWindow() override;

    void setMainWnd(PlotWindowHost* window) { m_mainWnd = window; }
    PlotWindowHost* mainWnd() const { return m_mainWnd; }
    // Kept for the windows this one opens; not applied here.
    void setMainStyleSheet(const QString& styleSheet) { m_mainStyleSheet = styleSheet; }
    QString mainStyleSheet() const { return m_mainStyleSheet; }

    CJob& job() { return m_job; }
    const JobKey& jobKey() const { return m_key; }
    const PlotAreas& plotWidgets() const { return m_plotWidgets; }
    ResultTableView* tableView() const;
    DataReceiver* dataReceiver() const { return m_receiver.get(); }
    const QTimer& statusTimer() const { return m_statusTimer; }
    bool holdsLease() const { return m_lease.isValid(); }
    // Restarts the message rate on the new clock.
    void setClock(Clock clock);

    QToolBar* toolBar() const { return m_toolBar; }
    QAction* plotAllAction() const { return m_plotAllAction; }
    QAction* streamingAction() const { return m_streamingAction; }
    bool plotsAllResults() const { return m_plotAllResults; }
    StreamingDialog* streamingDialog() const { return m_streamingDialog; }

    // Changes the argument of the window's job through its Run lease; false, changing nothing,
    // when the window only observes its job or the service no longer holds it.
    bool applyArgument(const QString& argument);
    // The window's job with exactly the plotted results, each as its plot area holds it: those
    // in the latest job's order first, the rest by name.
    CJob plottedResultsJob();
    // One CSV file per plot area with a curve, in the current directory; the paths written.
    QStringList saveCsv();
    // The window as a PNG picture in the current directory; its path, empty on failure.
    QString saveScreenshot();
    // Ticks (or unticks) every numeric row that passes the filter.
    void checkAllNumericResults(bool uncheck);

    void adoptLease(JobLease lease) override;

    // Reader's thread: both only post to this window.
    void handleJobResult(QSharedPointer<CJob> job) override;
    QObject* handlerObject() override { return this; }

    void handleJobResultMainThread(QSharedPointer<CJob> job);
    // The jobs in their order; each plot takes its result of all of them in one batch.
    void handleJobResultsMainThread(const QList<QSharedPointer<CJob>>& jobs);
    void addPlotWidget(CJobResult result);
    void removePlotWidget(QString name);
    void createTableItems(CJob& job);
    // A full update also rewrites the display names of the job passed in.
    void updateResultsTableWithJob(CJob& job, bool onlyValues);

signals:
    void closed(QCloseEvent* e);
    void plotWidgetStatusChanged(int dummystatus, CJob job, QString result);

public slots:
    void onNewJob(const CJob& job) override;
    void onNewJobMainThread(CJob argJob);
    void onItemChecked(int row, int col, Qt::CheckState state);
    void resetPlotWidgets();
    void setStartTime(qint64 startTime);
    void onPlotWidgetScaleChanged(double min, double max);
    void onPlotWidgetFollowChanged(bool on);
    void timerTimeout();
    void resizeDone();
    // Measures the message rate afresh from now.
    void throughPutClicked();

    void contextMenu(const QPoint& pos);
    void onPlotAllTriggered();
    void updatePlotAllAction();
    void on_cmbRefreshRate_currentIndexChanged(int index);
    void on_chkTranslate_clicked();
    void on_txtFilter_textChanged(QString arg1);
    void onMultiCurveTriggered();
    void onGaugeTriggered();
    void onDataLogTriggered();
    void onStreamingTriggered();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPlotColumn();
    void createToolBar();
    void initRefreshRates(const QVariant& stored);
    void setRefreshInterval(int hz);
    void runContextChoice(const QString& choice);
    void showJobStatus(const CJob& job);
    bool translates() const;
    bool runsItsJob() const;

    PerfTimer m_graphsTimer;
    bool m_plotAllResults = false;
    QToolBar* m_toolBar = nullptr;
    QAction* m_plotAllAction = nullptr;
    QAction* m_streamingAction = nullptr;
    CJob m_job;
    JobLease m_lease;
    JobKey m_key;
    std::unique_ptr<Ui::PlotWindow> m_ui;
    QMutex m_plotWidgetsMutex;
    // A job from the reader, or a job whose layout is new.
    struct Delivery
    {
        QSharedPointer<CJob> job;
        bool newLayout = false;
    };
    void deliver(Delivery delivery);
    void takeDeliveries();
    void takeDeliveries(const QList<Delivery>& deliveries);
    PendingDeliveries<Delivery> m_pending; // from the reader's thread
    PlotAreas m_plotWidgets;
    bool m_syncGuard = false;
    QChar m_decimalPoint;
    QTimer m_statusTimer;
    QTimer m_realtimeRefresh;
    Clock m_clock;
    qint64 m_throughputStart = 0;
    qint64 m_rateBaseCount = 0;
    qint64 m_lastCount = 0;
    qint64 m_dataClockStart = -1; // invalid until a tick sees the count grow
    QTimer m_resizeTimer;
    PlotWindowHost* m_mainWnd = nullptr;
    QString m_mainStyleSheet;
    QSortFilterProxyModel* m_filterProxy = nullptr;
    TranslationMgr* m_translator = nullptr;
    bool m_threads = false;
    qint64 m_startTime = 0;
    QScrollArea* m_plotScrollArea = nullptr;
    QVBoxLayout* m_plotLayout = nullptr;
    QPointer<StreamingDialog> m_streamingDialog;
    bool m_sendMeta = true;
    DataReceiverHandle m_receiver;
};
