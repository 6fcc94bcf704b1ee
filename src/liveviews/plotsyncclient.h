#pragma once

#include <QMetaType>

// A time plot that can be linked with others to share its time range and a cursor. Times are
// seconds on the plot's own time axis. GUI thread.
class PlotSyncClient
{
public:
    virtual ~PlotSyncClient() = default;
    virtual void viewRange(double& from, double& to) const = 0;
    // Ignored when from is not below to; otherwise follow goes off and the range counts as
    // already sent, so the next repaint does not echo it back.
    virtual void setViewRange(double from, double to) = 0;
    // False unless the pointer is inside the plot and its time axis has a positive span and width.
    virtual bool cursorTime(double* time) const = 0;
    virtual void showSyncCursor(bool visible, double time) = 0;
};

Q_DECLARE_METATYPE(PlotSyncClient*)
