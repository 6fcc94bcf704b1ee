#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The editable, byte-exact form of one IPO file, and the helpers every IPO tool shares. Unlike
// the runtime loader's program (ipo_loader.h), the model keeps every field as stored: texts as
// Windows-1252 bytes, instructions as the file's 32-bit words, type bytes in the file's own
// numbering (version 1 files differ). fromBytes then toBytes gives back the same bytes. Plain
// values without locks: each copy belongs to one thread at a time.

enum class IpoBlockKind : int {
    Code = 0,
    Globals = 1,
    Constants = 2,
    LogicTable = 3,
};

struct IpoFileConstant
{
    // As stored: version 1 numbering in version 1 files.
    std::uint8_t type = 0;
    // The value bytes; for the text form the Windows-1252 bytes without the LF.
    std::vector<std::uint8_t> payload;

    bool operator==(const IpoFileConstant&) const = default;
};

// Carried unchanged; the tools give these entries no meaning.
using IpoLogicTableEntry = std::array<std::uint8_t, 12>;

struct IpoFileBlock
{
    std::uint8_t type = 0;
    std::string name;
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::string arg1;
    std::string arg2;
    std::uint8_t marker = 0;
    // Only the vector of the block's kind is used; the others stay empty.
    std::vector<std::uint32_t> code;
    std::vector<std::uint8_t> globals;
    std::vector<IpoFileConstant> constants;
    std::vector<IpoLogicTableEntry> logicTable;
    // Where the reader found the type byte and the first payload byte; never written.
    std::uint64_t fileOffset = 0;
    std::uint64_t payloadOffset = 0;

    bool operator==(const IpoFileBlock&) const = default;

    std::size_t itemCount() const;
    // LOGTABLE, GLOBALS and CONSTANTS by their type; every other byte, unknown ones too, is code.
    IpoBlockKind kind() const;
};

class IpoFileModel
{
public:
    std::uint8_t major = 5;
    std::uint8_t minor = 0;
    std::string magic = "TEST-Infotext";
    std::vector<IpoFileBlock> blocks;

    bool operator==(const IpoFileModel&) const = default;

    // Throws std::runtime_error naming the field and its offset when the bytes are no IPO file
    // this model can hold; unknown block types, the loader's end block among them, are refused.
    static IpoFileModel fromBytes(const std::vector<std::uint8_t>& bytes);
    // Throws when a block holds more than 65535 items.
    std::vector<std::uint8_t> toBytes() const;
    // Replaces the file whole or not at all, so a failed save keeps the old file. path is in the
    // local 8-bit encoding. Throws "Cannot write file: " or "Write failed: " + path.
    void writeFile(const std::string& path) const;

    bool isV1x() const;
    // The current value type of a constant, whatever the file's numbering; 0 for none.
    std::uint8_t valueType(const IpoFileConstant& constant) const;
    // The CONSTANTS (GLOBALS) block the interpreter reads: of several, each replaces the one
    // before, so the last. -1 when there is none.
    int constantsBlockIndex() const;
    int globalsBlockIndex() const;
    int findBlock(std::uint8_t type, std::uint16_t id) const;
    // Block placement for edits that add blocks. A group is a SCREEN, MENU or STATEMACHINE block
    // with the child blocks that follow it.
    // The first block of the type whose name matches in any letter case once the UTF-8 name is
    // in Windows-1252, else -1.
    int findBlockByName(std::uint8_t type, const std::string& name) const;
    // The largest id of the type plus one. A FUNCTION never gets 0 (the engine runs FUNCTION 0
    // at every start), so without FUNCTION blocks it is 1; other types start at 0. Throws
    // Inpa::IpoPatchError "no free block id" when the largest is 0xFFFF.
    std::uint16_t nextFreeBlockId(std::uint8_t type) const;
    // Behind the group of the last block of the type (for FUNCTION the last with an id above 3:
    // the lower ids are the script's fixed entry points); else at the GLOBALS block, else last.
    std::size_t newBlockPosition(std::uint8_t type) const;
    // The index after the group headed at index; index + 1 for a block that heads none.
    std::size_t blockGroupEnd(std::size_t index) const;
    // Later blocks move up by one. Throws Inpa::IpoPatchError past the end.
    void insertBlock(std::size_t index, IpoFileBlock block);
    // UTF-8 display text of a constant's value.
    std::string constantText(const IpoFileConstant& constant) const;
};

// The upper-case name of a block type, "UNKNOWN" for any byte that is none.
const char* ipoBlockTypeName(std::uint8_t type);
bool isKnownIpoBlockType(std::uint8_t type);
// Bytes of a constant's value by its stored type; -1 for the text form and unknown types.
int constantPayloadSize(std::uint8_t storedType, bool isV1x);
// "void" for any byte that is no value type.
std::string valueTypeName(std::uint8_t type);
// The current number of a stored opcode.
std::uint8_t canonicalOpcode(std::uint8_t storedOpcode, bool isV1x);
// "0x" and upper-case hexadecimal digits.
std::string hexOffset(std::size_t value);

// The limits of INPA.exe on text fields.
inline constexpr std::size_t kIpoMagicLimit = 77;
inline constexpr std::size_t kIpoLabelLimit = 147;
inline constexpr std::size_t kIpoStringLimit = 1021;
// Empty when the bytes may be stored in a text field with that limit, else the reason.
std::string checkIpoText(const std::string& bytes, std::size_t maxBytes);
// False when a character has no Windows-1252 byte; out is then not to be used.
bool toCp1252(const QString& text, std::string& out);
// Windows-1252 bytes as UTF-8.
std::string cp1252ToUtf8(const std::string& bytes);
// The decoded text in double quotes, with a backslash before every quote and backslash.
std::string quotedCp1252Text(const std::string& bytes);
