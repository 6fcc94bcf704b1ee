#pragma once

#include <functional>

namespace Inpa {

// Runs function on the GUI thread and returns when it has run. From another thread the calling
// thread blocks until the GUI thread's event loop has run it, so the GUI thread must never be
// waiting for the caller meanwhile; on the GUI thread, or without an application object, it
// is called directly. An empty function throws std::bad_function_call.
void runOnGuiThreadBlocking(const std::function<void()>& function);

} // namespace Inpa
