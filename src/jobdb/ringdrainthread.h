#pragma once

#include <QString>
#include <QThread>

#include <functional>

// Runs a drain every intervalMs on a thread of its own, so that nothing the GUI thread does can
// make the drain fall behind the job-result ring. Started and stopped by the thread that owns it;
// it may be started again after a stop.
class RingDrainThread : public QThread
{
public:
    RingDrainThread(const QString& name, int intervalMs, std::function<void()> drain);
    // Stops, waiting without a limit: the owner's drain uses the owner's members.
    ~RingDrainThread() override;

    // Ends the timer; on return no drain is under way, unless waitMs passed first (false).
    bool stop(int waitMs);

protected:
    void run() override;

private:
    const int m_intervalMs;
    const std::function<void()> m_drain;
};
