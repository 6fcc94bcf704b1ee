#include "support/plotwindowfixture.h"

#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"

#include <QTest>

namespace testsupport {

PlotWindowFixture::~PlotWindowFixture()
{
    closeAll();
}

PlotWindow* PlotWindowFixture::open(const CJob& job, const JobKey& key, bool show)
{
    auto* w = new PlotWindow(job, nullptr, key);
    m_windows.append(w);
    if (show) {
        w->resize(900, 500);
        w->show();
        if (!QTest::qWaitForWindowExposed(w)
            || !QTest::qWaitFor([w] { return !w->signalsBlocked(); }))
            return nullptr;
    }
    return w;
}

void PlotWindowFixture::closeAll()
{
    for (const QPointer<PlotWindow>& w : std::as_const(m_windows))
        delete w.data();
    m_windows.clear();
    for (CJob job : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(job);
}

} // namespace testsupport
