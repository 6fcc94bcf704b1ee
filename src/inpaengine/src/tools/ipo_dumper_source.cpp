// The reconstructed source around its statements: the document layout, the line map and its
// tags, names and literals, and the parameter counts inferred from the call sites.

#include "inpaengine/src/tools/ipo_dumper.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <algorithm>
#include <locale>
#include <ostream>

namespace Inpa {

using dumper::appendDecimal;
using dumper::appendHex;
using dumper::decimal;
using dumper::prefixedHex;

namespace {

// Tags start in this column on short lines; longer lines keep two blanks before theirs.
constexpr std::size_t kTagColumn = 73;
constexpr std::size_t kTagMinGap = 2;

// Two digits are a minimum: value 10 gives g_0A with the prefix g_, and 300 gives g_012C.
std::string hexName(const char* prefix, std::uint16_t value)
{
    std::string text = prefix;
    appendHex(text, value, 2, true);
    return text;
}

// "%g" when it reads back as the same value, else the 17 digits that always do; a number
// without a point or exponent gets ".0" so that it stays a real.
std::string realLiteral(double value)
{
    std::string text = cFormat("%g", value);
    // 0.1 + 0.2 prints as 0.3 at first, which reads back as a different value, so it becomes
    // 0.30000000000000004. The negated comparison also sends a NaN this way, since it equals
    // nothing.
    if (!(cStrtod(text.c_str(), nullptr) == value))
        text = cFormat("%.17g", value);
    // The letters n and i keep "nan" and "inf" from getting a ".0". 3 becomes 3.0, while 1e+06
    // stays as it is.
    if (text.find_first_of(".eEni") == std::string::npos)
        text += ".0";
    return text;
}

void writeText(std::ostream& out, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Clears the dumper's line sink on every way out of reconstructSource.
class SinkGuard
{
public:
    // Holds references only: the slot and the sink must both outlive the guard.
    SinkGuard(LineSink*& slot, LineSink& sink)
        : m_slot(slot)
    {
        m_slot = &sink;
    }
    // Resets to null, not to an earlier sink, so two guards on one slot must not nest.
    ~SinkGuard() { m_slot = nullptr; }
    // A copy would clear the slot when it died, while the original was still in use.
    SinkGuard(const SinkGuard&) = delete;
    SinkGuard& operator=(const SinkGuard&) = delete;

private:
    LineSink*& m_slot;
};

} // namespace

// Shared by both views. An index past the table, say 7, yields const[7] instead of reading out of
// bounds.
std::string IpoDumper::constantLiteral(std::uint16_t index) const
{
    const std::vector<StackEntry>& constants = m_program->constants.entries;
    if (index >= constants.size())
        return "const[" + decimal(index) + ']';
    const StackEntry& constant = constants[index];
    switch (constant.valueType) {
    case ValueType::Bool:
        return constant.toBool() ? "true" : "false";
    case ValueType::Byte:
        return prefixedHex(static_cast<std::uint32_t>(constant.toInt()) & 0xFF, 2);
    case ValueType::Int:
        // Masking keeps a negative value at its 16-bit width: -1 prints as 0xFFFF, not as eight
        // digits.
        return prefixedHex(static_cast<std::uint32_t>(constant.toInt()) & 0xFFFF, 4);
    case ValueType::Long:
    case ValueType::ULong:
        return prefixedHex(static_cast<std::uint32_t>(constant.toInt()), 8);
    case ValueType::Real:
        return realLiteral(constant.toReal());
    case ValueType::String: {
        std::string text = "\"";
        dumper::appendEscaped(text, constant.toString(), true);
        text += '"';
        return text;
    }
    default:
        return "?";
    }
}

// An id with no screen falls back to its hex number, as menuName does for menus.
std::string IpoDumper::screenName(std::uint16_t id) const
{
    const auto it = m_program->screens.find(id);
    return it != m_program->screens.end() ? it->second.header.name : prefixedHex(id, 2);
}

std::string IpoDumper::menuName(std::uint16_t id) const
{
    const auto it = m_program->menus.find(id);
    return it != m_program->menus.end() ? it->second.header.name : prefixedHex(id, 2);
}

// The fallback still reads as an identifier: an unknown id 0x1F is called as func_1F.
std::string IpoDumper::functionName(std::uint16_t id) const
{
    const auto it = m_program->functions.find(id);
    return it != m_program->functions.end() ? it->second.header.name : hexName("func_", id);
}

// Built from the index alone, so the declaration and every use of a global agree without a table.
std::string IpoDumper::globalName(std::uint16_t index)
{
    return hexName("g_", index);
}

std::string IpoDumper::localName(std::uint16_t slot)
{
    return hexName("l_", slot);
}

// Position i names local slot i, since localText looks a slot up in this list. A count of zero
// gives an empty list.
std::vector<std::string> IpoDumper::parameterNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(hexName("p_", static_cast<std::uint16_t>(i)));
    return names;
}

// Maps a function id to the largest argument count seen at its call sites. A function without such
// a call site has no entry, which sourceFunctions takes as no parameters.
std::map<std::uint16_t, int> IpoDumper::inferParameterCounts() const
{
    std::map<std::uint16_t, int> counts;
    // Counts the values each FRAME's call receives the way the expression stack does: a push
    // adds one, a two-operand operation merges two into one.
    const auto scan = [&counts](const std::optional<FunctionBlock>& block) {
        if (!block)
            return;
        const std::vector<Instruction>& code = block->instructions;
        for (std::size_t f = 0; f < code.size(); ++f) {
            if (code[f].kind != Opcode::Frame)
                continue;
            // FRAME, push, push, a two-operand operation, push and a local call count 1, 2, 1, 2:
            // the function called has two parameters.
            int count = 0;
            for (std::size_t k = f + 1; k < code.size(); ++k) {
                const Instruction& ins = code[k];
                if (dumper::isPush(ins.kind)) {
                    ++count;
                    continue;
                }
                if (ins.kind == Opcode::Alu) {
                    // The count never drops below one here, even where an operation finds fewer
                    // than two values.
                    if (!dumper::isUnaryAlu(ins.sub) && count > 1)
                        --count;
                    continue;
                }
                if (ins.kind == Opcode::Call && ins.sub == CallSub::Local) {
                    int& known = counts[ins.operand];
                    // Call sites may disagree; with counts of 1 and 3 the function gets three
                    // parameters.
                    known = std::max(known, count);
                }
                // Anything else, a second FRAME included, ends the walk without a count.
                break;
            }
        }
    };

    const IpoProgram& p = *m_program;
    // The lambda takes an optional, so this call copies the function block into a temporary one.
    for (const auto& [id, function] : p.functions)
        scan(function);
    for (const auto& [id, screen] : p.screens) {
        // The screen's own body is not scanned, just as sourceScreens does not print it.
        scan(screen.screenFunction);
        for (const MenuBlock& line : screen.lines) {
            scan(line.body);
            for (const ItemBlock& control : line.items)
                scan(control.body);
        }
    }
    for (const auto* blocks : { &p.menus, &p.stateMachines }) {
        for (const auto& [id, block] : *blocks) {
            scan(block.body);
            for (const ItemBlock& item : block.items)
                scan(item.body);
        }
    }
    return counts;
}

// Returns the line map for the text written. The layout goes through a private stream over the
// caller's buffer, so the caller's locale and format flags do not affect it.
std::vector<LineMapEntry> IpoDumper::reconstructSource(std::ostream& out) const
{
    if (!out.rdbuf()) {
        out.setstate(std::ios::badbit);
        return {};
    }
    // Counts lines for the map, so all text must pass through this buffer; writing to out directly
    // would shift the line numbers that follow.
    LineCountingBuf buffer(out.rdbuf());
    std::ostream text(&buffer);
    text.imbue(std::locale::classic());
    // A failed write throws here if the caller asked for that on its own stream; the guard then
    // still clears the sink.
    text.exceptions(out.exceptions());
    LineSink sink{ buffer, {} };
    // Declared after the sink and so destroyed before it: m_lineSink never points at a dead
    // object.
    const SinkGuard guard(m_lineSink, sink);
    writeSource(text);
    text.flush();
    // The private stream has its own error state, which has to be carried over. The flush comes
    // first so that a late failure is seen too.
    if (!text)
        out.setstate(std::ios::badbit);
    return std::move(sink.map);
}

// Needs no sink: without one, emitLine writes the same text and records nothing.
void IpoDumper::writeSource(std::ostream& out) const
{
    const IpoProgram& p = *m_program;
    std::string text = "// Decompiled INPA source (reconstructed)\n// Version: ";
    dumper::appendVersion(text, p.major, p.minor);
    text += "\n\n";
    dumper::appendGlobalDeclarations(
        text, p.globals.types, "// Global variables",
        [](std::size_t i) { return globalName(static_cast<std::uint16_t>(i)); });
    writeText(out, text);
    sourceFunctions(out);
    sourceScreens(out);
    sourceMenuBlocks(out, p.menus, false);
    sourceMenuBlocks(out, p.stateMachines, true);
}

void IpoDumper::sourceFunctions(std::ostream& out) const
{
    // Done once before the loop, since a call to any function may stand in any block.
    const std::map<std::uint16_t, int> counts = inferParameterCounts();
    for (const auto& [id, function] : m_program->functions) {
        const auto known = counts.find(id);
        const std::vector<std::string> parameters
            = parameterNames(known != counts.end() ? known->second : 0);
        std::string header = function.header.name + '(';
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (i > 0)
                header += ", ";
            header += parameters[i];
        }
        header += ')';
        // One past the last instruction; the closing brace is mapped to this empty range.
        const std::size_t n = function.instructions.size();
        emitLine(out, "", header, function.header, 0, 0, LineMapEntry::kBlockStart);
        writeText(out, "{\n");
        // With this list, reads of the first slots appear as p_00, p_01 and so on; screens, menus
        // and state machines pass null and show l_ names.
        sourceInstructions(out, function, "    ", &parameters);
        emitLine(out, "", "}", function.header, n, n, LineMapEntry::kBlockEnd);
        writeText(out, "\n");
    }
}

void IpoDumper::sourceScreens(std::ostream& out) const
{
    for (const auto& [id, screen] : m_program->screens) {
        emitLine(out, "", "SCREEN " + screen.header.name + "()", screen.header, 0, 0,
                 LineMapEntry::kBlockStart);
        writeText(out, "{\n");
        // The screen's own code only allocates its locals; the source shows its SCREENFUNC.
        if (screen.screenFunction && !screen.screenFunction->instructions.empty())
            sourceInstructions(out, *screen.screenFunction, "    ", nullptr);
        for (const MenuBlock& line : screen.lines) {
            writeText(out, "\n");
            emitLine(out, "    ",
                     "LINE(\"" + line.header.arg1 + "\", \"" + line.header.arg2 + "\")",
                     line.header, 0, 0, LineMapEntry::kBlockStart);
            writeText(out, "    {\n");
            if (line.body)
                sourceInstructions(out, *line.body, "        ", nullptr);
            // Controls get no braces of their own: their statements follow those of the line, but
            // are mapped to the control's header.
            for (const ItemBlock& control : line.items) {
                if (control.body)
                    sourceInstructions(out, *control.body, "        ", nullptr);
            }
            // Without a body there is no instruction count to map the brace to, so it is written
            // as plain text.
            if (line.body) {
                const std::size_t n = line.body->instructions.size();
                emitLine(out, "    ", "}", line.header, n, n, LineMapEntry::kBlockEnd);
            } else {
                writeText(out, "    }\n");
            }
        }
        if (screen.screenFunction) {
            const std::size_t n = screen.screenFunction->instructions.size();
            // The closing brace belongs to the SCREENFUNC block, whose code is shown, while the
            // opening line is mapped to the screen's own header.
            emitLine(out, "", "}", screen.screenFunction->header, n, n, LineMapEntry::kBlockEnd);
        } else {
            writeText(out, "}\n");
        }
        writeText(out, "\n");
    }
}

void IpoDumper::sourceMenuBlocks(std::ostream& out,
                                 const std::map<std::uint16_t, MenuBlock>& blocks,
                                 bool stateMachines) const
{
    for (const auto& [id, block] : blocks) {
        emitLine(out, "", (stateMachines ? "STATEMACHINE " : "MENU ") + block.header.name + "()",
                 block.header, 0, 0, LineMapEntry::kBlockStart);
        writeText(out, "{\n");
        if (block.body && !block.body->instructions.empty()) {
            writeText(out, "    INIT\n    {\n");
            sourceInstructions(out, *block.body, "        ", nullptr);
            const std::size_t n = block.body->instructions.size();
            // The block's end is recorded at the brace of INIT, as the block's own instructions
            // stop there; the outer brace is plain text.
            emitLine(out, "    ", "}", block.header, n, n, LineMapEntry::kBlockEnd);
        }
        for (const ItemBlock& item : block.items) {
            writeText(out, "\n");
            const std::string header = stateMachines
                ? "STATE \"" + item.header.name + '"'
                : "ITEM(" + decimal(item.header.key) + ", \"" + item.header.arg1 + "\")";
            emitLine(out, "    ", header, item.header, 0, 0, LineMapEntry::kBlockStart);
            writeText(out, "    {\n");
            if (item.body) {
                sourceInstructions(out, *item.body, "        ", nullptr);
                const std::size_t n = item.body->instructions.size();
                emitLine(out, "    ", "}", item.header, n, n, LineMapEntry::kBlockEnd);
            } else {
                writeText(out, "    }\n");
            }
        }
        writeText(out, "}\n\n");
    }
}

// Statements cover the instructions from first up to but not including end. Block starts and ends
// point at the block header in the file instead of at an instruction.
void IpoDumper::emitLine(std::ostream& out, std::string_view indent, std::string_view text,
                         const IpoBlockHeader& header, std::size_t first, std::size_t end,
                         std::uint32_t kind) const
{
    // Instructions are four bytes each in the file.
    const std::uint64_t offset = kind == LineMapEntry::kStatement
        ? header.payloadOffset + 4 * static_cast<std::uint64_t>(first)
        : header.headerOffset;
    if (m_lineSink) {
        // Must happen before the line is written: the buffer has counted the finished lines, so
        // plus one is the number of this one.
        m_lineSink->map.push_back(
            { m_lineSink->buffer.lines + 1, kind, static_cast<std::uint32_t>(header.ordinal),
              static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(end), offset });
    }
    std::string line;
    line.reserve(indent.size() + text.size() + kTagColumn);
    line += indent;
    line += text;
    // Block ends are left untagged but keep their map entry.
    if (m_options.sourceTags && kind != LineMapEntry::kBlockEnd) {
        const std::size_t width = line.size();
        // A width of 20 gets 52 blanks and puts the tag in column 73. A width of 70 gets the
        // minimum of two and lands there as well; a width of 80 pushes the tag to column 83.
        line.append(width + kTagMinGap < kTagColumn - 1 ? kTagColumn - 1 - width : kTagMinGap, ' ');
        line += "// #";
        appendDecimal(line, header.ordinal);
        if (kind == LineMapEntry::kStatement) {
            line += ':';
            appendDecimal(line, first);
            // The range is shown with its last instruction included: first 3 and end 6 give :3-5,
            // a single instruction gives :3.
            if (first + 1 < end) {
                line += '-';
                appendDecimal(line, end - 1);
            }
        }
        line += " @";
        appendHex(line, offset, 1, true);
    }
    line += '\n';
    writeText(out, line);
}

} // namespace Inpa
