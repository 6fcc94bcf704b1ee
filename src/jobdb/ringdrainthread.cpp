#include "jobdb/ringdrainthread.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <utility>

RingDrainThread::RingDrainThread(const QString& name, int intervalMs, std::function<void()> drain)
    : m_intervalMs(intervalMs)
    , m_drain(std::move(drain))
{
    setObjectName(name);
}

RingDrainThread::~RingDrainThread()
{
    quit();
    wait();
}

bool RingDrainThread::stop(int waitMs)
{
    quit();
    return wait(QDeadlineTimer(waitMs));
}

void RingDrainThread::run()
{
    QTimer timer;
    // A coarse timer may slip by 5 % of the interval; the ring is drained as often as asked.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &timer, [this] { m_drain(); });
    timer.start(m_intervalMs);
    exec();
}
