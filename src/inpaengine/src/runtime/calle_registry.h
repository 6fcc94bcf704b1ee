#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace Inpa {

class INpaHostImports;
struct CalleArgs;

// Emulates one DLL export in-process; no library is ever loaded for a script.
using CalleHandler = std::function<void(CalleArgs&, INpaHostImports&)>;
// Keyed by the lower-case "library::function" of CalleName::key.
using CalleRegistry = std::unordered_map<std::string, CalleHandler>;

// The fixed table of host functions: 25 handlers, 8 of them under a second name as well.
CalleRegistry buildCalleRegistry();

} // namespace Inpa
