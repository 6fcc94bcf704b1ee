#include "inpaengine/src/vm.h"

namespace Inpa {

void VM::opCallE(std::uint16_t, ExecutionContext* context)
{
    // CALLE leaves no result on the stack: the frame of the call takes its arguments away.
    context->popFrame();
}

} // namespace Inpa
