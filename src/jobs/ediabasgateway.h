#pragma once

#include "jobs/resultlist.h"

#include <QString>

class QRunnerThread;

// EDIABAS for threads other than the runner's (scripts, the scripting service): each operation
// is posted onto the runner thread and waited for, with the "scripting"/"callTimeoutMs" limit and
// the calling script's stop flag. Without a runner it drives EDIABAS on the calling thread,
// under the process-wide EdiabasUserLock. Every function is thread-safe; none may be called on
// the runner thread.
namespace EdiabasGateway {

struct JobReply
{
    bool answered = false; // the EDIABAS operation was carried out
    int state = 0; // 0 busy, 1 ready, 2 broken off, 3 error
    int code = 0;
    QString errorText; // the EDIABAS error message, or why the call did not run
    ResultList results;
    // state() only: false while the runner holds no EDIABAS session (before its first job, in
    // serial mode, after a lend); the state is then ready, as the next job opens the session.
    bool sessionOpen = true;
};

// Called by the main window when it creates the runner, and with null before it deletes it. A
// replaced runner is waited for up to waitMs until no call is inside it any more; false when
// some still are (the runner must then stay). The gateway forgets a runner that is destroyed.
inline constexpr int kRunnerClearWaitMs = 2000;
bool setRunner(QRunnerThread* runner, int waitMs = kRunnerClearWaitMs);
bool isAvailable();
// Read anew on every call, so a changed setting applies to the next call.
int callTimeoutMs();

// Refuses an ECU name that is not a bare file name (PRGUtils::isBareFileName) before EDIABAS
// sees it: the library opens a file named after it.
JobReply runJob(const QString& ecu, const QString& job, const QString& parameters);
// False when EDIABAS refused the value (error untouched) or the call did not run (error set).
bool setConfig(const QString& name, const QString& value, QString* error = nullptr);
JobReply state();

} // namespace EdiabasGateway

// Fills `reply` from the session's current state and error, on the thread that drives EDIABAS.
void fillJobReplyState(EdiabasGateway::JobReply& reply);
