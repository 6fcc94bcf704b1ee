/*
 * Reads an IPO file into a list of blocks, edits that list and writes it back, with the text, type
 * and number helpers this needs. fromBytes takes the version and magic first, then block after
 * block through readBlock; toBytes mirrors it through appendBlock, and writeFile saves the result.
 * The major version decides the constant numbering, so it is passed down to every step that sizes
 * a constant. The search methods give indexes into the block list, which an edit uses to choose
 * the place for insertBlock.
 */
#include "inpaengine/src/ipo/ipo_file_model.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/ipo_byte_cursor.h"
#include "inpaengine/src/ipo/ipo_bytes.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "platform/wholefile.h"
#include "platform/windows1252.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace Inpa;

namespace {

// A block stores its item count in 16 bits, so this is the largest count that can be written.
constexpr std::size_t kMaxItems = 65535;

// The current type of a stored constant type byte; 0 where the file's numbering has none.
std::uint8_t canonicalConstantType(std::uint8_t stored, bool isV1x)
{
    if (!isV1x)
        return stored;
    // Version1::valueType also knows the ulong of globals, which constants may not use, and gives
    // -1 beyond its table. Checking the range first keeps both out, and the cast below never sees
    // -1.
    if (!Version1::isConstantType(stored))
        return ValueType::Void;
    return static_cast<std::uint8_t>(Version1::valueType(stored));
}

// The stored byte that marks a text constant: 6 in the current numbering, 4 in version 1 files.
std::uint8_t textConstantType(bool isV1x)
{
    if (!isV1x)
        return ValueType::String;
    return static_cast<std::uint8_t>(Version1::storedValueType(ValueType::String));
}

std::size_t remaining(const std::vector<std::uint8_t>& bytes, const IpoByteCursor& cursor)
{
    // The clamp keeps the unsigned subtraction from wrapping to a huge number if the position were
    // past the end.
    return bytes.size() - std::min(cursor.position(), bytes.size());
}

// The type byte alone tells how long a constant is, so a wrong numbering would misplace all that
// follows: stored 3 is a 2-byte int in current files but an 8-byte real in version 1 files.
void readConstants(IpoByteCursor& cursor, std::uint16_t count, bool isV1x,
                   std::vector<IpoFileConstant>& out)
{
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::size_t offset = cursor.position();
        IpoFileConstant constant;
        constant.type = cursor.readU8("constant type");
        const int size = constantPayloadSize(constant.type, isV1x);
        if (size >= 0) {
            cursor.append(static_cast<std::size_t>(size), "constant", constant.payload);
        } else if (constant.type == textConstantType(isV1x)) {
            // A negative size covers both text and unknown types, so the text type needs its own
            // test. Text has no length field and runs to the line feed, which appendBlock puts
            // back.
            const std::string text = cursor.readLine("string constant");
            constant.payload.assign(text.begin(), text.end());
        } else {
            throw std::runtime_error("Unknown constant type " + std::to_string(constant.type)
                                     + " at offset " + hexOffset(offset));
        }
        out.push_back(std::move(constant));
    }
}

// Reads one block in the file's field order, which appendBlock must match. The cursor is left on
// the type byte of the next block.
IpoFileBlock readBlock(const std::vector<std::uint8_t>& bytes, IpoByteCursor& cursor, bool isV1x)
{
    IpoFileBlock block;
    block.fileOffset = cursor.position();
    block.type = cursor.readU8("block type");
    // Type 0 has no name in the block type table, so an end block is refused here as well.
    if (!isKnownIpoBlockType(block.type)) {
        throw std::runtime_error("Unknown block type " + hexOffset(block.type) + " at offset "
                                 + hexOffset(block.fileOffset));
    }
    block.name = cursor.readLine("block name");
    block.id = cursor.readU16("block id");
    block.flags = cursor.readU16("block flags");
    block.arg1 = cursor.readLine("block arg1");
    block.arg2 = cursor.readLine("block arg2");
    block.marker = cursor.readU8("block marker");
    // The count is in items, not bytes: 12 bytes each for a logic table, 1 for globals, 4 for
    // code, and varying lengths for constants.
    const std::uint16_t count = cursor.readU16("block size");
    block.payloadOffset = cursor.position();

    // Reserve only what the remaining bytes can hold, so a lying count allocates nothing more.
    const std::size_t left = remaining(bytes, cursor);
    switch (block.kind()) {
    case IpoBlockKind::LogicTable:
        block.logicTable.reserve(std::min<std::size_t>(count, left / sizeof(IpoLogicTableEntry)));
        for (std::uint16_t k = 0; k < count; ++k) {
            IpoLogicTableEntry entry;
            cursor.read(entry.data(), entry.size(), "logic table entry");
            block.logicTable.push_back(entry);
        }
        break;
    case IpoBlockKind::Globals:
        cursor.append(count, "globals", block.globals);
        break;
    case IpoBlockKind::Constants:
        // A constant takes at least its type byte, so there cannot be more of them than bytes
        // left.
        block.constants.reserve(std::min<std::size_t>(count, left));
        readConstants(cursor, count, isV1x, block.constants);
        break;
    case IpoBlockKind::Code:
        // With a count of 60000 and 40 bytes left, this reserves 10 words.
        block.code.reserve(std::min<std::size_t>(count, left / 4));
        for (std::uint16_t k = 0; k < count; ++k)
            block.code.push_back(cursor.readU32("instruction"));
        break;
    }
    return block;
}

void appendBlock(std::vector<std::uint8_t>& out, const IpoFileBlock& block, bool isV1x)
{
    const std::size_t n = block.itemCount();
    // Must come before the cast below, which would turn 65536 items into a count of 0.
    if (n > kMaxItems) {
        throw std::runtime_error("Block '" + block.name + "' has " + std::to_string(n)
                                 + " items (max 65535)");
    }
    appendBlockHead(out,
                    { block.type, block.name, block.id, block.flags, block.arg1, block.arg2,
                      block.marker, static_cast<std::uint16_t>(n) });
    switch (block.kind()) {
    case IpoBlockKind::LogicTable:
        for (const IpoLogicTableEntry& entry : block.logicTable)
            out.insert(out.end(), entry.begin(), entry.end());
        break;
    case IpoBlockKind::Globals:
        out.insert(out.end(), block.globals.begin(), block.globals.end());
        break;
    case IpoBlockKind::Constants:
        for (const IpoFileConstant& constant : block.constants) {
            out.push_back(constant.type);
            out.insert(out.end(), constant.payload.begin(), constant.payload.end());
            // Only constants without a fixed size get a line feed; after a fixed-size value it
            // would be read as the next type byte. Payloads go out as held, so an edit must keep a
            // fixed-size payload at the length constantPayloadSize gives.
            if (constantPayloadSize(constant.type, isV1x) < 0)
                out.push_back('\n');
        }
        break;
    case IpoBlockKind::Code:
        for (const std::uint32_t word : block.code)
            appendU32(out, word);
        break;
    }
}

template<typename Predicate>
int indexWhere(const std::vector<IpoFileBlock>& blocks, Predicate predicate)
{
    const auto it = std::find_if(blocks.begin(), blocks.end(), predicate);
    return it == blocks.end() ? -1 : static_cast<int>(it - blocks.begin());
}

int lastIndexOfType(const std::vector<IpoFileBlock>& blocks, std::uint8_t type)
{
    // Testing before decrementing lets the unsigned index reach 0 and stop, and skips the loop for
    // an empty list.
    for (std::size_t i = blocks.size(); i-- > 0;) {
        if (blocks[i].type == type)
            return static_cast<int>(i);
    }
    return -1;
}

// Goes from the last byte to the first, so that the first ends up lowest: 34 12 in hexadecimal
// gives 0x1234.
std::uint64_t littleEndian(const std::vector<std::uint8_t>& payload)
{
    std::uint64_t v = 0;
    for (std::size_t i = payload.size(); i-- > 0;)
        v = (v << 8) | payload[i];
    return v;
}

} // namespace

std::size_t IpoFileBlock::itemCount() const
{
    switch (kind()) {
    case IpoBlockKind::LogicTable:
        return logicTable.size();
    case IpoBlockKind::Globals:
        return globals.size();
    case IpoBlockKind::Constants:
        return constants.size();
    case IpoBlockKind::Code:
        break;
    }
    return code.size();
}

// Decides which vector is read, counted and written. A block whose type is changed must have its
// content in the vector of the new kind, or it is written as empty.
IpoBlockKind IpoFileBlock::kind() const
{
    switch (type) {
    case BlockType::LogTable:
        return IpoBlockKind::LogicTable;
    case BlockType::Globals:
        return IpoBlockKind::Globals;
    case BlockType::Constants:
        return IpoBlockKind::Constants;
    default:
        return IpoBlockKind::Code;
    }
}

IpoFileModel IpoFileModel::fromBytes(const std::vector<std::uint8_t>& bytes)
{
    IpoByteCursor cursor(bytes);
    IpoFileModel model;
    model.major = cursor.readU8("version");
    model.minor = cursor.readU8("version");
    model.magic = cursor.readLine("magic");
    // Has to follow the read of major and precede the blocks, whose constants depend on it.
    const bool v1x = model.isV1x();
    // Runs to the last byte: anything behind the final block is taken as another block and must
    // parse as one.
    while (!cursor.atEnd())
        model.blocks.push_back(readBlock(bytes, cursor, v1x));
    return model;
}

std::vector<std::uint8_t> IpoFileModel::toBytes() const
{
    std::vector<std::uint8_t> out;
    out.push_back(major);
    out.push_back(minor);
    appendLine(out, magic);
    const bool v1x = isV1x();
    for (const IpoFileBlock& block : blocks)
        appendBlock(out, block, v1x);
    return out;
}

void IpoFileModel::writeFile(const std::string& path) const
{
    // Serialising comes first, so a block with too many items throws before the file is touched.
    const std::vector<std::uint8_t> bytes = toBytes();
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    switch (WholeFile::replace(QString::fromUtf8(path), data)) {
    case WholeFile::Status::Written:
        return;
    case WholeFile::Status::OpenFailed:
        throw std::runtime_error("Cannot write file: " + path);
    case WholeFile::Status::WriteFailed:
        break;
    }
    throw std::runtime_error("Write failed: " + path);
}

bool IpoFileModel::isV1x() const
{
    return major == Version1::kMajor;
}

std::uint8_t IpoFileModel::valueType(const IpoFileConstant& constant) const
{
    return canonicalConstantType(constant.type, isV1x());
}

int IpoFileModel::constantsBlockIndex() const
{
    return lastIndexOfType(blocks, BlockType::Constants);
}

int IpoFileModel::globalsBlockIndex() const
{
    return lastIndexOfType(blocks, BlockType::Globals);
}

// Ids are counted per type, so the id alone would not identify a block. The first match wins.
int IpoFileModel::findBlock(std::uint8_t type, std::uint16_t id) const
{
    return indexWhere(blocks,
                      [type, id](const IpoFileBlock& b) { return b.type == type && b.id == id; });
}

int IpoFileModel::findBlockByName(std::uint8_t type, const std::string& name) const
{
    std::string bytes;
    // Block names are held as Windows-1252 bytes, so a name that cannot be converted cannot match
    // one.
    if (!toCp1252(QString::fromStdString(name), bytes))
        return -1;
    return indexWhere(blocks, [type, &bytes](const IpoFileBlock& b) {
        return b.type == type && equalsIgnoringCase(b.name, bytes);
    });
}

std::uint16_t IpoFileModel::nextFreeBlockId(std::uint8_t type) const
{
    // Starting at -1 tells "no block of this type" from "largest id is 0". Gaps are not filled:
    // ids 1, 2 and 7 give 8.
    int largest = -1;
    for (const IpoFileBlock& block : blocks) {
        if (block.type == type)
            largest = std::max(largest, static_cast<int>(block.id));
    }
    if (largest < 0)
        return type == BlockType::Function ? 1 : 0;
    // One more would wrap to 0 in 16 bits, an id that may be taken and that a new FUNCTION must
    // not get.
    if (largest == 0xFFFF)
        throw IpoPatchError("no free block id");
    return static_cast<std::uint16_t>(largest + 1);
}

// Example: with SCREEN, LINE, FUNCTION 2 and GLOBALS at 0 to 3, a new SCREEN goes to 2, behind the
// LINE. A new FUNCTION goes to 3, because FUNCTION 2 does not count, and so does a new MENU.
// Inserting at 3 moves GLOBALS to 4.
std::size_t IpoFileModel::newBlockPosition(std::uint8_t type) const
{
    for (std::size_t i = blocks.size(); i-- > 0;) {
        const IpoFileBlock& block = blocks[i];
        if (block.type == type && (type != BlockType::Function || block.id > 3))
            return blockGroupEnd(i);
    }
    const int globals = globalsBlockIndex();
    return globals >= 0 ? static_cast<std::size_t>(globals) : blocks.size();
}

std::size_t IpoFileModel::blockGroupEnd(std::size_t index) const
{
    // The result may lie past the end of the list; insertBlock refuses such an index.
    if (index >= blocks.size())
        return index + 1;
    const int head = blocks[index].type;
    std::size_t end = index + 1;
    // Stops at the first block that is no child of this head type. groupHeadType gives -1 for
    // other blocks, which no type byte equals, and never gives a child type, so a child block ends
    // its own group at once. A SCREEN at 4 with SCREENFUNC and LINE behind it and a FUNCTION at 7
    // gives 7.
    while (end < blocks.size() && groupHeadType(blocks[end].type) == head)
        ++end;
    return end;
}

void IpoFileModel::insertBlock(std::size_t index, IpoFileBlock block)
{
    // An index equal to the size is allowed and appends. After the insert, indexes found earlier
    // at or behind this place are one too low, and references into blocks may no longer be valid.
    if (index > blocks.size())
        throw IpoPatchError("block index out of range");
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
}

std::string IpoFileModel::constantText(const IpoFileConstant& constant) const
{
    const std::vector<std::uint8_t>& p = constant.payload;
    const int size = constantPayloadSize(constant.type, isV1x());
    // Guards the p[0] reads and the number conversions below against an edited payload of the
    // wrong length. Text and unknown types have no fixed size and pass.
    if (size >= 0 && p.size() != static_cast<std::size_t>(size))
        return "<bad payload>";
    const std::uint64_t bits = size >= 0 ? littleEndian(p) : 0;
    switch (valueType(constant)) {
    case ValueType::Bool:
        return p[0] != 0 ? "true" : "false";
    case ValueType::Byte:
        return std::to_string(p[0]);
    case ValueType::Int:
        // The narrowing cast restores the sign: bytes FF FF give 0xFFFF, shown as -1.
        return std::to_string(static_cast<std::int16_t>(bits));
    case ValueType::Long:
        return std::to_string(static_cast<std::int32_t>(bits));
    case ValueType::Real: {
        double d = 0;
        // Copies the bit pattern; a cast would convert the integer's value instead. Seventeen
        // digits are enough to get the same double back.
        std::memcpy(&d, &bits, sizeof d);
        return cFormat("%.17g", d);
    }
    case ValueType::String:
        return quotedCp1252Text(std::string(p.begin(), p.end()));
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        return std::to_string(static_cast<std::uint32_t>(bits));
    default:
        // Shows the stored byte, not the current type, which is 0 for each version 1 byte outside
        // the constant range.
        return "<unknown type " + std::to_string(constant.type) + ">";
    }
}

const char* ipoBlockTypeName(std::uint8_t type)
{
    const char* name = blockTypeName(type);
    return name ? name : "UNKNOWN";
}

bool isKnownIpoBlockType(std::uint8_t type)
{
    return blockTypeName(type) != nullptr;
}

int constantPayloadSize(std::uint8_t storedType, bool isV1x)
{
    switch (canonicalConstantType(storedType, isV1x)) {
    case ValueType::Bool:
    case ValueType::Byte:
        return 1;
    case ValueType::Int:
        return 2;
    case ValueType::Long:
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        return 4;
    case ValueType::Real:
        return 8;
    // Text and unknown types share -1, so a caller that must tell them apart has to look at the
    // type as well.
    default:
        return -1;
    }
}

std::string valueTypeName(std::uint8_t type)
{
    const char* word = valueTypeWord(type);
    return word ? word : "void";
}

std::uint8_t canonicalOpcode(std::uint8_t storedOpcode, bool isV1x)
{
    return isV1x ? Version1::opcode(storedOpcode) : storedOpcode;
}

std::string hexOffset(std::size_t value)
{
    return cFormat("0x%zX", value);
}

// The reasons are worded to follow the name of the field. The limit itself is allowed: 77 bytes
// pass a limit of 77.
std::string checkIpoText(const std::string& bytes, std::size_t maxBytes)
{
    // Text fields end at a line feed, so one inside would cut the text short on reading and shift
    // all that follows.
    if (bytes.find('\n') != std::string::npos)
        return "contains a line feed (0x0A)";
    if (bytes.find('\0') != std::string::npos)
        return "contains a NUL byte";
    if (bytes.size() > maxBytes) {
        return "is " + std::to_string(bytes.size()) + " bytes (INPA.exe reads at most "
            + std::to_string(maxBytes) + ")";
    }
    return {};
}

bool toCp1252(const QString& text, std::string& out)
{
    QByteArray bytes;
    // Converts into a local buffer, so out keeps its old content on failure.
    if (!toWindows1252(text, &bytes))
        return false;
    out = bytes.toStdString();
    return true;
}

std::string cp1252ToUtf8(const std::string& bytes)
{
    return fromWindows1252(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toUtf8()
        .toStdString();
}

std::string quotedCp1252Text(const std::string& bytes)
{
    // Decoding first is sound for the byte-wise loop: in UTF-8 the bytes of a multi-byte character
    // are never a quote or backslash. The text a"b becomes "a\"b".
    const std::string text = cp1252ToUtf8(bytes);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}
