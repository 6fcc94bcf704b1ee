/*
 * Holds the byte buffers that scripts address by integer handle, and reads and writes fields
 * inside them. Field reads go through structureField, which checks handle, offset and width
 * together; a miss gives 0 or an empty text instead of an error. Only createStructure throws, when
 * a length is negative or breaks the size limits.
 */
#include "inpaengine/src/runtime/vm.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Inpa {

const std::uint8_t* VM::structureField(int handle, int offset, std::size_t width) const
{
    const auto found = structures.find(handle);
    // The sign is tested before the cast, which would turn a negative offset into a huge one. In a
    // 10-byte structure a 4-byte field fits at offset 6, since 6 + 4 = 10, but not at 7.
    if (found == structures.end() || offset < 0
        || static_cast<std::size_t>(offset) + width > found->second.size())
        return nullptr;
    return found->second.data() + offset;
}

// Shares the checks of the const overload; casting const away is valid because this object is
// itself not const.
std::uint8_t* VM::structureField(int handle, int offset, std::size_t width)
{
    return const_cast<std::uint8_t*>(std::as_const(*this).structureField(handle, offset, width));
}

int VM::createStructure(int length)
{
    // The handle is used up even when the length is refused.
    const int handle = nextStructureHandle++;
    if (length < 0)
        throw std::length_error("Negative structure length: " + std::to_string(length));
    if (length > kMaxStructureLength)
        throw std::length_error("Structure too large: " + std::to_string(length));
    // The limit applies to the total in use, not to this structure alone. The total is raised only
    // after the buffer exists, so a failed allocation is not counted.
    if (structureBytesInUse + static_cast<std::size_t>(length) > kMaxStructureBytes)
        throw std::length_error("Structures use more than "
                                + std::to_string(kMaxStructureBytes >> 20) + " MiB");
    structures[handle] = std::vector<std::uint8_t>(static_cast<std::size_t>(length), 0);
    structureBytesInUse += static_cast<std::size_t>(length);
    return handle;
}

std::uint8_t VM::readStructureByte(int handle, int offset) const
{
    const std::uint8_t* field = structureField(handle, offset, 1);
    return field ? field[0] : 0;
}

int VM::readStructureWord(int handle, int offset) const
{
    const std::uint8_t* field = structureField(handle, offset, 2);
    // Low byte first and unsigned: the bytes 34 12 give 0x1234, and the result lies between 0 and
    // 65535.
    return field ? field[0] | (field[1] << 8) : 0;
}

int VM::readStructureDword(int handle, int offset) const
{
    const std::uint8_t* field = structureField(handle, offset, 4);
    if (!field)
        return 0;
    // Gathered in an unsigned value so that the top byte can be shifted by 24 without touching a
    // sign bit; the final cast makes FF FF FF FF read as -1.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(field[i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// The text ends at the first zero byte, at maximumLength or at the end of the structure, whichever
// comes first, so no terminator is required.
std::string VM::readStructureString(int handle, int offset, int maximumLength) const
{
    const std::uint8_t* field = structureField(handle, offset, 1);
    if (!field || maximumLength <= 0)
        return {};
    const std::size_t length
        = std::min(static_cast<std::size_t>(maximumLength), structureRoom(handle, offset));
    return std::string(field, std::find(field, field + length, std::uint8_t(0)));
}

std::size_t VM::structureRoom(int handle, int offset) const
{
    const auto found = structures.find(handle);
    if (found == structures.end() || offset < 0
        || static_cast<std::size_t>(offset) >= found->second.size())
        return 0;
    return found->second.size() - static_cast<std::size_t>(offset);
}

// Returns a copy, so changing it does not alter the structure. An unknown handle and a structure
// of length 0 both give an empty vector.
std::vector<std::uint8_t> VM::structureBytes(int handle) const
{
    const auto found = structures.find(handle);
    return found == structures.end() ? std::vector<std::uint8_t>() : found->second;
}

void VM::storeStructureBytes(int handle, std::uint64_t offset,
                             const std::vector<std::uint8_t>& bytes)
{
    const auto found = structures.find(handle);
    if (found == structures.end() || offset >= found->second.size())
        return;
    std::vector<std::uint8_t>& buffer = found->second;
    // Bytes past the end are dropped without notice and the structure never grows: writing 5 bytes
    // at offset 8 of a 10-byte structure stores the first 2. The offset was compared at its full
    // 64 bits above, so this cast loses nothing.
    const std::size_t room = buffer.size() - static_cast<std::size_t>(offset);
    std::copy_n(bytes.begin(), std::min(room, bytes.size()),
                buffer.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace Inpa
