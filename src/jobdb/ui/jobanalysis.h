#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QPointer>
#include <QString>

class LineStripWindow;
class QMainWindow;
class QWidget;
class ToolHost;
class UnifiedLinePlot;

// One stored job's runs shown offline: a line-strip and a unified view docked into a window of
// their own. Owns the window, both views and their containers until show() hands them to the
// host; dropping it earlier deletes them all. GUI thread.
class JobAnalysis
{
public:
    // expectedRuns, where known, gives every line room for the whole run at once.
    explicit JobAnalysis(const CJob& baseJob, int expectedRuns = 0);
    ~JobAnalysis();
    JobAnalysis(const JobAnalysis&) = delete;
    JobAnalysis& operator=(const JobAnalysis&) = delete;

    // Runs in run order. Nothing reaches the views before the first run with results, which sets
    // their lines up; from that chunk on every chunk goes to them whole.
    void feed(const QList<CJob>& chunk);
    bool dataStarted() const { return m_dataStarted; }

    // Docks both views, links them and hands the window to the host: a sub-window where it gives
    // one, else a top-level window. Lets go of everything.
    void show(ToolHost* host);

    // "KEY_yyyy-MM-dd_HH-mm-ss" of the job's key and time stamp.
    static QString exportBaseName(const CJob& baseJob);
    // "yyyy-MM-dd HH:mm:ss" of the time stamp, local time.
    static QString timeText(const CJob& baseJob);

    QMainWindow* window() const { return m_window; }
    LineStripWindow* lineStrip() const { return m_lineStrip; }
    UnifiedLinePlot* unifiedPlot() const { return m_unified; }

private:
    CJob m_baseJob;
    int m_expectedRuns = 0;
    bool m_dataStarted = false;
    QMainWindow* m_window = nullptr;
    LineStripWindow* m_lineStrip = nullptr; // owned by its container
    QWidget* m_lineContainer = nullptr;
    UnifiedLinePlot* m_unified = nullptr; // owned by its container
    QWidget* m_unifiedContainer = nullptr;
};
