#include "inpaengine/src/vm.h"

namespace Inpa {

void VM::callSystemFunction(std::uint8_t id, ExecutionContext* context)
{
    // A handler the host bound takes the call whole: nothing else sees it.
    const auto bound = systemFunctionOverrides.find(id);
    if (bound != systemFunctionOverrides.end())
        bound->second(context, this);
}

void VM::setSystemFunctionOverride(std::uint8_t id, SystemFunctionHandler handler)
{
    systemFunctionOverrides[id] = std::move(handler);
}

} // namespace Inpa
