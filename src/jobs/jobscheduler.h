#pragma once

#include "jobs/cjob.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>

struct JobScheduleOptions
{
    enum Mode { Once = 0, Interval = 1 };
    enum Sink { RingBuffer = 0, Callback = 1 };

    int mode = Once;
    int64_t intervalMs = 0;
    int sink = RingBuffer;
    uint64_t socketId = 0; // the WebSocket connection of a Callback sink, 0 for none

    static const char* modeName(int mode);
    static const char* sinkName(int sink);
};

struct ScheduledJob
{
    QString key;
    CJob job;
    JobScheduleOptions options;
};

// Jobs planned once or at an interval. Thread-safe; times are ms since the epoch, passed in.
class JobScheduler
{
public:
    static JobScheduler* instance();
    static void destroyInstance();

    QString schedule(const CJob& job, const JobScheduleOptions& options, int64_t nowMs);
    // Hands out each due entry once; an interval entry that fell behind skips missed periods.
    QList<ScheduledJob> takeDue(int64_t nowMs);
    int count() const;

private:
    struct Entry
    {
        CJob job;
        JobScheduleOptions options;
        int64_t dueMs = 0;
    };

    QHash<QString, Entry> m_entries;
    mutable QMutex m_mutex;
};
