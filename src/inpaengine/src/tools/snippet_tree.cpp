/*
 * Turns a value-type code into its message word, with one fallback for Void.
 */
#include "inpaengine/src/tools/snippet_tree.h"

#include "inpaengine/src/ipo/ipo_codes.h"

namespace Inpa {

std::string typeName(std::uint8_t type)
{
    const char* word = type == ValueType::Void ? nullptr : valueTypeWord(type);
    return word ? word : "unknown";
}

} // namespace Inpa
