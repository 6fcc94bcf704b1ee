/*
 * Edits an IPO model in memory: appends constants and globals, splices instruction words into and
 * out of code blocks, and rewrites labels and constant values. An operation first finds its target
 * through dataBlock, codeBlock or constantAt, which throw when it is absent, then builds the new
 * bytes or the whole new code aside and assigns them to the model as its last step. Text input
 * enters through setConstantFromText, which picks the typed setter by the constant's type. Between
 * calls there is no state but the model pointer.
 */
#include "inpaengine/src/ipo/ipo_patcher.h"

#include "inpaengine/src/ipo/ipo_codes.h"

#include <bit>
#include <cmath>

using Inpa::IpoPatchError;
namespace ValueType = Inpa::ValueType;
namespace Opcode = Inpa::Opcode;
namespace Version1 = Inpa::Version1;

namespace {

// Block counts and jump operands are 16 bits wide, so a block holds at most 65535 entries and its
// last index is 65534.
constexpr std::size_t kMaxItems = 65535;

// Inclusive bounds of one integer-like type and the number of payload bytes it takes.
struct IntegerRange
{
    std::uint8_t type;
    std::int64_t low;
    std::int64_t high;
    std::size_t bytes;
};

// The bounds are 64-bit signed so that both Long's minimum and ULong's maximum fit one type. A
// type without a row here is refused by integerConstantPayload.
constexpr IntegerRange kIntegerRanges[] = {
    { ValueType::Bool, 0, 1, 1 },
    { ValueType::Byte, 0, 255, 1 },
    { ValueType::Int, -32768, 32767, 2 },
    { ValueType::Long, -2147483648LL, 2147483647LL, 4 },
    { ValueType::ULong, 0, 4294967295LL, 4 },
};

std::string number(std::int64_t v)
{
    return std::to_string(v);
}

std::string number(std::size_t v)
{
    return std::to_string(v);
}

// The low byte alone decides; the sub byte and the operand play no part.
bool isJump(std::uint32_t word)
{
    const std::uint8_t opcode = word & 0xFF;
    return opcode == Opcode::Jmp || opcode == Opcode::JmpNz;
}

std::uint16_t operandOf(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word >> 16);
}

// Keeps the low 16 bits and replaces the upper 16: 0x00050012 with operand 8 becomes 0x00080012.
// The operand must not exceed 65535, since higher bits would be shifted out silently; callers
// check or derive it so.
std::uint32_t withOperand(std::uint32_t word, std::size_t operand)
{
    return (word & 0xFFFF) | (static_cast<std::uint32_t>(operand) << 16);
}

// Eight bytes, lowest first, the order in which IpoReader::readReal takes them. 1.0 has the bits
// 0x3FF0000000000000 and gives six zero bytes, then F0 and 3F.
std::vector<std::uint8_t> realPayload(double value)
{
    if (!std::isfinite(value))
        throw IpoPatchError("Real value must be finite");
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::vector<std::uint8_t> payload(8);
    for (std::size_t i = 0; i < 8; ++i)
        payload[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return payload;
}

// The caller passes the refusal text, so labels and string constants each report in their own
// words.
std::string cp1252OrRefuse(const QString& text, const char* refusal)
{
    std::string bytes;
    if (!toCp1252(text, bytes))
        throw IpoPatchError(refusal);
    return bytes;
}

// Compares the type the model reports for the constant, not its raw stored byte, so wanted is a
// ValueType code whatever the file version.
void refuseUnlessType(const IpoFileModel& model, const IpoFileConstant& constant, std::size_t index,
                      std::uint8_t wanted)
{
    const std::uint8_t type = model.valueType(constant);
    if (type != wanted) {
        throw IpoPatchError("Constant " + number(index) + " is " + valueTypeName(type) + ", not "
                            + valueTypeName(wanted));
    }
}

} // namespace

// Outside version 1 the type passes through unchecked. For version 1 it must have a stored number
// and that number must also be allowed for constants.
std::uint8_t fileConstantType(std::uint8_t type, bool isV1x)
{
    if (!isV1x)
        return type;
    const int stored = Version1::storedValueType(type);
    // The negative test has to come first: cast to a byte, -1 would turn into 255 and look like a
    // type number.
    if (stored < 0 || !Version1::isConstantType(static_cast<std::uint8_t>(stored))) {
        throw IpoPatchError("Constant type " + valueTypeName(type)
                            + " does not exist in v1.x IPO files");
    }
    return static_cast<std::uint8_t>(stored);
}

// An Int of -2 becomes the bytes FE FF; a Byte of 300 is refused because its row ends at 255.
std::vector<std::uint8_t> integerConstantPayload(std::uint8_t type, std::int64_t value)
{
    for (const IntegerRange& range : kIntegerRanges) {
        if (range.type != type)
            continue;
        if (value < range.low || value > range.high) {
            throw IpoPatchError("Value " + number(value) + " out of range for "
                                + valueTypeName(type) + " (" + number(range.low) + ".."
                                + number(range.high) + ")");
        }
        std::vector<std::uint8_t> payload(range.bytes);
        // The unsigned conversion yields two's complement, so the low bytes are right for negative
        // values too. The range check above ensures that the bytes cut off carry no information.
        const auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < range.bytes; ++i)
            payload[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return payload;
    }
    throw IpoPatchError("Constant of type " + valueTypeName(type) + " is not an integer");
}

// An empty reason from checkIpoText means the text is accepted; otherwise the reason completes the
// message.
void checkStringConstantText(const std::string& bytes)
{
    const std::string reason = checkIpoText(bytes, kIpoStringLimit);
    if (!reason.empty())
        throw IpoPatchError("String constant " + reason);
}

// A negative index means the model has no such block. The returned reference points into
// model->blocks and becomes invalid when that vector reallocates.
IpoFileBlock& IpoPatcher::dataBlock(int index, const char* missing)
{
    if (index < 0)
        throw IpoPatchError(missing);
    return model->blocks[static_cast<std::size_t>(index)];
}

// Stores type and payload as given; making them agree is up to the caller, as the typed add
// methods do.
std::int64_t IpoPatcher::addConstant(IpoFileConstant&& constant)
{
    IpoFileBlock& block = dataBlock(model->constantsBlockIndex(), "IPO has no Constant Data block");
    if (block.constants.size() >= kMaxItems)
        throw IpoPatchError("Constant Data block is full (65535)");
    block.constants.push_back(std::move(constant));
    return static_cast<std::int64_t>(block.constants.size() - 1);
}

std::int64_t IpoPatcher::addIntegerConstant(std::uint8_t type, std::int64_t value)
{
    // The payload is sized by the type as passed in, while the constant carries the stored number,
    // which can differ in version 1 files.
    const std::uint8_t stored = fileConstantType(type, model->isV1x());
    return addConstant({ stored, integerConstantPayload(type, value) });
}

std::int64_t IpoPatcher::addRealConstant(double value)
{
    std::vector<std::uint8_t> payload = realPayload(value);
    return addConstant({ fileConstantType(ValueType::Real, model->isV1x()), std::move(payload) });
}

std::int64_t IpoPatcher::addStringConstant(const std::string& bytes)
{
    checkStringConstantText(bytes);
    return addConstant({ fileConstantType(ValueType::String, model->isV1x()),
                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()) });
}

std::uint16_t IpoPatcher::addGlobal(std::uint8_t type)
{
    IpoFileBlock& block = dataBlock(model->globalsBlockIndex(), "IPO has no Global Data block");
    if (block.globals.size() >= kMaxItems)
        throw IpoPatchError("Global Data block is full (65535)");
    int stored = type;
    if (model->isV1x()) {
        // Void is forced onto the same refusal path as a type without a version 1 number.
        stored = type == ValueType::Void ? -1 : Version1::storedValueType(type);
        if (stored < 0) {
            throw IpoPatchError("Global type " + valueTypeName(type)
                                + " does not exist in v1.x IPO files");
        }
    } else if (type < ValueType::Bool || type > ValueType::ULong) {
        throw IpoPatchError("Global type " + valueTypeName(type) + " is not supported");
    }
    block.globals.push_back(static_cast<std::uint8_t>(stored));
    // The cast loses nothing, as the full check above keeps the index at 65534 or below.
    return static_cast<std::uint16_t>(block.globals.size() - 1);
}

// The index is checked before the block is touched, and only blocks of kind Code pass, so the
// callers can work on block.code directly.
IpoFileBlock& IpoPatcher::codeBlock(std::size_t blockIndex)
{
    if (blockIndex >= model->blocks.size())
        throw IpoPatchError("Block index " + number(blockIndex) + " out of range");
    IpoFileBlock& block = model->blocks[blockIndex];
    if (block.kind() != IpoBlockKind::Code) {
        throw IpoPatchError("Block #" + number(blockIndex) + " (" + ipoBlockTypeName(block.type)
                            + ") does not contain code");
    }
    return block;
}

IpoFileConstant& IpoPatcher::constantAt(std::size_t index)
{
    IpoFileBlock& block = dataBlock(model->constantsBlockIndex(), "IPO has no Constant Data block");
    if (index >= block.constants.size()) {
        throw IpoPatchError("Constant index " + number(index) + " out of range ("
                            + number(block.constants.size()) + " constants)");
    }
    return block.constants[index];
}

// Copies the old words into a new vector and raises the jump targets that move. With 3 words
// inserted at 4, a jump to 7 becomes 10 and a jump to 2 stays. A jump to 4 becomes 7 under KeepOld
// and stays 4 under ToNew; under ForwardToNew it stays 4 when it sits at index 1 and becomes 7
// when it sits at index 8.
void IpoPatcher::insertInstructions(std::size_t blockIndex, std::size_t position,
                                    const std::vector<std::uint32_t>& words, InsertJumpMode mode)
{
    IpoFileBlock& block = codeBlock(blockIndex);
    const std::size_t size = block.code.size();
    const std::size_t n = words.size();
    if (position > size) {
        throw IpoPatchError("Insert position " + number(position) + " out of range (block has "
                            + number(size) + ")");
    }
    // Tested after the position, so a bad position is refused even when there is nothing to
    // insert.
    if (n == 0)
        return;
    if (size + n > kMaxItems)
        throw IpoPatchError("Block would exceed 65535 instructions");

    std::vector<std::uint32_t> code;
    code.reserve(size + n);
    for (std::size_t old = 0; old < size; ++old) {
        if (old == position)
            code.insert(code.end(), words.begin(), words.end());
        std::uint32_t word = block.code[old];
        if (isJump(word)) {
            const std::size_t target = operandOf(word);
            // The old instruction at the position itself counts as behind, because it ends up
            // after the inserted words.
            const bool behind = old >= position;
            const bool moves = target > position
                || (target == position
                    && (mode == InsertJumpMode::KeepOld
                        || (mode == InsertJumpMode::ForwardToNew && behind)));
            if (moves) {
                // Only a jump that already leaves the block can end up beyond 16 bits.
                if (target + n > kMaxItems) {
                    throw IpoPatchError("Instruction " + number(old) + " jumps to " + number(target)
                                        + ", outside the block (size " + number(size) + ")");
                }
                word = withOperand(word, target + n);
            }
        }
        code.push_back(word);
    }
    // The loop never reaches old == size, so appending at the end of the block, or filling an
    // empty one, happens here.
    if (position == size)
        code.insert(code.end(), words.begin(), words.end());
    // Assigned only now, because the refusal inside the loop may come after some words were
    // already adjusted.
    block.code = std::move(code);
}

// Kept jumps past the range are lowered by count. Removing 3 words at 4 turns a jump to 7 into 4
// and a jump to 9 into 6, refuses jumps to 5 or 6, and leaves a jump to 4 alone, which then
// reaches the old instruction 7.
void IpoPatcher::removeInstructions(std::size_t blockIndex, std::size_t position, std::size_t count)
{
    IpoFileBlock& block = codeBlock(blockIndex);
    if (count == 0)
        return;
    const std::size_t size = block.code.size();
    const std::size_t end = position + count;
    // The second test catches a count so large that position + count wraps around.
    if (end > size || end < position) {
        throw IpoPatchError("Range " + number(position) + "+" + number(count)
                            + " out of range (block has " + number(size) + ")");
    }
    std::vector<std::uint32_t> code;
    code.reserve(size - count);
    for (std::size_t i = 0; i < size; ++i) {
        // Removed words are skipped before the jump test, so jumps within the range cannot cause a
        // refusal.
        if (i >= position && i < end)
            continue;
        std::uint32_t word = block.code[i];
        if (isJump(word)) {
            const std::size_t target = operandOf(word);
            if (target > position && target < end) {
                throw IpoPatchError("Instruction " + number(i) + " jumps to " + number(target)
                                    + ", inside the removed range");
            }
            // target is at least position + count here, so the subtraction cannot drop below
            // position.
            if (target >= end)
                word = withOperand(word, target - count);
        }
        code.push_back(word);
    }
    block.code = std::move(code);
}

// Both labels are converted and checked before either is stored, so a bad second label does not
// leave the first one changed.
void IpoPatcher::setBlockLabels(std::size_t blockIndex, const QString& label1,
                                const QString& label2)
{
    if (blockIndex >= model->blocks.size())
        throw IpoPatchError("Block index out of range");
    const char* unmapped = "Label contains characters that do not exist in CP1252";
    std::string bytes1 = cp1252OrRefuse(label1, unmapped);
    std::string bytes2 = cp1252OrRefuse(label2, unmapped);
    for (const std::string* bytes : { &bytes1, &bytes2 }) {
        // The limit applies to the CP1252 bytes, not to the characters of the QString.
        const std::string reason = checkIpoText(*bytes, kIpoLabelLimit);
        if (!reason.empty())
            throw IpoPatchError("Label " + reason);
    }
    IpoFileBlock& block = model->blocks[blockIndex];
    block.arg1 = std::move(bytes1);
    block.arg2 = std::move(bytes2);
}

// The constant's existing type sets the allowed range and the payload size and is not changed. A
// Real or String constant is refused by integerConstantPayload.
void IpoPatcher::setIntegerConstant(std::size_t index, std::int64_t value)
{
    IpoFileConstant& constant = constantAt(index);
    constant.payload = integerConstantPayload(model->valueType(constant), value);
}

void IpoPatcher::setRealConstant(std::size_t index, double value)
{
    IpoFileConstant& constant = constantAt(index);
    refuseUnlessType(*model, constant, index, ValueType::Real);
    constant.payload = realPayload(value);
}

void IpoPatcher::setStringConstant(std::size_t index, const QString& text)
{
    std::string bytes
        = cp1252OrRefuse(text, "Text contains characters that do not exist in CP1252");
    IpoFileConstant& constant = constantAt(index);
    refuseUnlessType(*model, constant, index, ValueType::String);
    checkStringConstantText(bytes);
    constant.payload.assign(bytes.begin(), bytes.end());
}

void IpoPatcher::setConstantFromText(std::size_t index, const QString& text)
{
    const IpoFileConstant& constant = constantAt(index);
    const QString trimmed = text.trimmed();
    // Quotes the untrimmed input so that the message shows exactly what was entered.
    const std::string quoted = "'" + text.toStdString() + "'";
    bool ok = false;
    switch (model->valueType(constant)) {
    case ValueType::Bool: {
        const QString word = trimmed.toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1"))
            return setIntegerConstant(index, 1);
        if (word == QLatin1String("false") || word == QLatin1String("0"))
            return setIntegerConstant(index, 0);
        throw IpoPatchError(quoted + " is not a bool (true/false/1/0)");
    }
    case ValueType::Real: {
        // Text such as "inf" can parse here and is then refused by realPayload.
        const double value = trimmed.toDouble(&ok);
        if (!ok)
            throw IpoPatchError(quoted + " is not a real number");
        return setRealConstant(index, value);
    }
    case ValueType::String:
        return setStringConstant(index, text);
    // Any remaining type lands here; one that is not integer-like is refused later by
    // integerConstantPayload. Base 0 reads the prefix, so "0x1F" gives 31 and "010" gives 8.
    default: {
        const qlonglong value = trimmed.toLongLong(&ok, 0);
        if (!ok)
            throw IpoPatchError(quoted + " is not an integer");
        return setIntegerConstant(index, value);
    }
    }
}
