#pragma once

#include "jobs/cjob.h"
#include "jobs/jobkey.h"

#include <QList>
#include <QPointer>

class PlotWindow;

namespace testsupport {

// The plot windows of one test: opened parentless, shown settled when asked, and destroyed with
// every queued job by closeAll (from cleanup). GUI thread.
class PlotWindowFixture
{
public:
    ~PlotWindowFixture();

    // Shown windows are 900 x 500 and settled: showing is a resize, and the window's signals stay
    // blocked until it has settled. Null when it never did.
    PlotWindow* open(const CJob& job, const JobKey& key = JobKey(), bool show = true);
    void closeAll();

private:
    QList<QPointer<PlotWindow>> m_windows;
};

} // namespace testsupport
