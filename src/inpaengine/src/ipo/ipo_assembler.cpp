/*
 * Builds an IPO file in memory and turns it into bytes. Globals and constants collect in two pools
 * of the assembler, instructions and raw bytes in the Block objects it owns. A Block calls back to
 * its owner for string constants and for the codes of the file version; these are fixed as each
 * item is added, so the version must be set first. build() checks the blocks, fills in the jump
 * targets and writes everything in the order it was placed. Bad input throws, and write() turns
 * that into an error text.
 */
#include "inpaengine/src/ipo/ipo_assembler.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_bytes.h"
#include "platform/wholefile.h"
#include "platform/windows1252.h"

#include <QStringDecoder>

#include <bit>
#include <cctype>
#include <stdexcept>

using namespace Inpa;

namespace {

// The largest number a 16-bit block count can express; globals, constants, instructions and other
// block items are all held to it.
constexpr std::size_t kMaxItems = 65535;
constexpr std::size_t kLogTableEntrySize = 12;

void appendText(std::vector<std::uint8_t>& out, const std::string& utf8)
{
    appendLine(out, IpoAssembler::encodeText(utf8));
}

// For error messages only: a code without a word is shown by its number.
std::string typeWordOf(std::uint8_t code)
{
    const char* word = valueTypeWord(code);
    return word ? std::string(word) : "code " + std::to_string(code);
}

// Returns the int held by value if it lies in low to high, both included, and throws otherwise.
// Other kinds of value are refused rather than converted, so a double never loses its fraction
// here.
std::int32_t intValue(const Value& value, std::uint8_t type, std::int64_t low, std::int64_t high)
{
    if (!std::holds_alternative<std::int32_t>(value))
        throw std::runtime_error("a constant of type " + typeWordOf(type) + " needs an int value");
    const std::int32_t v = std::get<std::int32_t>(value);
    if (v < low || v > high) {
        throw std::runtime_error("value " + std::to_string(v) + " does not fit a constant of type "
                                 + typeWordOf(type));
    }
    return v;
}

} // namespace

IpoAssembler::Block::Block(IpoAssembler* owner, std::uint8_t type, Header header)
    : m_owner(owner)
    , m_type(type)
    , m_header(std::move(header))
{
}

// LogTable lies inside the range from Screen to Function but carries byte entries, so it is taken
// out; child blocks hold code as well.
bool IpoAssembler::Block::holdsCode() const
{
    return (m_type >= BlockType::Screen && m_type <= BlockType::Function
            && m_type != BlockType::LogTable)
        || isChildBlockType(m_type);
}

std::string IpoAssembler::Block::displayName() const
{
    const char* word = blockTypeWord(m_type);
    return (word ? std::string(word) : "type " + std::to_string(m_type)) + " block '"
        + m_header.name + "' (id " + std::to_string(m_header.id) + ")";
}

// Every instruction passes through here. The limit keeps count() and the word index of any label,
// even one behind the last instruction, within 16 bits.
void IpoAssembler::Block::appendWord(std::uint32_t word)
{
    if (!holdsCode())
        throw std::runtime_error(displayName() + " holds no instructions");
    if (m_words.size() >= kMaxItems)
        throw std::runtime_error(displayName() + " has more than 65535 instructions");
    m_words.push_back(word);
}

// Packs an instruction into one word: kind in bits 0-7, sub-code in bits 8-15, operand in bits
// 16-31. Where the version keeps the codes as they are, kind 2, sub 1 and operand 5 give
// 0x00050102.
IpoAssembler::Block& IpoAssembler::Block::op(std::uint8_t kind, std::uint8_t sub,
                                             std::uint16_t operand)
{
    const std::uint8_t storedKind = m_owner->storedOpcode(kind);
    const std::uint8_t storedSub = m_owner->storedTypeSub(kind, sub);
    appendWord(std::uint32_t(storedKind) | (std::uint32_t(storedSub) << 8)
               | (std::uint32_t(operand) << 16));
    return *this;
}

// Stores four bytes as given, b0 lowest, without the version translation that op() applies. The
// caller must supply the codes as the file is to hold them.
IpoAssembler::Block& IpoAssembler::Block::raw(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                              std::uint8_t b3)
{
    appendWord(std::uint32_t(b0) | (std::uint32_t(b1) << 8) | (std::uint32_t(b2) << 16)
               | (std::uint32_t(b3) << 24));
    return *this;
}

IpoAssembler::Block& IpoAssembler::Block::load(std::uint8_t scope, std::uint16_t index)
{
    return op(Opcode::Load, scope, index);
}

// The text enters the owner's constant pool if it isn't there yet. The cast loses nothing, as the
// pool ends at 65535 entries and the last index is 65534.
IpoAssembler::Block& IpoAssembler::Block::loadConst(const std::string& text)
{
    return op(Opcode::Load, Scope::Const,
              static_cast<std::uint16_t>(m_owner->stringConstant(text)));
}

IpoAssembler::Block& IpoAssembler::Block::pushRef(std::uint8_t scope, std::uint16_t index)
{
    return op(Opcode::PushRef, scope, index);
}

IpoAssembler::Block& IpoAssembler::Block::loadInOutRef(std::uint8_t scope, std::uint16_t index)
{
    return op(Opcode::LoadInOutRef, scope, index);
}

IpoAssembler::Block& IpoAssembler::Block::pushR(std::uint8_t scope, std::uint16_t index)
{
    return op(Opcode::PushR, scope, index);
}

IpoAssembler::Block& IpoAssembler::Block::pushRefStore(std::uint8_t scope, std::uint16_t index)
{
    return op(Opcode::PushRefStore, scope, index);
}

IpoAssembler::Block& IpoAssembler::Block::nop()
{
    return op(Opcode::Nop);
}

IpoAssembler::Block& IpoAssembler::Block::move(std::uint16_t count)
{
    return op(Opcode::Move, 0, count);
}

IpoAssembler::Block& IpoAssembler::Block::alloc(std::uint8_t typeSub)
{
    return op(Opcode::Alloc, typeSub);
}

IpoAssembler::Block& IpoAssembler::Block::alu(std::uint8_t operation)
{
    return op(Opcode::Alu, operation);
}

IpoAssembler::Block& IpoAssembler::Block::jmp(std::uint16_t target)
{
    return op(Opcode::Jmp, 0, target);
}

IpoAssembler::Block& IpoAssembler::Block::jmp(const std::string& label)
{
    return jump(Opcode::Jmp, label);
}

IpoAssembler::Block& IpoAssembler::Block::jmpNz(std::uint16_t target)
{
    return op(Opcode::JmpNz, 0, target);
}

IpoAssembler::Block& IpoAssembler::Block::jmpNz(const std::string& label)
{
    return jump(Opcode::JmpNz, label);
}

// Emits the jump with operand 0 and remembers which word to patch. The label may therefore be
// defined later in the block; build() puts in its position.
IpoAssembler::Block& IpoAssembler::Block::jump(std::uint8_t kind, const std::string& label)
{
    op(kind);
    m_fixups.push_back({ m_words.size() - 1, label });
    return *this;
}

IpoAssembler::Block& IpoAssembler::Block::callLocal(std::uint16_t id)
{
    return op(Opcode::Call, CallSub::Local, id);
}

IpoAssembler::Block& IpoAssembler::Block::callSys(std::uint16_t id)
{
    return op(Opcode::Call, CallSub::System, id);
}

// Searches the catalog without regard to letter case and takes the id of the first match; an
// unknown name throws instead of producing a call.
IpoAssembler::Block& IpoAssembler::Block::callSys(std::string_view name)
{
    for (const BuiltinEntry& entry : BuiltinCatalog) {
        if (equalsIgnoringCase(entry.name, name))
            return callSys(static_cast<std::uint16_t>(entry.id));
    }
    throw std::runtime_error("unknown built-in '" + std::string(name) + "'");
}

// The instruction carries only an index, so the import's text is kept as a string constant and
// shared with equal texts.
IpoAssembler::Block& IpoAssembler::Block::callE(const std::string& import)
{
    return callEIndex(static_cast<std::uint16_t>(m_owner->stringConstant(import)));
}

IpoAssembler::Block& IpoAssembler::Block::callEIndex(std::uint16_t constantIndex)
{
    return op(Opcode::CallE, 0, constantIndex);
}

IpoAssembler::Block& IpoAssembler::Block::ret()
{
    return op(Opcode::Ret);
}

IpoAssembler::Block& IpoAssembler::Block::frame()
{
    return op(Opcode::Frame);
}

IpoAssembler::Block& IpoAssembler::Block::logTable(std::uint16_t table)
{
    return op(Opcode::LogTable, 0, table);
}

// Accepts signed and unsigned 16-bit values alike, since both end up as the same bits: -1 and
// 65535 are both stored as 0xFFFF.
IpoAssembler::Block& IpoAssembler::Block::pushImm(std::uint8_t typeSub, std::int32_t value)
{
    if (value < -32768 || value > 65535)
        throw std::runtime_error("immediate " + std::to_string(value) + " does not fit 16 bits");
    return op(Opcode::PushImm, typeSub, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Marks the position of the next instruction, counted in words: after three instructions the label
// stands for 3. Names are local to the block, and a second definition throws.
IpoAssembler::Block& IpoAssembler::Block::label(const std::string& name)
{
    if (!m_labels.emplace(name, m_words.size()).second)
        throw std::runtime_error("label '" + name + "' defined twice");
    return *this;
}

bool IpoAssembler::Block::hasLabel(const std::string& name) const
{
    return m_labels.count(name) > 0;
}

// Appends to earlier bytes. In the payload they follow the block's instructions, whatever the
// order of the calls was.
IpoAssembler::Block& IpoAssembler::Block::bytes(const std::vector<std::uint8_t>& data)
{
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return *this;
}

// A count given in the header wins over the real contents. Otherwise the unit depends on the type:
// instructions for code, 12-byte entries for a log table (24 bytes count as 2), single bytes for
// the rest.
std::uint16_t IpoAssembler::Block::count() const
{
    if (m_header.count)
        return *m_header.count;
    if (m_isEnd)
        return 0;
    if (holdsCode())
        return static_cast<std::uint16_t>(m_words.size());
    if (m_type == BlockType::LogTable)
        return static_cast<std::uint16_t>(m_bytes.size() / kLogTableEntrySize);
    return static_cast<std::uint16_t>(m_bytes.size());
}

// Runs from build() rather than while adding, because a jump may come before its label and bytes
// may arrive in pieces.
void IpoAssembler::Block::validate() const
{
    for (const Fixup& fixup : m_fixups) {
        if (!hasLabel(fixup.label))
            throw std::runtime_error("undefined label '" + fixup.label + "' in " + displayName());
    }
    // A count set by hand switches the size checks off, while labels are checked in any case. Code
    // blocks were already limited by appendWord().
    if (m_header.count || m_isEnd || holdsCode())
        return;
    // Constants differ in length, so their number can't be derived from the byte count.
    if (m_type == BlockType::Constants)
        throw std::runtime_error(displayName() + " written from bytes needs its count");
    // With a unit of 1 the remainder is always 0, so only a log table can fail the next check: 30
    // bytes would be two and a half entries.
    const std::size_t unit = m_type == BlockType::LogTable ? kLogTableEntrySize : 1;
    if (m_bytes.size() % unit != 0) {
        throw std::runtime_error(displayName() + ": " + std::to_string(m_bytes.size())
                                 + " bytes are no whole number of 12-byte entries");
    }
    if (m_bytes.size() / unit > kMaxItems)
        throw std::runtime_error(displayName() + " has more than 65535 items");
}

IpoAssembler::IpoAssembler(std::uint8_t major, std::uint8_t minor)
    : m_major(major)
    , m_minor(minor)
{
}

IpoAssembler::~IpoAssembler() = default;

// Globals, constants and instructions are stored in the codes of the version at the time they are
// added. Changing it later would mix two encodings in one file.
void IpoAssembler::checkNotStarted() const
{
    if (!m_globals.empty() || m_constantCount > 0 || !m_items.empty())
        throw std::runtime_error("the version must be set before anything is added");
}

void IpoAssembler::setVersion(std::uint8_t major, std::uint8_t minor)
{
    checkNotStarted();
    m_major = major;
    m_minor = minor;
}

void IpoAssembler::setMagic(const std::string& text)
{
    // Called only for its checks, so that a bad text throws here and not first in build(). The
    // text is kept as UTF-8 and encoded again when written.
    encodeText(text);
    m_magic = text;
}

// Converts UTF-8 to Windows-1252 and throws rather than replace anything: invalid UTF-8, a line
// feed and a character without a Windows-1252 code are all refused.
std::string IpoAssembler::encodeText(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (utf8.hasError())
        throw std::runtime_error("text '" + text + "' is not valid UTF-8");
    if (decoded.contains(QLatin1Char('\n')))
        throw std::runtime_error("a text may not contain a line feed");
    QByteArray bytes;
    if (!toWindows1252(decoded, &bytes))
        throw std::runtime_error("text '" + text + "' has a character outside Windows-1252");
    return bytes.toStdString();
}

// Must be called before adding, with the present number: at 65534 one more is allowed, at 65535 it
// throws.
void IpoAssembler::checkItemRoom(std::size_t current, const char* what) const
{
    if (current >= kMaxItems)
        throw std::runtime_error(std::string("more than 65535 ") + what);
}

// Takes the value type in the assembler's own codes and translates it for version 1 files; a type
// without a code there throws. The result is the global's index.
int IpoAssembler::addGlobal(std::uint8_t valueType)
{
    if (m_major != Version1::kMajor)
        return addStoredGlobal(valueType);
    const int stored = Version1::storedValueType(valueType);
    if (stored < 0) {
        throw std::runtime_error("global type " + typeWordOf(valueType)
                                 + " has no code in version 1 files");
    }
    return addStoredGlobal(static_cast<std::uint8_t>(stored));
}

// Takes the byte exactly as the file is to hold it, with no check of its meaning. Indexes count up
// from 0 in the order of adding.
int IpoAssembler::addStoredGlobal(std::uint8_t storedByte)
{
    checkItemRoom(m_globals.size(), "globals");
    m_globals.push_back(storedByte);
    return static_cast<int>(m_globals.size() - 1);
}

// Encodes one pool entry: the type byte, translated for version 1, then the value in the form that
// type needs. It changes nothing in the assembler, so a value that doesn't fit leaves the pool as
// it was.
std::vector<std::uint8_t> IpoAssembler::constantBytes(std::uint8_t valueType,
                                                      const Value& value) const
{
    std::vector<std::uint8_t> out;
    if (m_major == Version1::kMajor) {
        const int stored = Version1::storedValueType(valueType);
        if (stored < 0 || !Version1::isConstantType(static_cast<std::uint8_t>(stored))) {
            throw std::runtime_error("constant type " + typeWordOf(valueType)
                                     + " has no code in version 1 files");
        }
        out.push_back(static_cast<std::uint8_t>(stored));
    } else {
        out.push_back(valueType);
    }

    switch (valueType) {
    case ValueType::Bool:
        // An int is accepted too and reduced to 0 or 1, so 5 is stored as 1.
        if (std::holds_alternative<bool>(value))
            out.push_back(std::get<bool>(value) ? 1 : 0);
        else
            out.push_back(intValue(value, valueType, INT32_MIN, INT32_MAX) != 0 ? 1 : 0);
        break;
    case ValueType::Byte:
        out.push_back(static_cast<std::uint8_t>(intValue(value, valueType, 0, 255)));
        break;
    case ValueType::Int:
        appendU16(out, static_cast<std::uint16_t>(intValue(value, valueType, -32768, 32767)));
        break;
    case ValueType::Long:
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        appendU32(out,
                  static_cast<std::uint32_t>(intValue(value, valueType, INT32_MIN, INT32_MAX)));
        break;
    case ValueType::Real: {
        double d = 0.0;
        // An int is accepted and widened, which is exact for all 32-bit values.
        if (std::holds_alternative<double>(value))
            d = std::get<double>(value);
        else
            d = intValue(value, valueType, INT32_MIN, INT32_MAX);
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        // The double's bit pattern goes out in two halves, the low 32 bits first.
        appendU32(out, static_cast<std::uint32_t>(bits));
        appendU32(out, static_cast<std::uint32_t>(bits >> 32));
        break;
    }
    case ValueType::String:
        if (!std::holds_alternative<std::string>(value))
            throw std::runtime_error("a constant of type string needs a text");
        appendText(out, std::get<std::string>(value));
        break;
    default:
        // The remaining types consist of the type byte alone, so a value passed along is refused
        // rather than silently lost.
        if (!std::holds_alternative<std::monostate>(value))
            throw std::runtime_error("a constant of type " + typeWordOf(valueType)
                                     + " holds no value");
        break;
    }
    return out;
}

// Always adds a new entry, even for a value already in the pool; stringConstant() is the call that
// reuses. Returns the index that instructions refer to.
int IpoAssembler::addConstant(std::uint8_t valueType, const Value& value)
{
    checkItemRoom(m_constantCount, "constants");
    const std::vector<std::uint8_t> entry = constantBytes(valueType, value);
    m_constants.insert(m_constants.end(), entry.begin(), entry.end());
    const int index = static_cast<int>(m_constantCount++);
    // emplace keeps an existing key, so for a text added twice stringConstant() goes on returning
    // the first index.
    if (valueType == ValueType::String)
        m_stringPool.emplace(std::get<std::string>(value), index);
    return index;
}

// Appends an already encoded entry, which counts as one constant whatever its length. Its text, if
// any, isn't entered in m_stringPool, so stringConstant() won't find it.
int IpoAssembler::addStoredConstant(const std::vector<std::uint8_t>& entryBytes)
{
    checkItemRoom(m_constantCount, "constants");
    if (entryBytes.empty())
        throw std::runtime_error("a constant needs at least its type byte");
    m_constants.insert(m_constants.end(), entryBytes.begin(), entryBytes.end());
    return static_cast<int>(m_constantCount++);
}

// Gives equal texts one shared entry; the first request adds it.
int IpoAssembler::stringConstant(const std::string& text)
{
    const auto it = m_stringPool.find(text);
    if (it != m_stringPool.end())
        return it->second;
    return addConstant(ValueType::String, text);
}

// Tries the encoding and drops the result, so that a bad header text throws at the call that
// supplied it.
void IpoAssembler::checkHeaderTexts(const Header& header)
{
    encodeText(header.name);
    encodeText(header.arg1);
    encodeText(header.arg2);
}

// Records only where the pool belongs among the blocks. Its contents are read in build(), so
// globals and constants added after this call are still written. The flag is set after the checks,
// and a header that throws leaves the pool unplaced.
void IpoAssembler::place(Pooled pooled, bool& placed, const char* blockName, const Header& header)
{
    if (placed)
        throw std::runtime_error(std::string("the ") + blockName + " block is placed twice");
    checkHeaderTexts(header);
    placed = true;
    m_items.push_back({ pooled, header, nullptr });
}

void IpoAssembler::placeGlobals(const Header& header)
{
    place(Pooled::Globals, m_globalsPlaced, "GLOBALS", header);
}

void IpoAssembler::placeConstants(const Header& header)
{
    place(Pooled::Constants, m_constantsPlaced, "CONSTANTS", header);
}

// The block lives on the heap, so the returned reference stays valid while further blocks are
// added. It belongs to the assembler and ends with it.
IpoAssembler::Block& IpoAssembler::addBlock(std::uint8_t type, const Header& header)
{
    checkHeaderTexts(header);
    m_items.push_back(
        { Pooled::None, header, std::unique_ptr<Block>(new Block(this, type, header)) });
    return *m_items.back().block;
}

// The flag makes count() report 0 and lets validate() pass over the size checks.
IpoAssembler::Block& IpoAssembler::addEndBlock()
{
    Block& end = addBlock(BlockType::End);
    end.m_isEnd = true;
    return end;
}

// Null when nothing was added yet, and also when the last item is a placed pool, which has no
// Block.
IpoAssembler::Block* IpoAssembler::lastBlock()
{
    return m_items.empty() ? nullptr : m_items.back().block.get();
}

// Translates an opcode for version 1 files and leaves it alone for others. One without a version 1
// code throws, naming the opcode in capitals.
std::uint8_t IpoAssembler::storedOpcode(std::uint8_t kind) const
{
    if (m_major != Version1::kMajor)
        return kind;
    const int stored = Version1::storedOpcode(kind);
    if (stored < 0) {
        std::string word = opcodeWord(kind);
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        throw std::runtime_error(word + " has no code in version 1 files");
    }
    return static_cast<std::uint8_t>(stored);
}

// Only the sub-codes of Alloc and PushImm are value types and need translating; for other opcodes,
// such as a load with its scope, the sub-code is the same in both versions.
std::uint8_t IpoAssembler::storedTypeSub(std::uint8_t kind, std::uint8_t sub) const
{
    if (m_major != Version1::kMajor || (kind != Opcode::Alloc && kind != Opcode::PushImm))
        return sub;
    const int stored = Version1::storedTypeSub(sub);
    if (stored < 0) {
        throw std::runtime_error(std::string("the ") + typeSubWord(sub)
                                 + " sub-code has no code in version 1 files");
    }
    return static_cast<std::uint8_t>(stored);
}

// Appends head and payload to the output and notes where each begins. The offsets count from the
// start of the file, and the ordinal is the number of blocks written before this one.
void IpoAssembler::writeBlock(Output& out, std::uint8_t type, const Header& header,
                              std::uint16_t count, const std::vector<std::uint8_t>& payload) const
{
    BlockLayout layout;
    layout.type = type;
    layout.id = header.id;
    layout.name = header.name;
    layout.ordinal = static_cast<std::int32_t>(out.blocks.size());
    layout.headerOffset = out.bytes.size();

    std::vector<std::uint8_t>& b = out.bytes;
    appendBlockHead(b,
                    { type, encodeText(header.name), header.id, header.key, encodeText(header.arg1),
                      encodeText(header.arg2), header.marker, count });
    layout.payloadOffset = b.size();
    b.insert(b.end(), payload.begin(), payload.end());
    out.blocks.push_back(std::move(layout));
}

// Leaves the assembler unchanged, so it can be called again after more has been added. A block
// that fails its checks throws and no output is returned.
IpoAssembler::Output IpoAssembler::build() const
{
    Output out;
    out.warnings = m_warnings;
    out.bytes.push_back(m_major);
    out.bytes.push_back(m_minor);
    appendText(out.bytes, m_magic);

    const auto writeGlobals = [&](const Header& header) {
        writeBlock(out, BlockType::Globals, header,
                   header.count.value_or(static_cast<std::uint16_t>(m_globals.size())), m_globals);
    };
    const auto writeConstants = [&](const Header& header) {
        writeBlock(out, BlockType::Constants, header,
                   header.count.value_or(static_cast<std::uint16_t>(m_constantCount)), m_constants);
    };
    // Pools that were never placed go in front of all blocks, globals before constants, and are
    // left out when empty. A placed pool is written even if it is empty.
    if (!m_globalsPlaced && !m_globals.empty())
        writeGlobals({});
    if (!m_constantsPlaced && m_constantCount > 0)
        writeConstants({});

    for (const Item& item : m_items) {
        if (item.pooled == Pooled::Globals) {
            writeGlobals(item.header);
            continue;
        }
        if (item.pooled == Pooled::Constants) {
            writeConstants(item.header);
            continue;
        }
        const Block& block = *item.block;
        block.validate();
        // Patched in a copy, since the block itself must keep its words for a later build().
        std::vector<std::uint32_t> words = block.m_words;
        for (const Block::Fixup& fixup : block.m_fixups) {
            const std::uint32_t target = static_cast<std::uint32_t>(block.m_labels.at(fixup.label));
            // Keeps opcode and sub-code in the low half and replaces the operand: a label at word
            // 3 turns 0x00000012 into 0x00030012. validate() has made sure that the label exists.
            words[fixup.word] = (words[fixup.word] & 0xFFFF) | (target << 16);
        }
        std::vector<std::uint8_t> payload;
        payload.reserve(words.size() * 4 + block.m_bytes.size());
        for (const std::uint32_t word : words)
            appendU32(payload, word);
        payload.insert(payload.end(), block.m_bytes.begin(), block.m_bytes.end());
        writeBlock(out, block.m_type, block.m_header, block.count(), payload);
    }
    return out;
}

// Makes all bytes before touching the path, so an error in the contents leaves an existing file as
// it was. The error pointer may be null when that happens.
bool IpoAssembler::write(const QString& path, QString* error) const
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = toBytes();
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    return WholeFile::write(
        path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
        error);
}
