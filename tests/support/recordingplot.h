#pragma once

#include "liveviews/plotsyncclient.h"

namespace testsupport {

// A linked plot that keeps the range it is given and counts how often that happens; its pointer
// is never over it.
class RecordingPlot : public PlotSyncClient
{
public:
    void viewRange(double& f, double& t) const override
    {
        f = from;
        t = to;
    }
    void setViewRange(double f, double t) override
    {
        from = f;
        to = t;
        ++setCalls;
    }
    bool cursorTime(double*) const override { return false; }
    void showSyncCursor(bool, double) override { }

    double from = 0;
    double to = 30;
    int setCalls = 0;
};

} // namespace testsupport
