#pragma once

#include "inpaengine/src/ipo/stack_entry.h"
#include "inpaengine/src/runtime/calle_name.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Inpa {

class ExecutionContext;

// The arguments of one CALLE call as its host function sees them: positions from 0 in the order
// the script pushed them, outputs written through the references the script passed. Reads beyond
// the arguments give 0 or an empty text; writes to a position passed by value, or beyond the
// arguments, do nothing. Lives for one handler call on the caller's stack.
struct CalleArgs
{
    // base and count from context's innermost call frame (0 and the whole stack without one).
    CalleArgs(ExecutionContext* context, const CalleName& name);

    // The entry at a stack index, a reference resolved to its variable's value; void beyond
    // the stack.
    StackEntry argEntry(std::uint64_t index) const;
    std::int32_t argInt(std::uint64_t i) const;
    std::string argString(std::uint64_t i) const;
    void setInt(std::uint64_t i, std::int32_t value);
    void setString(std::uint64_t i, const std::string& text);
    // Into the last argument, when the name declares a return value.
    void setReturnInt(std::int32_t value);
    void setReturnString(const std::string& text);
    // The parameter type letter of position i in the name's call description, or 0.
    char paramType(std::uint64_t i) const;

    ExecutionContext* context;
    std::uint64_t base = 0;
    std::uint64_t count = 0;
    std::string dll;
    std::string function;
    std::string key;
    char callType = 'c';
    bool callTypeUpper = false;
    bool hasReturn = false;
    char returnType = 0;
    std::string rawName;
    // A copy of script structure handle's bytes, empty when there is none. May be unset.
    std::function<std::vector<std::uint8_t>(int handle)> readStructure;
    // Writes into script structure handle from offset; what lies beyond its end is dropped.
    // May be unset.
    std::function<void(int handle, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)>
        storeStructure;

private:
    void store(std::uint64_t i, StackEntry&& entry);
};

} // namespace Inpa
