#pragma once

// Raises the system timer resolution to 1 ms while alive, so short sleeps last as long as asked.
// Only Windows has a coarse default; elsewhere this does nothing.
class TimerResolutionScope
{
public:
    TimerResolutionScope();
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;
};
