/*
 * Feeds frames through a pty to a running PLX handler and reads the resulting jobs back from the
 * ring.
 */
#include "support/plxsourcerig.h"

#include <QTest>

namespace testsupport {

namespace {
ExtRunnerLimits quickWaits()
{
    ExtRunnerLimits limits;
    limits.waitMs = 20;
    return limits;
}
} // namespace

PlxSourceRig::PlxSourceRig()
    : m_runner(QString::fromLatin1(PLXDataHandler::kJobName), nullptr, quickWaits())
{
    m_handler.serialSettings().name = m_pty.slavePath();
    m_runner.setDataHandler(&m_handler);
}

double PlxSourceRig::sendAndReadFirstValue(const QByteArray& frame)
{
    m_device.send(frame);
    // Lets the handler's watcher and queued calls run meanwhile.
    QTest::qWait(0);
    // A test cannot wait for an expected -1, as that also means no result yet.
    if (m_ring.take() == 0 || m_ring.last().job->resultCount() == 0)
        return -1.0;
    return m_ring.last().job->resultAt(0).realValue;
}

} // namespace testsupport
