#pragma once

#include <log4cplus/logger.h>

class EdiabasSessionGuard;
class QObject;
class QThread;

// Ends a tool's EDIABAS worker thread: requests its interruption, quits its loop and waits up to
// waitMs. The thread is never terminated, as it may be inside EDIABAS: when it has not ended in
// time, `lateWarning` is logged and the thread, the worker and the borrow are deleted once it
// has, so EDIABAS returns to the job runner only when nobody drives it any more. Otherwise all
// three are deleted now, the guard last. Any of them may be null; the caller drops its pointers.
// GUI thread.
void stopWorkerThread(QThread* thread, QObject* worker, EdiabasSessionGuard* guard, int waitMs,
                      const log4cplus::Logger& logger, const char* lateWarning);
