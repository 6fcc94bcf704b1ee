#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace testsupport {

// A repeating timer on the calling thread that records how late each of its ticks came: how a
// user would find the window's responsiveness while other work runs. A thread held up by a
// handler, a nested wait or a blocking call shows as one late tick.
class TimerLatenessProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;

    TimerLatenessProbe();

    // The largest delay of a tick behind its due time, in ms, since the start.
    qint64 maxLatenessMs() const { return m_maxLatenessMs; }
    int ticks() const { return m_ticks; }

private:
    void onTick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickMs = 0;
    qint64 m_maxLatenessMs = 0;
    int m_ticks = 0;
};

} // namespace testsupport
