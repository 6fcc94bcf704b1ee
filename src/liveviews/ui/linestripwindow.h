#pragma once

#include "diagnostics/perftimer.h"
#include "jobs/cjob.h"
#include "liveviews/cursorreadout.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/gpuframetimer.h"
#include "liveviews/linepaging.h"
#include "liveviews/nanoaxis.h"
#include "liveviews/nanoplotfonts.h"
#include "liveviews/plotlayout.h"
#include "liveviews/plotsyncclient.h"
#include "liveviews/qnanoscrollbar.h"
#include "liveviews/qnanowindow.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/stripbands.h"
#include "liveviews/timewindow.h"
#include "liveviews/valuebox.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QOpenGLFunctions>
#include <QPointF>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class DataReceiver;
class JobResultRing;
class Line;
class QNanoPainter;
class QOpenGLShaderProgram;

// An OpenGL strip chart of one job: one Line per numeric result, time on the horizontal axis.
// Live, its ring reader feeds it and it repaints every frame while the range follows the clock;
// offline, recorded jobs arrive in chunks. Lives on the GUI thread; the reader's calls come on
// the shared receiver thread and only post work here. Each visible line draws in a band of its
// own with a value axis; time ticks, a scroll bar, labels, the cursor and overlays are drawn over
// the GL lines with the vector painter.
class LineStripWindow : public QNanoWindow,
                        public DataReceiverJobHandler,
                        public PlotSyncClient,
                        protected QOpenGLFunctions
{
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 2;
    static constexpr float kDefaultSpan = 30.0f;

    explicit LineStripWindow(QWindow* parent = nullptr);
    ~LineStripWindow() override;

    // Makes the reader once; the ring defaults to the process-wide one.
    void ensureDataReceiver(JobResultRing* ring = nullptr);
    DataReceiver* dataReceiver() const { return m_reader.get(); }
    void setJob(const CJob& job);
    const CJob& job() const { return m_job; }

    void setLiveMode(bool live);
    bool isLiveMode() const { return m_liveMode; }
    // Milliseconds since the epoch: the origin of the time axis.
    void setStartTime(qint64 msSinceEpoch) { m_startTime.store(msSinceEpoch); }
    qint64 startTime() const { return m_startTime.load(); }
    // Offline owners keep the units their jobs carry.
    void setKeepOwnUnits(bool keep) { m_keepOwnUnits = keep; }
    bool keepOwnUnits() const { return m_keepOwnUnits; }
    // Milliseconds since the epoch; the system clock unless a test sets another.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // A chunk of recorded jobs (offline).
    void handleJobResultsBatch(const QList<CJob>& jobs);
    // Before the chunks of a recorded run whose length is known: room on every line.
    void reserveSamples(qint64 perLine);
    // After the last chunk of a recorded run: trims the lines to their samples.
    void finishBatchLoad();
    // False without lines or when the file cannot be written.
    bool exportCsv(const QString& path);

    const QList<QSharedPointer<Line>>& lines() const { return m_lines; }
    const SeriesCatalog& catalog() const { return m_catalog; }
    qsizetype retiredLineCount() const { return m_retiredLines.size(); }
    bool linesReady() const { return m_linesReady.load(); }
    const TimeWindow& timeWindow() const { return m_timeWindow; }
    bool isFollowing() const { return m_timeWindow.follow; }
    // 1 while the rows are shown in pages, 0 for the single view.
    int layoutMode() const { return m_paging.isOn() ? 1 : 0; }
    bool isShaderLinked() const;

    // What the last frame laid out and drew; tests read it.
    const PlotLayout& plotLayout() const { return m_layout; }
    const QList<StripBand>& bands() const { return m_bands; }
    const LinePaging& paging() const { return m_paging; }
    // What the status corner shows: the paging text, "FOLLOW" or nothing.
    QString statusText() const;
    const CursorReadout& readout() const { return m_readout; }
    // The cursor line's x in window pixels, negative when none was drawn.
    int cursorLineX() const { return m_cursorLineX; }
    // Where the hover box was drawn; null when it was not.
    QRect hoverBoxRect() const { return m_hoverBoxRect; }
    QStringList debugLines() const;
    bool isDebugOverlayOn() const { return m_debugOn; }
    bool isHoverBoxOn() const { return m_hoverOn; }
    bool isScrollBarShown() const { return m_scrollBarShown; }
    bool translatesNames() const { return m_translate; }
    const QNanoScrollBar& scrollBar() const { return m_scrollBar; }
    double cpuFrameMs() const { return m_cpuMs; }
    double gpuFrameMs() const { return m_gpuMs; }

    void handleJobResult(QSharedPointer<CJob> job) override;
    QObject* handlerObject() override { return this; }

    void viewRange(double& from, double& to) const override;
    void setViewRange(double from, double to) override;
    bool cursorTime(double* time) const override;
    void showSyncCursor(bool visible, double time) override;

public slots:
    void onNewJob(const CJob& argJob) override;
    void onNewJobMainThread(CJob argJob);
    void handleJobResultMainThread(CJob argJob);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    struct Sample
    {
        QString name;
        int index = -1; // -1: resolve by name on the GUI thread
        float t = 0.0f;
        float value = 0.0f;
    };
    // The result-name map as the reader's thread reads it, and the layout it belongs to.
    struct LayoutSnapshot
    {
        quint64 generation = 0;
        QMap<QString, int> indexByName;
    };

    void applyLayout(const CJob& job, quint64 generation);
    void appendSamplesMainThread(const QList<Sample>& samples, quint64 generation);
    void appendSample(int index, float t, float value);
    float secondsOf(const CJob& job) const;
    void retireLine(const QSharedPointer<Line>& line);
    void retireAllLines();
    void releaseRetiredLines();
    void drawLines();
    void sendSync();

    PlotLayout computeLayout() const;
    void relayout();
    void updateScrollBar();
    void paintOverlay(QNanoPainter* painter);
    void drawTimeGrid(QNanoPainter* painter);
    void drawBandAxes(QNanoPainter* painter);
    QList<float> readoutPositions() const;
    void drawLineLabels(QNanoPainter* painter);
    void drawHoverBox(QNanoPainter* painter);
    void drawCursorLine(QNanoPainter* painter);
    void drawStatus(QNanoPainter* painter);
    void drawDebugOverlay(QNanoPainter* painter);

    bool handleKey(QKeyEvent* event);
    void panBy(double fraction);
    void toggleFollow();
    void toggleTranslate();
    void pointerAt(const QPointF& position);
    double nowSeconds() const;

    DataReceiverHandle m_reader;
    std::unique_ptr<QOpenGLShaderProgram> m_shader;
    std::atomic<qint64> m_startTime;
    CJob m_job;
    QList<QSharedPointer<Line>> m_lines;
    SeriesCatalog m_catalog;
    bool m_translate = false;
    bool m_keepOwnUnits = false;
    CJob m_layoutJob;
    bool m_hasLayoutJob = false;

    mutable QMutex m_snapshotMutex;
    QSharedPointer<const LayoutSnapshot> m_snapshot;
    // Bumped by every onNewJob on whatever thread it comes; a snapshot older than this is about
    // to be replaced, so samples taken meanwhile go by name.
    std::atomic<quint64> m_requestedGeneration{ 0 };
    quint64 m_generation = 0; // GUI thread: the layout the lines show

    PerfTimer m_perfHandleJob;
    PerfTimer m_perfHandleJobMainThread;
    PerfTimer m_perfNewJob;
    PerfTimer m_perfPaint;
    GpuFrameTimer m_gpuTimer;

    TimeWindow m_timeWindow;
    std::atomic_bool m_linesReady{ false };
    bool m_liveMode = false;
    QMetaObject::Connection m_frameLink;
    QList<QSharedPointer<Line>> m_retiredLines;
    std::function<qint64()> m_clock;

    LinePaging m_paging;
    PlotMargins m_margins;
    PlotLayout m_layout;
    QList<StripBand> m_bands;
    bool m_scrollBarShown = true;
    QNanoScrollBar m_scrollBar;
    bool m_settingScrollRange = false;
    NanoAxis m_timeAxis;
    double m_contentEnd = 60.0; // the scroll bar's end: the highest time seen, never shrinking

    NanoPlotFonts m_fonts;
    bool m_fontsReady = false;
    float m_textHeight = 16.0f;

    // Window pixels; (-1, -1) until the pointer comes and after it leaves.
    QPointF m_pointer{ -1.0, -1.0 };
    bool m_pointerInside = false;
    double m_pressX = 0.0;
    QPointF m_normalisedPointer;
    int m_cursorLineX = -1;

    CursorReadout m_readout;
    ValueBox m_valueBox;
    bool m_hoverOn = false;
    QRect m_hoverBoxRect;
    bool m_debugOn = false;
    double m_cpuMs = 0.0;
    double m_gpuMs = 0.0;

    bool m_syncCursorVisible = false;
    double m_syncCursorTime = 0.0;
    double m_sentFrom = 0.0;
    double m_sentTo = 0.0;
    bool m_sentCursorVisible = false;
    double m_sentCursorTime = 0.0;
};
