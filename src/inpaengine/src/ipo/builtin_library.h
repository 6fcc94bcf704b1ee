#pragma once

#include "inpaengine/src/ipo/stack_entry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Inpa {

class ExecutionContext;
class VM;

// Who takes a system call that no host handler has claimed; fixed by id.
enum class SystemRoute : std::uint8_t { Unhandled, Library, Screen };
SystemRoute systemRoute(std::uint8_t id);

// The VM's built-in library, one family of cases per unit. A case takes its arguments off the
// context's stack last first, writes its results through the references the script passed and
// leaves nothing on the stack; the call's frame drops whatever it did not take.
namespace builtins {

using Function = void (*)(VM& vm, ExecutionContext& context);

struct Case
{
    std::uint8_t id;
    Function run;
};

std::span<const Case> controlCases();
std::span<const Case> textCases();
std::span<const Case> fileCases();
std::span<const Case> ediabasCases();
std::span<const Case> outsideSystemCases();

struct ScreenRequest
{
    int screenId;
    bool cyclic;
};

// The arguments of setscreen; none, with a warning, when the handle is no SCREEN reference.
std::optional<ScreenRequest> popScreenRequest(VM& vm, ExecutionContext& context);

// The case of id, or null.
Function find(std::uint8_t id);

// A result of the parameter's type written through reference.
void storeBool(ExecutionContext& context, const StackEntry& reference, bool value);
void storeByte(ExecutionContext& context, const StackEntry& reference, std::int32_t value);
void storeInt(ExecutionContext& context, const StackEntry& reference, std::int32_t value);
void storeLong(ExecutionContext& context, const StackEntry& reference, std::int32_t value);
void storeReal(ExecutionContext& context, const StackEntry& reference, double value);
void storeString(ExecutionContext& context, const StackEntry& reference, std::string value);

// A script text as the screen and the dialogs show it: UTF-8 when it is, else Windows-1252.
QString scriptText(const std::string& bytes);

// What the last try of locateScriptFile takes: the name's last component directly in the base
// directory whether it exists or not (fileopen, which may create it), or only when it exists.
enum class BaseFallback { AnyName, Existing };

// The file a script names for fileopen and viewopen: the name with '/' for each backslash as the
// host imports resolve it, when that file exists or the VM has no base directory; else the name
// below the base directory, else its last component there. Names joined to the base directory
// stay inside it.
QString locateScriptFile(const VM& vm, const std::string& name, BaseFallback fallback);

} // namespace builtins
} // namespace Inpa
