/*
 * Enters the frame type into Qt's runtime meta-type registry by name.
 */
#include "inpaengine/src/runtime/inpa_frame.h"

namespace Inpa {

void registerFrameMetaType()
{
    qRegisterMetaType<InpaFrame>("Inpa::InpaFrame");
}

} // namespace Inpa
