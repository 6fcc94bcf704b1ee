/*
 * Creates parentless plot windows and tracks them by QPointer, which turns null when a window
 * deletes itself on closing.
 */
#include "support/plottoolhost.h"

#include "jobs/jobkey.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"

namespace testsupport {

PlotToolHost::~PlotToolHost()
{
    // Deleting null does nothing, so windows already closed need no check.
    for (const QPointer<PlotWindow>& window : windows)
        delete window.data();
}

PlotWindow* PlotToolHost::createPlotWindow(const CJob& job, Qt::WindowFlags flags,
                                           const JobKey& key)
{
    auto* window = new PlotWindow(job, nullptr, key);
    window->setWindowFlags(window->windowFlags() | flags);
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows << window;
    return window;
}

} // namespace testsupport
