#pragma once

#include "support/testtoolhost.h"

#include <QList>
#include <QPointer>

class PlotWindow;

namespace testsupport {

// A tool host that makes real plot windows, each a top-level window deleted when it closes, as
// the main window's frame deletes its own. Those still open go with the host.
class PlotToolHost : public TestToolHost
{
public:
    PlotToolHost() = default;
    ~PlotToolHost() override;

    PlotWindow* createPlotWindow(const CJob& job, Qt::WindowFlags flags,
                                 const JobKey& key) override;

    // Every window made, null once it is gone.
    QList<QPointer<PlotWindow>> windows;
};

} // namespace testsupport
