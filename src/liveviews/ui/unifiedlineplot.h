#pragma once

#include "datalog/jobresultlistprocessor.h"
#include "diagnostics/perftimer.h"
#include "jobs/cjob.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/gpuframetimer.h"
#include "liveviews/nanoaxis.h"
#include "liveviews/nanoplotfonts.h"
#include "liveviews/plotlayout.h"
#include "liveviews/plotsyncclient.h"
#include "liveviews/qnanoscrollbar.h"
#include "liveviews/qnanowindow.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/unifiedlineentry.h"
#include "liveviews/unifiedtimescaledraw.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class JobResultRing;
class QNanoPainter;
class QWidget;

// Every numeric result of one job as a coloured line over one shared time axis, all lines in
// one plot area, each scaled to its own value range or all to one shared range. Results whose
// names differ only in their "STAT_"/"STATUS_"/"_WERT" affixes feed one line. Live, its ring
// reader feeds it finished jobs; offline, recorded jobs arrive in chunks. Lives on the GUI
// thread; the reader's calls come on the shared receiver thread and only post work here.
class UnifiedLinePlot : public QNanoWindow,
                        public DataReceiverJobHandler,
                        public PlotSyncClient,
                        protected QOpenGLFunctions
{
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 2;
    static constexpr float kDefaultViewEnd = 30.0f;
    static constexpr double kInitialDataEnd = 60.0;

    // The parent is not used: the window is embedded by its owner through `container`.
    explicit UnifiedLinePlot(QWidget* parent = nullptr);
    ~UnifiedLinePlot() override;

    // Makes the reader once; the ring defaults to the process-wide one.
    void ensureDataReceiver(JobResultRing* ring = nullptr);
    DataReceiver* dataReceiver() const;

    void addLine(const QString& name, const QColor& color, const QString& axis, int seriesIndex);
    void appendSample(const QString& key, float t, float value);
    void removeLine(const QString& key);
    // A chunk of recorded jobs; it never makes lines.
    void handleJobResultsBatch(const QList<CJob>& jobs);
    // Before the chunks of a recorded run whose length is known: room on every line.
    void reserveSamples(qint64 perLine);
    // After the last chunk of a recorded run: trims the lines to their samples.
    void finishBatchLoad();
    void setLiveMode(bool live);
    bool isLiveMode() const { return m_liveMode; }
    void refreshLineLabels();
    // False, writing nothing, without lines or when the file cannot be written.
    bool exportCsv(const QString& path);

    void handleJobResult(QSharedPointer<CJob> job) override;
    QObject* handlerObject() override { return this; }

    void viewRange(double& from, double& to) const override;
    void setViewRange(double from, double to) override;
    bool cursorTime(double* time) const override;
    void showSyncCursor(bool visible, double time) override;

    const QMap<QString, UnifiedLineEntry>& lines() const { return m_lines; }
    const SeriesCatalog& catalog() const { return m_catalog; }
    YAxisMode yAxisMode() const { return m_mode; }
    // Entering the shared scale widens the shared range by every line's values so far.
    void setYAxisMode(YAxisMode mode);
    // Anchor 0 is the plot area's left edge, 1 its right edge; the time under it stays put.
    void zoomAround(bool zoomIn, float anchor);
    float sharedMinimum() const { return m_sharedMin; }
    float sharedMaximum() const { return m_sharedMax; }
    float viewStart() const { return m_viewStart; }
    float viewEnd() const { return m_viewEnd; }
    bool isFollowing() const { return m_follow; }
    bool translatesNames() const { return m_translate; }
    bool isShaderLinked() const { return m_shader && m_shader->isLinked(); }

    // What the last frame laid out and drew; tests read it.
    const PlotLayout& plotLayout() const { return m_layout; }
    PlotLayout layoutFor(const QSize& window) const;
    const NanoAxis& timeAxis() const { return m_timeAxis; }
    const QNanoScrollBar& scrollBar() const { return m_scrollBar; }
    double dataEnd() const { return m_dataEnd; }
    // The cursor line's x in window pixels as the last frame computed it.
    int cursorLineX() const { return m_cursorX; }
    // The legend rows of the last frame, top to bottom: "label: value".
    const QStringList& legendTexts() const { return m_legendTexts; }
    QStringList debugLines() const;
    QString statusText() const { return m_statusVisible ? m_statusText : QString(); }
    double cpuFrameMs() const { return m_cpuMs; }
    double gpuFrameMs() const { return m_gpuMs; }

    // Display switches and the cursor, set by the input layer.
    void setDebugOverlayShown(bool shown) { m_debugShown = shown; }
    bool isDebugOverlayShown() const { return m_debugShown; }
    void setScrollBarShown(bool shown);
    bool isScrollBarShown() const { return m_scrollBarShown; }
    void setTimeAxisShown(bool shown) { m_timeAxisShown = shown; }
    // -1 at the plot area's left edge to +1 at its right edge.
    void setCursorClipX(float x) { m_cursorClipX = x; }
    float cursorClipX() const { return m_cursorClipX; }
    // Milliseconds since the epoch; the system clock unless a test sets another.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The pointer in window pixels; the global cursor mapped into the window unless a test sets
    // another source.
    void setPointerSource(std::function<QPoint()> source) { m_pointerSource = std::move(source); }

    // Set by the owner right after construction.
    QWidget* container = nullptr;
    // Milliseconds since the epoch; sample times are seconds after it. Read on the reader's
    // thread.
    std::atomic<qint64> timeOrigin;
    // The job the live view shows; its address goes to DataReceiver::setJob.
    CJob liveJob;
    // Offline owners set its keepExistingUnit.
    JobResultListProcessor resultProcessor;

public slots:
    void onNewJob(const CJob& job) override;
    void onNewJobMainThread(const CJob& job);
    void handleJobResultMainThread(CJob job);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    void drawLines();
    void drawOverlay(QNanoPainter* painter);
    void drawLegend(QNanoPainter* painter, float clipX);
    void updateScrollBar();
    void updateAxisRect();
    void relayout();
    void followPage();
    QPoint pointerPosition() const;
    bool pointerInside(const QPoint& pointer) const;
    void onScrollBarRange(const QNanoScrollBar::Range& range);
    bool handleKey(int key);
    void toggleFollow();
    // The range and cursor to the linked plots, when they changed; every frame while linked.
    void sendSync();

    struct Sample
    {
        QString key;
        float t = 0.0f;
        float value = 0.0f;
    };
    float secondsOf(const CJob& job) const;
    // The eligible results of a job as (key, t, value), in result order.
    QList<Sample> samplesOf(const CJob& job) const;
    // A copy of the job translated when translate is on, run through the result processor.
    QMap<int, CJobResult> processedResults(CJob job);
    QString labelOf(const CJobResult& result) const;
    void widenRange(UnifiedLineEntry& entry, float value);
    std::pair<float, float> valueRange(const UnifiedLineEntry& entry) const;

    DataReceiverHandle m_reader;
    QMap<QString, UnifiedLineEntry> m_lines;
    float m_sharedMin = 0.0f;
    float m_sharedMax = 1.0f;
    bool m_sharedAutoScale = true;
    std::unique_ptr<UnifiedTimeScaleDraw> m_timeScaleDraw;
    std::unique_ptr<QOpenGLShaderProgram> m_shader;
    YAxisMode m_mode = YAxisMode::NORMALIZED;
    float m_viewStart = 0.0f;
    float m_viewEnd = kDefaultViewEnd;
    float m_zoomX = 1.0f;
    float m_zoomY = 1.0f;
    bool m_legendShown = true;
    bool m_gridShown = true;
    bool m_timeAxisShown = true;
    bool m_debugShown = false;
    double m_cpuMs = 0.0;
    double m_gpuMs = 0.0;
    float m_cursorClipX = 0.0f;
    bool m_translate = false;
    CJob m_layoutJob;
    bool m_hasLayoutJob = false;
    SeriesCatalog m_catalog;
    bool m_liveMode = false;
    bool m_follow = false;
    QMetaObject::Connection m_frameLink;
    PerfTimer m_perfHandleJob;
    PerfTimer m_perfHandleJobMainThread;
    PerfTimer m_perfPaint;
    GpuFrameTimer m_gpuTimer;

    NanoPlotFonts m_fonts;
    int m_textHeight = 0;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    bool m_cursorLineShown = true;
    int m_cursorX = -1;
    QStringList m_legendTexts;
    QString m_statusText;
    QColor m_statusColor;
    bool m_statusVisible = false;
    QNanoScrollBar m_scrollBar;
    bool m_scrollBarShown = true;
    bool m_scrollBarUpdating = false;
    double m_scrollStart = 0.0;
    double m_dataEnd = kInitialDataEnd;
    NanoAxis m_timeAxis;
    PlotMargins m_margins;
    PlotLayout m_layout;

    bool m_syncCursorVisible = false;
    double m_syncCursorTime = 0.0;
    double m_sentFrom = 0.0;
    double m_sentTo = 0.0;
    bool m_sentCursorVisible = false;
    double m_sentCursorTime = 0.0;

    bool m_panning = false;
    QPointF m_pressPosition;
    float m_pressViewStart = 0.0f;
    float m_pressViewEnd = 0.0f;

    // Removed lines whose GL objects wait for the queued release; the destructor releases what
    // is left with the context current.
    QList<QSharedPointer<Line>> m_pendingRelease;
    std::function<qint64()> m_clock;
    std::function<QPoint()> m_pointerSource;
};
