#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The read position over the bytes of one IPO file while IpoFileModel reads it. Every read is
// checked against the end first, so a cut or lying file throws std::runtime_error with the
// field's name and offset, and nothing is copied or allocated beyond what remains.
class IpoByteCursor
{
public:
    // The bytes must outlive the cursor.
    explicit IpoByteCursor(const std::vector<std::uint8_t>& bytes);

    std::size_t position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // Throws "Truncated IPO: <what> at offset 0x.." when fewer than n bytes remain.
    void need(std::size_t n, const char* what) const;
    // The raw bytes up to the next LF, which is consumed; throws "Unterminated <what> at offset
    // 0x.." (the field's first byte) when no LF follows.
    std::string readLine(const char* what);

    std::uint8_t readU8(const char* what);
    std::uint16_t readU16(const char* what);
    std::uint32_t readU32(const char* what);
    // The next n bytes into out, which holds at least n.
    void read(std::uint8_t* out, std::size_t n, const char* what);
    // The next n bytes appended to out.
    void append(std::size_t n, const char* what, std::vector<std::uint8_t>& out);

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_pos = 0;
};
