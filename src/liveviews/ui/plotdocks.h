#pragma once

#include "liveviews/csvinfofile.h"

#include <QString>

#include <functional>

class CJob;
class LineStripWindow;
class QDockWidget;
class QMainWindow;
class QObject;
class QWidget;
class QWindow;
class UnifiedLinePlot;

// Docks around the GPU line plots for a QMainWindow's plot area: a dark title bar whose buttons
// follow, link, page and export the plot. The caller adds the dock to its window. The job is
// copied when the dock is made, so the caller's job may be a temporary.
QDockWidget* createLineStripDock(QWidget* mainWindow, LineStripWindow* plot, QWidget* container,
                                 CJob* job, const QString& title, const QString& windowTitle,
                                 const QString& exportBaseName);
QDockWidget* createUnifiedPlotDock(QWidget* mainWindow, UnifiedLinePlot* plot, QWidget* container,
                                   CJob* job, const QString& title, const QString& windowTitle,
                                   const QString& exportBaseName);

QDockWidget* makePlotDock(QWidget* parent, QWidget* container, const QString& windowTitle);
void applyPlotDockStyle(QDockWidget* dock);
// A press and a release of the key, no modifiers, delivered at once.
void sendKeyClick(QObject* target, int key);

// Ask for a file, write the plot's CSV there and the side file beside it; a failed CSV shows
// "Export failed". The job (may be null) supplies the columns' units.
void exportLineStripCsv(LineStripWindow* plot, const CJob* job, QWidget* parent,
                        const QString& exportBaseName);
void exportUnifiedPlotCsv(UnifiedLinePlot* plot, const CJob* job, QWidget* parent,
                          const QString& exportBaseName);
void showExportError(QWidget* parent, const QString& path);

// The save dialog the exports ask; tests put their own answer in. An empty function restores
// the file dialog.
using ExportFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                                const QString& suggested, const QString& filter)>;
void setExportFileChooser(ExportFileChooser chooser);

// The side-file columns of each plot's CSV, in CSV order; units from the plot's series, else
// from the job's result of that name.
QList<CsvInfoColumn> lineStripCsvColumns(const LineStripWindow& plot, const CJob* job);
QList<CsvInfoColumn> unifiedPlotCsvColumns(const UnifiedLinePlot& plot, const CJob* job);

// The pieces every window that docks both plots shares: a container that gives a GL plot its
// room in the widget tree, the main window's dock options, and the 60/40 split of its two
// stacked docks (once the docks have their sizes; heights below 1 are left alone).
QWidget* makePlotViewContainer(QWindow* plot);
void preparePlotDockWindow(QMainWindow* window, const QString& objectName, const QString& title);
void settlePlotDockSplitters(QMainWindow* window);
