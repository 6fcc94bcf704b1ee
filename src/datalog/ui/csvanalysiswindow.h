#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class CsvJobExecutionsLoader;
class LineStripWindow;
class QDockWidget;
class QLabel;
class QMainWindow;
class QVBoxLayout;
class ToolHost;
class UnifiedLinePlot;

// Shows one CSV job log offline in a line-strip view and a unified multi-line view, each in a
// dock of an inner main window; the log is read on the loader's thread and arrives in chunks.
// GUI thread.
class CsvAnalysisWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CsvAnalysisWindow(ToolHost* host, QWidget* parent = nullptr);
    // Stops a running query; the views go with the window.
    ~CsvAnalysisWindow() override;

    void loadCsv(const QString& path);

    // What tests look at.
    QString statusText() const;
    bool isStatusShown() const;
    QMainWindow* dockWindow() const { return m_dockWindow; }
    LineStripWindow* lineStrip() const { return m_lineStrip; }
    UnifiedLinePlot* unifiedPlot() const { return m_unifiedPlot; }
    bool linesReady() const { return m_linesReady; }
    const CJob& baseJob() const { return m_job; }

public slots:
    void onQueryStarted(int totalRows, const CJob& baseJob);
    void onChunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    void onRowsSkipped(int count);
    void onQueryFinished(int totalRowsLoaded);
    void onError(const QString& message);

private:
    void dropViews();
    void createViews();
    void showStatus(const QString& text);
    void tidySplitters();

    ToolHost* m_host;
    std::unique_ptr<CsvJobExecutionsLoader> m_loader;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPointer<QMainWindow> m_dockWindow;
    LineStripWindow* m_lineStrip = nullptr; // owned by its container
    QWidget* m_lineStripContainer = nullptr;
    UnifiedLinePlot* m_unifiedPlot = nullptr; // owned by its container
    QWidget* m_unifiedContainer = nullptr;
    CJob m_job;
    int m_expectedRows = 0;
    bool m_linesReady = false;
};
