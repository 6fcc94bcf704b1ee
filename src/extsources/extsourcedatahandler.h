#pragma once

#include "jobs/cjob.h"
#include "jobs/serialportsettings.h"

#include <QByteArray>

#include <log4cplus/logger.h>

// The decoder behind a serial runner (QExtRunnerThread): it supplies the port settings and turns
// each block or line the runner reads into a job. Implemented next to QObject (QObject first);
// handlers are destroyed as QObjects, never through this interface.
class ExtSourceDataHandler
{
public:
    // The runner copies the record when its loop starts.
    virtual SerialPortSettings& serialSettings() = 0;

    // Runs on the runner's worker thread with an empty job and ready false. The handler stamps the
    // job's identity and end time, appends its results and sets ready when the job is complete.
    // It may keep state between calls and may change data. When the port does not open it is
    // called once with an empty block so that the failure job carries the source's identity; its
    // ready is then ignored.
    virtual void onDataReceived(QByteArray& data, CJob& job, bool& ready) = 0;

protected:
    ExtSourceDataHandler() = default;
    ~ExtSourceDataHandler() = default;
    ExtSourceDataHandler(const ExtSourceDataHandler&) = delete;
    ExtSourceDataHandler& operator=(const ExtSourceDataHandler&) = delete;

    log4cplus::Logger logger; // each handler binds it to a name of its own
};
