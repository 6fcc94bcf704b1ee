#pragma once

#include "diagnostics/gaugemetric.h"
#include "diagnostics/perftimer.h"
#include "diagnostics/timingmetric.h"
#include "jobs/cjob.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/plotsyncclient.h"
#include "liveviews/qnanowindow.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/timewindow.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QOpenGLFunctions>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class DataReceiver;
class JobResultRing;
class Line;
class QOpenGLShaderProgram;

// An OpenGL strip chart of one job: one Line per numeric result, time on the horizontal axis.
// Live, its ring reader feeds it and it repaints every frame while the range follows the clock;
// offline, recorded jobs arrive in chunks. Lives on the GUI thread; the reader's calls come on
// the shared receiver thread and only post work here.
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
    // False without lines or when the file cannot be written.
    bool exportCsv(const QString& path);

    const QList<QSharedPointer<Line>>& lines() const { return m_lines; }
    const SeriesCatalog& catalog() const { return m_catalog; }
    qsizetype retiredLineCount() const { return m_retiredLines.size(); }
    bool linesReady() const { return m_linesReady.load(); }
    const TimeWindow& timeWindow() const { return m_timeWindow; }
    bool isShaderLinked() const;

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
    kovra::TimingMetric m_gpuDraw;
    kovra::GaugeMetric m_gpuFps;

    TimeWindow m_timeWindow;
    std::atomic_bool m_linesReady{ false };
    bool m_liveMode = false;
    QMetaObject::Connection m_frameLink;
    QList<QSharedPointer<Line>> m_retiredLines;
    std::function<qint64()> m_clock;

    int m_totalLines = 0;
    int m_currentPage = 0;
    int m_linesPerPage = 0;
    bool m_pagingOn = false;

    bool m_syncCursorVisible = false;
    double m_syncCursorTime = 0.0;
    double m_sentFrom = 0.0;
    double m_sentTo = 0.0;
    bool m_sentCursorVisible = false;
    double m_sentCursorTime = 0.0;
};
