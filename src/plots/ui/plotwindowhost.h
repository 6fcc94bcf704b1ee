#pragma once

#include <QSize>

class CJob;
class QWidget;

// What a plot window needs of the main window, which implements it; keeps the plot window free
// of the application's classes. GUI thread.
class PlotWindowHost
{
public:
    virtual ~PlotWindowHost() = default;
    // Hosts the widget as a sub-window with the default options; returns the host's frame.
    virtual QWidget* addSubWindow(QWidget* widget) = 0;
    virtual QSize hostSize() const = 0;
    // Opens the data-logging window set up for exactly this job and returns it.
    virtual QWidget* openLoggingWindow(const CJob& job) = 0;
};
