/*
 * Walks forward through a byte vector it does not own and takes lines, little-endian integers and
 * raw runs from it. Fixed-size reads pass need() before they touch a byte, while readLine()
 * searches for its own end. The position moves only after a check has passed, so a failed read
 * leaves it at the start of the field.
 */
#include "inpaengine/src/ipo/ipo_byte_cursor.h"

#include "inpaengine/src/ipo/ipo_file_model.h"

#include <algorithm>
#include <stdexcept>

IpoByteCursor::IpoByteCursor(const std::vector<std::uint8_t>& bytes)
    : m_bytes(bytes)
{
}

void IpoByteCursor::need(std::size_t n, const char* what) const
{
    // Comparing n with what is left, not adding it to the position, keeps a huge n from wrapping
    // round. With 10 bytes and position 8, n = 3 exceeds the remaining 2 and throws.
    if (n > m_bytes.size() - std::min(m_pos, m_bytes.size())) {
        throw std::runtime_error(std::string("Truncated IPO: ") + what + " at offset "
                                 + hexOffset(m_pos));
    }
}

std::string IpoByteCursor::readLine(const char* what)
{
    const auto begin
        = m_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(m_pos, m_bytes.size()));
    const auto lf = std::find(begin, m_bytes.end(), std::uint8_t('\n'));
    if (lf == m_bytes.end()) {
        throw std::runtime_error(std::string("Unterminated ") + what + " at offset "
                                 + hexOffset(m_pos));
    }
    std::string text(begin, lf);
    // The extra 1 steps over the LF, so an empty line still advances.
    m_pos += text.size() + 1;
    return text;
}

std::uint8_t IpoByteCursor::readU8(const char* what)
{
    need(1, what);
    return m_bytes[m_pos++];
}

std::uint16_t IpoByteCursor::readU16(const char* what)
{
    need(2, what);
    const auto v = static_cast<std::uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

std::uint32_t IpoByteCursor::readU32(const char* what)
{
    need(4, what);
    std::uint32_t v = 0;
    // From the highest byte down: stored 78 56 34 12 becomes 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return v;
}

void IpoByteCursor::read(std::uint8_t* out, std::size_t n, const char* what)
{
    need(n, what);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), n, out);
    m_pos += n;
}

void IpoByteCursor::append(std::size_t n, const char* what, std::vector<std::uint8_t>& out)
{
    need(n, what);
    const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(n));
    m_pos += n;
}
