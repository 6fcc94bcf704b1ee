#pragma once

class QThread;

// The one thread on which plot, chart and logging windows run their ring readers. Started on
// first call; stopped from the application's shutdown (or by stopSharedReceiverThread), never
// from static destruction.
QThread* sharedReceiverThread();

// Quits the thread and waits up to timeoutMs; a thread that does not end is left alive rather
// than deleted while running, and a later call deletes it once it has ended. Safe to call more
// than once.
void stopSharedReceiverThread(int timeoutMs = 5000);
