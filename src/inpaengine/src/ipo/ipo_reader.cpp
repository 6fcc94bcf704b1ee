/*
 * Turns the bytes of an IPO file into IpoProgram structures with one cursor, m_pos, that only
 * moves forward. readHeader has to run first, because it sets m_major, which decides how globals,
 * constants and instructions are decoded. Each top-level block then takes readBlockHeader followed
 * by storeBlock, which picks a reader by block type. Readers of blocks with children peek at the
 * next type byte and go on as long as it fits. The first field that does not fit the data ends the
 * parse with an exception.
 */
#include "inpaengine/src/ipo/ipo_reader.h"

#include "inpaengine/src/base/c_locale.h"
#include "platform/windows1252.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

using namespace Inpa;

namespace {

constexpr char kMagic[] = "TEST-Infotext";
// Log tables are skipped as count times this size; a wrong size would leave the cursor off the
// next block header.
constexpr std::size_t kLogTableEntrySize = 12;

bool isVersion1(std::uint8_t major)
{
    return major == Version1::kMajor;
}

std::string hexByte(std::uint8_t b)
{
    return cFormat("0x%02x", b);
}

} // namespace

IpoReader::IpoReader(const std::vector<std::uint8_t>& bytes)
    : m_bytes(bytes)
{
}

// Compares n with the bytes left instead of adding it to m_pos, so a huge n cannot overflow. The
// min keeps the subtraction from wrapping if the cursor were past the end.
void IpoReader::need(std::size_t n) const
{
    if (n > m_bytes.size() - std::min(m_pos, m_bytes.size()))
        throw std::runtime_error("Unexpected end of data at offset " + std::to_string(m_pos));
}

void IpoReader::skip(std::size_t n)
{
    need(n);
    m_pos += n;
}

// Peeks without consuming. At the end of the data it returns false, which also ends the child
// loops.
bool IpoReader::nextTypeIs(std::uint8_t type) const
{
    return m_pos < m_bytes.size() && m_bytes[m_pos] == type;
}

std::uint8_t IpoReader::readU8()
{
    need(1);
    return m_bytes[m_pos++];
}

std::uint16_t IpoReader::readU16()
{
    need(2);
    const std::uint16_t v = static_cast<std::uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

// Lowest byte first: 01 02 00 00 gives 513. Each byte is widened to unsigned before the shift, as
// a shift by 24 in int could reach the sign bit.
std::uint32_t IpoReader::readU32()
{
    need(4);
    const std::uint32_t v = std::uint32_t(m_bytes[m_pos]) | (std::uint32_t(m_bytes[m_pos + 1]) << 8)
        | (std::uint32_t(m_bytes[m_pos + 2]) << 16) | (std::uint32_t(m_bytes[m_pos + 3]) << 24);
    m_pos += 4;
    return v;
}

// With "AB" and LF at offset 10 it returns "AB" and leaves the cursor at 13. An empty line gives
// an empty string; a missing LF throws with the offset where the text starts.
std::string IpoReader::readText()
{
    const std::size_t start = m_pos;
    const auto begin
        = m_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(m_pos, m_bytes.size()));
    const auto lf = std::find(begin, m_bytes.end(), std::uint8_t('\n'));
    if (lf == m_bytes.end())
        throw std::runtime_error("Unexpected end of data at offset " + std::to_string(start));
    const std::size_t length = static_cast<std::size_t>(lf - begin);
    m_pos = start + length + 1;

    const char* data = reinterpret_cast<const char*>(m_bytes.data() + start);
    // Pure ASCII is the same in Windows-1252 and UTF-8, so such text needs no conversion.
    if (std::all_of(begin, lf, [](std::uint8_t b) { return b < 0x80; }))
        return std::string(data, length);
    return fromWindows1252(data, static_cast<qsizetype>(length)).toUtf8().toStdString();
}

// The low half comes first. Two separate statements fix the order of the reads, which a single
// expression would leave open.
double IpoReader::readReal()
{
    const std::uint64_t low = readU32();
    const std::uint64_t high = readU32();
    return std::bit_cast<double>(low | (high << 32));
}

// The version and magic are already written to the program when a wrong magic throws, so the
// program is not usable after a failure.
void IpoReader::readHeader(IpoProgram& program)
{
    program.major = readU8();
    program.minor = readU8();
    program.magic = readText();
    m_major = program.major;
    if (program.magic != kMagic) {
        throw std::runtime_error(std::string("Invalid magic: expected '") + kMagic + "', got '"
                                 + program.magic + "'");
    }
}

// The reads follow the file layout and must keep this order. The ordinal is taken from one counter
// shared by top-level and child blocks, and only after the whole header was read.
IpoBlockHeader IpoReader::readBlockHeader()
{
    IpoBlockHeader header;
    header.headerOffset = m_pos;
    header.type = readU8();
    header.name = readText();
    header.id = readU16();
    header.key = readU16();
    header.arg1 = readText();
    header.arg2 = readText();
    header.marker = readU8();
    header.count = readU16();
    header.payloadOffset = m_pos;
    header.ordinal = m_blockCounter++;
    return header;
}

// Within a table a later block with the same id replaces the earlier one, and a later GLOBALS or
// CONSTANTS block replaces the whole earlier one. Every case has to consume its full payload, or
// the next header would be read from the wrong offset.
void IpoReader::storeBlock(IpoProgram& program, const IpoBlockHeader& header)
{
    // A child met here has no parent before it and runs as a function of its own.
    if (header.type == BlockType::Function || isChildBlockType(header.type)) {
        program.functions.insert_or_assign(header.id, readBody(header));
        return;
    }
    switch (header.type) {
    case BlockType::Screen:
        program.screens.insert_or_assign(header.id, readScreen(header));
        break;
    case BlockType::Menu:
        program.menus.insert_or_assign(header.id, readMenu(header));
        break;
    case BlockType::StateMachine:
        program.stateMachines.insert_or_assign(header.id, readStateMachine(header));
        break;
    case BlockType::LogTable:
        skip(std::size_t(header.count) * kLogTableEntrySize);
        break;
    case BlockType::Globals:
        program.globals = GlobalsBlock{ header, readGlobals(header.count) };
        break;
    case BlockType::Constants:
        program.constants = ConstantsBlock{ header, readConstants(header.count) };
        break;
    // For an unknown type the count is taken as a number of bytes, and nothing is stored.
    default:
        skip(header.count);
        break;
    }
}

FunctionBlock IpoReader::readBody(const IpoBlockHeader& header)
{
    return FunctionBlock{ header, readCode(header.count) };
}

// The header is kept twice, in the item and in its body, since readBody copies it into the
// FunctionBlock.
ItemBlock IpoReader::readItem()
{
    const IpoBlockHeader header = readBlockHeader();
    return ItemBlock{ header, readBody(header) };
}

// Expects the screen's own code, then at most one SCREENFUNC, then LINEs, each followed by its
// CONTROLs. A block out of this order is not consumed here and is met as the next top-level
// header.
ScreenBlock IpoReader::readScreen(const IpoBlockHeader& header)
{
    ScreenBlock screen;
    screen.header = header;
    screen.body = readBody(header);
    if (nextTypeIs(BlockType::ScreenFunc))
        screen.screenFunction = readBody(readBlockHeader());
    while (nextTypeIs(BlockType::Line)) {
        const IpoBlockHeader lineHeader = readBlockHeader();
        MenuBlock line;
        line.header = lineHeader;
        // The line's code directly follows its header and must be consumed before the next type
        // byte can be tested for a CONTROL.
        line.body = readBody(lineHeader);
        while (nextTypeIs(BlockType::Control))
            line.items.push_back(readItem());
        screen.lines.push_back(std::move(line));
    }
    return screen;
}

// Menus and state machines share this layout: own code, then a run of children of one type. The
// first other type byte ends the run, and a block without children gets empty items.
MenuBlock IpoReader::readWithItems(const IpoBlockHeader& header, std::uint8_t childType)
{
    MenuBlock block;
    block.header = header;
    block.body = readBody(header);
    while (nextTypeIs(childType))
        block.items.push_back(readItem());
    return block;
}

MenuBlock IpoReader::readMenu(const IpoBlockHeader& header)
{
    return readWithItems(header, BlockType::MenuItem);
}

MenuBlock IpoReader::readStateMachine(const IpoBlockHeader& header)
{
    return readWithItems(header, BlockType::State);
}

std::uint8_t IpoReader::version1GlobalType(std::uint8_t stored) const
{
    const int type = Version1::valueType(stored);
    if (type < 0)
        throw std::runtime_error("Unknown v1.x global type byte: " + hexByte(stored));
    return static_cast<std::uint8_t>(type);
}

std::vector<std::uint8_t> IpoReader::readGlobals(std::uint16_t count)
{
    // Must precede the iterator arithmetic below, which would otherwise run past the end of the
    // data.
    need(count);
    std::vector<std::uint8_t> types(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                    m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + count));
    m_pos += count;
    // Version 1 bytes are mapped here, so the program holds the current type numbers whatever the
    // file version.
    if (isVersion1(m_major)) {
        for (std::uint8_t& t : types)
            t = version1GlobalType(t);
    }
    return types;
}

StackEntry IpoReader::readConstant()
{
    return readConstantValue(readU8());
}

// Takes the current type numbering; readVersion1Constant maps its byte before calling.
StackEntry IpoReader::readConstantValue(std::uint8_t type)
{
    switch (type) {
    case ValueType::Bool:
        return { ValueType::Bool, readU8() != 0 };
    case ValueType::Byte:
        return { ValueType::Byte, std::int32_t(readU8()) };
    case ValueType::Int:
        // Goes through int16 to keep the sign: the bytes FF FF give -1, not 65535.
        return { ValueType::Int, std::int32_t(static_cast<std::int16_t>(readU16())) };
    case ValueType::Long:
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        // The four bytes are kept as a signed 32-bit value for the unsigned type too, so a ULong
        // of 4294967295 is held as -1 and only the type code tells them apart.
        return { type, static_cast<std::int32_t>(readU32()) };
    case ValueType::Real:
        return { ValueType::Real, readReal() };
    case ValueType::String:
        return { ValueType::String, readText() };
    default:
        // Other types have no value bytes, so the cursor already stands at the next entry.
        return { type, std::monostate() };
    }
}

StackEntry IpoReader::readVersion1Constant()
{
    const std::uint8_t stored = readU8();
    // Checked before the mapping, whose result is cast to a byte without a test of its own.
    if (!Version1::isConstantType(stored))
        throw std::runtime_error("Unknown v1.x constant type byte: " + hexByte(stored));
    return readConstantValue(static_cast<std::uint8_t>(Version1::valueType(stored)));
}

std::vector<StackEntry> IpoReader::readConstants(std::uint16_t count)
{
    std::vector<StackEntry> entries;
    // Each entry takes at least one byte, which bounds what a lying count can reserve.
    entries.reserve(std::min<std::size_t>(count, m_bytes.size() - std::min(m_pos, m_bytes.size())));
    for (std::uint16_t i = 0; i < count; ++i)
        entries.push_back(isVersion1(m_major) ? readVersion1Constant() : readConstant());
    return entries;
}

// 0x00030201 splits into kind 1, sub 2 and operand 3.
Instruction IpoReader::decode(std::uint32_t word) const
{
    Instruction ins;
    ins.raw = word;
    ins.kind = static_cast<std::uint8_t>(word & 0xFF);
    ins.sub = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    ins.operand = static_cast<std::uint16_t>(word >> 16);
    if (!isVersion1(m_major))
        return ins;
    // kind is mapped first because the test below compares it with current opcode numbers. Only
    // Alloc and PushImm get their sub mapped as a type; operand and raw stay as stored.
    ins.kind = Version1::opcode(ins.kind);
    if (ins.kind == Opcode::Alloc || ins.kind == Opcode::PushImm)
        ins.sub = Version1::typeSub(ins.sub);
    return ins;
}

std::vector<Instruction> IpoReader::readCode(std::uint16_t count)
{
    // Read one by one so a cut names the instruction; the reserve stays within the data.
    std::vector<Instruction> code;
    // An instruction takes four bytes: a count of 1000 with 40 bytes left reserves 10, and the
    // eleventh read throws.
    code.reserve(
        std::min<std::size_t>(count, (m_bytes.size() - std::min(m_pos, m_bytes.size())) / 4));
    for (std::uint16_t i = 0; i < count; ++i)
        code.push_back(decode(readU32()));
    return code;
}
