/*
 * Forwards single characters, runs of characters and flushes to the target buffer, adding up line
 * feeds on the way.
 */
#include "inpaengine/src/base/line_counting_buf.h"

#include <algorithm>

namespace Inpa {

LineCountingBuf::LineCountingBuf(std::streambuf* targetBuffer)
    : target(targetBuffer)
{
}

LineCountingBuf::int_type LineCountingBuf::overflow(int_type c)
{
    // There is no character to pass on; returning 0, which isn't eof, reports success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    const char_type ch = traits_type::to_char_type(c);
    if (ch == '\n')
        ++lines;
    return target->sputc(ch);
}

std::streamsize LineCountingBuf::xsputn(const char_type* s, std::streamsize n)
{
    lines += static_cast<std::uint32_t>(std::count(s, s + n, '\n'));
    return target->sputn(s, n);
}

int LineCountingBuf::sync()
{
    return target->pubsync();
}

} // namespace Inpa
