/*
 * Keeps zero-filled byte buffers under integer handles and reads numbers and text out of them. The
 * reads check handle and offset first and answer 0 or an empty value instead of throwing, so a
 * script's bad offset does not end the run. Multi-byte numbers are stored low byte first.
 */
#include "inpaengine/src/vm.h"

#include <algorithm>
#include <stdexcept>

namespace Inpa {

namespace {

// The buffer of handle when offset + width bytes lie inside it, else null.
const std::vector<std::uint8_t>* spanOf(const std::map<int, std::vector<std::uint8_t>>& buffers,
                                        int handle, int offset, std::size_t width)
{
    const auto found = buffers.find(handle);
    // The sign is tested before the cast, which would turn a negative offset into a huge one. Four
    // bytes at offset 6 of an 8-byte buffer fail, since 6 + 4 > 8.
    if (found == buffers.end() || offset < 0
        || static_cast<std::size_t>(offset) + width > found->second.size())
        return nullptr;
    return &found->second;
}

} // namespace

int VM::createStructure(int length)
{
    // The handle is used up even when the length is refused.
    const int handle = nextStructureHandle++;
    if (length < 0)
        throw std::length_error("Negative structure length: " + std::to_string(length));
    structures[handle] = std::vector<std::uint8_t>(static_cast<std::size_t>(length), 0);
    return handle;
}

std::uint8_t VM::readStructureByte(int handle, int offset) const
{
    const auto* buffer = spanOf(structures, handle, offset, 1);
    return buffer ? (*buffer)[static_cast<std::size_t>(offset)] : 0;
}

int VM::readStructureWord(int handle, int offset) const
{
    const auto* buffer = spanOf(structures, handle, offset, 2);
    if (!buffer)
        return 0;
    const auto at = static_cast<std::size_t>(offset);
    // Bytes 34 12 (hex) give 0x1234. The result is never negative: FF FF gives 65535.
    return (*buffer)[at] | ((*buffer)[at + 1] << 8);
}

int VM::readStructureDword(int handle, int offset) const
{
    const auto* buffer = spanOf(structures, handle, offset, 4);
    if (!buffer)
        return 0;
    const auto at = static_cast<std::size_t>(offset);
    // Built unsigned so that the top byte can fill the sign bit; FF FF FF FF comes out as -1.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t((*buffer)[at + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

std::string VM::readStructureString(int handle, int offset, int maximumLength) const
{
    const auto* buffer = spanOf(structures, handle, offset, 1);
    if (!buffer || maximumLength <= 0)
        return {};
    const auto at = static_cast<std::size_t>(offset);
    // Clipped to the buffer's end: at offset 6 of 8 bytes, a maximum of 10 reads at most 2. The
    // text ends earlier at the first zero byte.
    const std::size_t length
        = std::min(static_cast<std::size_t>(maximumLength), buffer->size() - at);
    const auto begin = buffer->begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(length);
    return std::string(begin, std::find(begin, end, std::uint8_t(0)));
}

std::vector<std::uint8_t> VM::structureBytes(int handle) const
{
    const auto found = structures.find(handle);
    return found == structures.end() ? std::vector<std::uint8_t>() : found->second;
}

} // namespace Inpa
