#pragma once

#include <atomic>

// The stop flag of the script running on the calling thread. A script engine thread registers
// its flag when it starts and clears it (null) before the flag goes; each thread sees only its
// own. The EDIABAS gateway reads it as the stop condition of every call it waits for.

// Engine thread: registers `flag` for this thread, or clears the registration with null.
void registerScriptInterruptFlag(const std::atomic_bool* flag);

// True when this thread has registered a flag and it is set; false on every other thread.
bool currentScriptInterrupted();
