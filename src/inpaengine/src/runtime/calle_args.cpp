/*
 * Maps argument position i to stack entry base + i, with both limits taken once when the object is
 * built. Reads pass through argEntry, which follows a reference to its variable, while writes pass
 * through store, which needs the reference itself and so looks at the raw entry.
 */
#include "inpaengine/src/runtime/calle_args.h"

#include "inpaengine/src/runtime/execution_context.h"

#include <string_view>

namespace Inpa {

// Members initialise in declaration order, so context and base are ready when count reads them.
// The size test guards an unsigned subtraction: base 5 with 3 entries gives 0, not a huge count.
CalleArgs::CalleArgs(ExecutionContext* context, const CalleName& name)
    : context(context)
    , base(context->argumentBase())
    , count(context->stack.size() > base ? context->stack.size() - base : 0)
    , dll(name.dll)
    , function(name.function)
    , key(name.key)
    , callType(name.callType)
    , callTypeUpper(name.callTypeUpper)
    , hasReturn(name.hasReturn)
    , returnType(name.returnType)
    , rawName(name.rawName)
{
}

StackEntry CalleArgs::argEntry(std::uint64_t index) const
{
    if (index >= context->stack.size())
        return {};
    const StackEntry& entry = context->stack[static_cast<std::size_t>(index)];
    return entry.isReference ? context->dereference(entry) : entry;
}

std::int32_t CalleArgs::argInt(std::uint64_t i) const
{
    return i < count ? argEntry(base + i).toInt() : 0;
}

std::string CalleArgs::argString(std::uint64_t i) const
{
    return i < count ? argEntry(base + i).toString() : std::string();
}

void CalleArgs::store(std::uint64_t i, StackEntry&& entry)
{
    // count is fixed at construction but the stack can change afterwards, so the live size is
    // tested too.
    if (i >= count || base + i >= context->stack.size())
        return;
    // Copied: the store may write into the stack the reference lives in.
    const StackEntry reference = context->stack[static_cast<std::size_t>(base + i)];
    if (reference.isReference)
        context->storeToRef(reference, entry);
}

void CalleArgs::setInt(std::uint64_t i, std::int32_t value)
{
    store(i, StackEntry(ValueType::Long, value));
}

void CalleArgs::setString(std::uint64_t i, const std::string& text)
{
    store(i, StackEntry(ValueType::String, text));
}

void CalleArgs::setReturnInt(std::int32_t value)
{
    // count - 1 would wrap around for a call without arguments.
    if (hasReturn && count > 0)
        setInt(count - 1, value);
}

void CalleArgs::setReturnString(const std::string& text)
{
    if (hasReturn && count > 0)
        setString(count - 1, text);
}

char CalleArgs::paramType(std::uint64_t i) const
{
    const std::string_view name = rawName;
    // Searching from the last colon skips the dot in "KERNEL32.DLL". For
    // "KERNEL32.DLL::GetPrivateProfileStringA:S.ssss%i" letters becomes "ssss", so position 3
    // gives 's' and position 4 gives 0.
    const std::size_t colon = name.rfind(':');
    const std::size_t dot = name.find('.', colon == std::string_view::npos ? 0 : colon);
    if (dot == std::string_view::npos)
        return 0;
    std::string_view letters = name.substr(dot + 1);
    letters = letters.substr(0, letters.find('%'));
    return i < letters.size() ? letters[static_cast<std::size_t>(i)] : 0;
}

} // namespace Inpa
