#pragma once

#include "jobs/cjob.h"

#include <QtGlobal>

// The job row a finished run is stored under: its id in the day file and its start time (ms since
// the epoch). jobId -1 is no row.
struct JobBinding
{
    qint64 jobId = -1;
    qint64 startTime = 0;

    bool hasRow() const { return jobId != -1; }
};

// A finished run waiting for the writer loop, with the open row that was cached for its job when
// it was queued (none when no row was cached).
struct QueuedSample
{
    JobPtr job;
    JobBinding binding;
};
