/*
 * Opens plot windows against a temporary working folder and an in-memory credential store, and
 * clears up after them. makeWorkDir() comes first, then open() or openWithTable(), then
 * closeAll(), which the destructor repeats. Windows are held by QPointer, so one that was
 * destroyed earlier is simply null.
 */
#include "support/plotwindowfixture.h"

#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "platform/credentialstore.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttableview.h"
#include "support/jobtextcatalogue.h"
#include "support/ringpublish.h"
#include "support/tempworkdir.h"

#include <QTest>

namespace testsupport {

namespace {
const QByteArray kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>RES_L</name>
    <message><source>STAT_RPM_WERT</source><translation>Engine speed</translation></message>
</context>
</TS>
)";
} // namespace

PlotWindowFixture::PlotWindowFixture() = default;

PlotWindowFixture::~PlotWindowFixture()
{
    // Windows and jobs go while the store is still installed. The instance is then reset before
    // m_credentials frees the store, so no dangling pointer stays behind.
    closeAll();
    if (m_credentials)
        CredentialStore::setInstance(nullptr);
}

bool PlotWindowFixture::makeWorkDir(QString* error)
{
    m_work = std::make_unique<TempWorkDir>();
    m_credentials = CredentialStore::inMemory();
    CredentialStore::setInstance(m_credentials.get());
    if (!m_work->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    return writeJobTextCatalogue(*m_work, kCatalogue, error);
}

PlotWindow* PlotWindowFixture::open(const CJob& job, const JobKey& key, bool show)
{
    auto* w = new PlotWindow(job, nullptr, key);
    m_windows.append(w);
    if (show) {
        w->resize(900, 500);
        w->show();
        // On a null return the window is still in m_windows, and closeAll() deletes it.
        if (!QTest::qWaitForWindowExposed(w)
            || !QTest::qWaitFor([w] { return !w->signalsBlocked(); }))
            return nullptr;
    }
    return w;
}

PlotWindow* PlotWindowFixture::openWithTable(const CJob& job, qint64 endTime)
{
    PlotWindow* w = open(job);
    if (!w)
        return nullptr;
    CJob finished = job;
    finished.endTime = endTime;
    finished.duration = 42;
    publishFromWorker(JobPtr::create(std::move(finished)));
    // The table counts as built when it has one row per result, so a job with 3 results waits for
    // 3 rows.
    if (!QTest::qWaitFor([&] { return w->tableView()->rowCount() == job.resultCount(); }))
        return nullptr;
    return w;
}

void PlotWindowFixture::closeAll()
{
    for (const QPointer<PlotWindow>& w : std::as_const(m_windows))
        delete w.data();
    m_windows.clear();
    // The queue is a shared instance that outlives the fixture; jobs left in it would still be
    // there for the next test.
    for (CJob job : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(job);
}

} // namespace testsupport
