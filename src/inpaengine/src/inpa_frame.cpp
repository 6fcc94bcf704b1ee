/*
 * Registers InpaFrame with Qt's meta-type system under its qualified name.
 */
#include "inpaengine/src/inpa_frame.h"

namespace Inpa {

void registerFrameMetaType()
{
    qRegisterMetaType<InpaFrame>("Inpa::InpaFrame");
}

} // namespace Inpa
