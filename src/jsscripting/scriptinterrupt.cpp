/*
 * Keeps one stop-flag pointer per thread, set by one function and polled by the other.
 */
#include "jsscripting/scriptinterrupt.h"

namespace {

thread_local const std::atomic_bool* t_interruptFlag = nullptr;

} // namespace

void registerScriptInterruptFlag(const std::atomic_bool* flag)
{
    t_interruptFlag = flag;
}

bool currentScriptInterrupted()
{
    const std::atomic_bool* flag = t_interruptFlag;
    // Relaxed order makes polling cheap but says nothing about other data the setting thread
    // wrote.
    return flag && flag->load(std::memory_order_relaxed);
}
