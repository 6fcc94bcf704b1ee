#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The writers of IPO files append their fields through these: integers little-endian, texts as
// file bytes ended by one LF.
namespace Inpa {

inline void appendU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

inline void appendLine(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back('\n');
}

// The head of a block record, up to its item count; the payload follows.
struct BlockHead
{
    std::uint8_t type = 0;
    const std::string& name;
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    const std::string& arg1;
    const std::string& arg2;
    std::uint8_t marker = 0;
    std::uint16_t count = 0;
};

inline void appendBlockHead(std::vector<std::uint8_t>& out, const BlockHead& head)
{
    out.push_back(head.type);
    appendLine(out, head.name);
    appendU16(out, head.id);
    appendU16(out, head.flags);
    appendLine(out, head.arg1);
    appendLine(out, head.arg2);
    out.push_back(head.marker);
    appendU16(out, head.count);
}

} // namespace Inpa
