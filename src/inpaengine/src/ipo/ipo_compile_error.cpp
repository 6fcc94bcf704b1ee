/*
 * Builds what() with the place in front of the message, and keeps line, column and bare text for
 * separate use.
 */
#include "inpaengine/src/ipo/ipo_compile_error.h"

namespace Inpa {

IpoCompileError::IpoCompileError(const std::string& message, int line, int column)
    : std::runtime_error("line " + std::to_string(line) + ':' + std::to_string(column) + ": "
                         + message)
    , m_line(line)
    , m_column(column)
    , m_message(message)
{
}

} // namespace Inpa
