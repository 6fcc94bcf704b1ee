// Statement reconstruction: the stack code of one block read back as assignments, calls, while
// loops, ifs, gotos and returns, with the fewest parentheses the operators need. Every statement
// line is mapped to the instructions it stands for.

#include "inpaengine/src/tools/ipo_dumper.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

namespace Inpa {

using dumper::isPush;
using dumper::isUnaryAlu;

namespace {

constexpr char kNestedIndent[] = "    ";
constexpr char kFlatIndent[] = "    ";

std::string labelName(std::size_t index)
{
    std::string text = "L_";
    dumper::appendHex(text, index, 4, true);
    return text;
}

void writePlain(std::ostream& out, std::string_view indent, std::string_view text)
{
    std::string line;
    line.reserve(indent.size() + text.size() + 1);
    line += indent;
    line += text;
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// An int as a literal the snippet compiler reads back to the same value wherever it stands: a
// decimal int literal holds at most 32767, so larger values become a sum and -32768 a
// difference.
std::string intLiteral(std::int32_t value)
{
    if (value < -32767)
        return intLiteral(value + 1) + " - 1";
    std::string text;
    for (; value > 32767; value -= 32767)
        text += "32767 + ";
    return text + dumper::decimal(value);
}

// Labels stand two blanks left of the statements they name.
void writeLabel(std::ostream& out, std::size_t index, std::string_view indent)
{
    writePlain(out, indent.size() < 3 ? std::string_view() : indent.substr(0, indent.size() - 2),
               labelName(index) + ':');
}

// The kinds at which looking for a statement's conditional jump gives up (the JMPNZ itself
// ends it too, found).
bool endsConditionScan(std::uint8_t kind)
{
    switch (kind) {
    case Opcode::JmpNz:
    case Opcode::PushR:
    case Opcode::Jmp:
    case Opcode::Call:
    case Opcode::CallE:
    case Opcode::Ret:
    case Opcode::Frame:
        return true;
    default:
        return false;
    }
}

// The first JMPNZ in a range whose target lies beyond a bound, in logarithmic time: a tree of
// the largest JMPNZ target under every node. Finding the loops stays fast however many back
// jumps a block holds.
class ForwardExitFinder
{
public:
    explicit ForwardExitFinder(const std::vector<Instruction>& code)
    {
        while (m_leaves < code.size())
            m_leaves *= 2;
        m_top.assign(2 * m_leaves, -1);
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (code[i].kind == Opcode::JmpNz)
                m_top[m_leaves + i] = code[i].operand;
        }
        for (std::size_t node = m_leaves - 1; node > 0; --node)
            m_top[node] = std::max(m_top[2 * node], m_top[2 * node + 1]);
    }

    // Within [low, high]; -1 when there is none.
    long firstBeyond(std::size_t low, std::size_t high, long bound) const
    {
        return find(1, 0, m_leaves - 1, low, high, bound);
    }

private:
    long find(std::size_t node, std::size_t nodeLow, std::size_t nodeHigh, std::size_t low,
              std::size_t high, long bound) const
    {
        if (nodeHigh < low || nodeLow > high || m_top[node] <= bound)
            return -1;
        if (nodeLow == nodeHigh)
            return static_cast<long>(nodeLow);
        const std::size_t middle = nodeLow + (nodeHigh - nodeLow) / 2;
        const long left = find(2 * node, nodeLow, middle, low, high, bound);
        return left >= 0 ? left : find(2 * node + 1, middle + 1, nodeHigh, low, high, bound);
    }

    std::size_t m_leaves = 1;
    std::vector<long> m_top;
};

} // namespace

struct IpoDumper::StatementScan
{
    StatementScan(std::ostream& stream, const FunctionBlock& codeBlock,
                  const std::vector<std::string>* names)
        : out(stream)
        , block(codeBlock)
        , code(codeBlock.instructions)
        , n(codeBlock.instructions.size())
        , parameters(names)
    {
    }

    void analyse();

    std::ostream& out;
    const FunctionBlock& block;
    const std::vector<Instruction>& code;
    const std::size_t n;
    const std::vector<std::string>* parameters;

    std::map<std::uint16_t, std::uint16_t> conditionalJumps;
    std::map<std::uint16_t, std::uint16_t> jumps;
    std::map<std::uint16_t, LoopShape> loops;
    std::map<std::uint16_t, IfElseShape> ifElses;
    std::set<std::uint16_t> usedConditionalJumps;
    std::set<std::uint16_t> usedJumps;
    // Per label, the jumps that may be written as gotos to it. A forward if's closing brace
    // stands for its jump, so writing the if takes that jump off; a label nothing uses any
    // more gets no line (the snippet compiler knows no labels).
    std::map<std::uint16_t, int> labels;
    // Targets of the gotos that flattened code wrote; each gets its label line where a
    // statement starts there.
    std::set<std::uint16_t> flatLabels;
    // Per index, the first instruction from there on that ends a condition's scan, or n: the
    // scan then costs nothing per statement however long the code before a stop is.
    std::vector<std::uint32_t> scanStop;
    int depth = 0;
};

void IpoDumper::StatementScan::analyse()
{
    for (std::size_t i = 0; i < n; ++i) {
        if (code[i].kind == Opcode::JmpNz)
            conditionalJumps.emplace(static_cast<std::uint16_t>(i), code[i].operand);
        else if (code[i].kind == Opcode::Jmp)
            jumps.emplace(static_cast<std::uint16_t>(i), code[i].operand);
    }

    // A back jump makes a loop with the first JMPNZ between its target and itself that leaves
    // beyond it; of several back jumps to one head the last one counts.
    if (!jumps.empty()) {
        const ForwardExitFinder finder(code);
        for (const auto& [j, t] : jumps) {
            if (t > j)
                continue;
            const long cond = finder.firstBeyond(t, j, j);
            if (cond < 0)
                continue;
            const auto c = static_cast<std::uint16_t>(cond);
            loops.insert_or_assign(t,
                                   LoopShape{ t, c, static_cast<std::uint16_t>(c + 1), j,
                                              static_cast<std::uint16_t>(j + 1) });
        }
    }
    std::set<std::uint16_t> backJumps;
    for (const auto& [head, loop] : loops) {
        usedConditionalJumps.insert(loop.cond);
        backJumps.insert(loop.backJump);
    }
    usedJumps = backJumps;

    for (const auto& [c, e] : conditionalJumps) {
        if (usedConditionalJumps.count(c))
            continue;
        // The else part must follow its if: a JMPNZ back to just behind a forward JMP would
        // otherwise write that code a second time, ahead of where it stands.
        if (e <= c || e > n)
            continue;
        const Instruction& skip = code[e - 1];
        if (skip.kind != Opcode::Jmp || skip.operand < e || backJumps.count(e - 1))
            continue;
        ifElses.emplace(c, IfElseShape{ c, e, skip.operand });
    }
    for (const auto& [c, shape] : ifElses) {
        usedConditionalJumps.insert(c);
        usedJumps.insert(static_cast<std::uint16_t>(shape.elseStart - 1));
    }

    for (const auto& [j, t] : jumps) {
        if (!usedJumps.count(j))
            ++labels[t];
    }
    for (const auto& [c, t] : conditionalJumps) {
        if (!usedConditionalJumps.count(c))
            ++labels[t];
    }

    scanStop.assign(n + 1, static_cast<std::uint32_t>(n));
    for (std::size_t i = n; i-- > 0;)
        scanStop[i]
            = endsConditionScan(code[i].kind) ? static_cast<std::uint32_t>(i) : scanStop[i + 1];
}

void IpoDumper::sourceInstructions(std::ostream& out, const FunctionBlock& block,
                                   std::string_view indent,
                                   const std::vector<std::string>* parameters) const
{
    StatementScan scan(out, block, parameters);
    scan.analyse();
    emitRange(scan, 0, scan.n, std::string(indent));
}

void IpoDumper::emitRange(StatementScan& scan, std::size_t begin, std::size_t end,
                          const std::string& indent) const
{
    end = std::min(end, scan.n);
    std::size_t a = begin;
    while (a < end)
        a = emitStatementAt(scan, a, end, indent);
}

void IpoDumper::emitNested(StatementScan& scan, std::size_t begin, std::size_t end,
                           const std::string& indent) const
{
    ++scan.depth;
    // The flat form past the nesting cap keeps one small indent: at the cap's depth every one
    // of its lines would otherwise carry hundreds of blanks.
    emitRange(scan, begin, end,
              scan.depth >= kMaxNesting ? std::string(kFlatIndent) : indent + kNestedIndent);
    --scan.depth;
}

std::size_t IpoDumper::emitStatementAt(StatementScan& scan, std::size_t a, std::size_t end,
                                       const std::string& indent) const
{
    const bool flat = scan.depth >= kMaxNesting;
    const auto at = static_cast<std::uint16_t>(a);
    const auto loop = scan.loops.find(at);
    // A flattened loop's back jump becomes a goto to its head.
    const auto label = scan.labels.find(at);
    if ((label != scan.labels.end() && label->second > 0) || scan.flatLabels.count(at)
        || (flat && loop != scan.loops.end()))
        writeLabel(scan.out, a, indent);
    if (!flat && loop != scan.loops.end() && loop->second.backJump < end)
        return emitLoop(scan, loop->second, indent);

    const Instruction& ins = scan.code[a];
    if (isPush(ins.kind)) {
        const std::size_t c = scan.scanStop[a];
        if (c < end && scan.code[c].kind == Opcode::JmpNz)
            return emitCondition(scan, a, c, end, indent);
        return emitAssignment(scan, a, end, indent);
    }
    switch (ins.kind) {
    case Opcode::Frame:
        return emitCall(scan, a, end, indent);
    case Opcode::Jmp:
    case Opcode::JmpNz:
        return emitJump(scan, a, indent);
    case Opcode::Nop:
    case Opcode::Move:
    case Opcode::PushR:
    case Opcode::PushRefStore:
    case Opcode::Alloc:
    case Opcode::Alu:
        return a + 1;
    case Opcode::Ret:
        emitStatement(scan, indent, "return;", a, a + 1);
        return a + 1;
    case Opcode::LogTable:
        emitStatement(scan, indent, "// logtable(" + dumper::decimal(ins.operand) + ')', a, a + 1);
        return a + 1;
    default:
        emitStatement(scan, indent, "// " + pseudoInstruction(ins), a, a + 1);
        return a + 1;
    }
}

std::size_t IpoDumper::emitLoop(StatementScan& scan, const LoopShape& loop,
                                const std::string& indent) const
{
    const std::string cond = conditionText(scan.code, loop.head, loop.cond, scan.parameters);
    emitStatement(scan, indent, "while (" + cond + ')', loop.head, loop.cond + 1u);
    writePlain(scan.out, indent, "{");
    emitNested(scan, loop.bodyStart, loop.backJump, indent);
    writeClosing(scan, loop.backJump, indent);
    return loop.exit;
}

std::size_t IpoDumper::emitCondition(StatementScan& scan, std::size_t a, std::size_t c,
                                     std::size_t end, const std::string& indent) const
{
    const std::size_t target = scan.code[c].operand;
    const std::size_t first = expressionStart(scan.code, a, c);
    if (scan.depth < kMaxNesting) {
        const auto ifElse = scan.ifElses.find(static_cast<std::uint16_t>(c));
        if (ifElse != scan.ifElses.end() && ifElse->second.join <= end) {
            const IfElseShape& shape = ifElse->second;
            const std::string cond = conditionText(scan.code, a, c, scan.parameters);
            emitStatement(scan, indent, "if (" + cond + ')', first, c + 1);
            writePlain(scan.out, indent, "{");
            emitNested(scan, c + 1, shape.elseStart - 1u, indent);
            writeClosing(scan, shape.elseStart - 1u, indent);
            writePlain(scan.out, indent, "else");
            writePlain(scan.out, indent, "{");
            emitNested(scan, shape.elseStart, shape.join, indent);
            writePlain(scan.out, indent, "}");
            return shape.join;
        }
        if (target > c && target <= end) {
            --scan.labels[static_cast<std::uint16_t>(target)];
            const std::string cond = conditionText(scan.code, a, c, scan.parameters);
            emitStatement(scan, indent, "if (" + cond + ')', first, c + 1);
            writePlain(scan.out, indent, "{");
            emitNested(scan, c + 1, target, indent);
            writePlain(scan.out, indent, "}");
            return target;
        }
    } else if (target > c) {
        scan.flatLabels.insert(static_cast<std::uint16_t>(target));
    }
    // Locals are always named l_%02X here, parameters or not.
    const std::string cond = conditionText(scan.code, a, c, nullptr);
    emitStatement(scan, indent, "if (!(" + cond + ")) goto " + labelName(target) + ';', first,
                  c + 1);
    return c + 1;
}

std::size_t IpoDumper::emitCall(StatementScan& scan, std::size_t a, std::size_t end,
                                const std::string& indent) const
{
    std::vector<SourceExpression> stack;
    for (std::size_t o = a + 1; o < end; ++o) {
        const Instruction& ins = scan.code[o];
        if (isPush(ins.kind)) {
            stack.push_back(SourceExpression::operand(operandText(ins, scan.parameters)));
        } else if (ins.kind == Opcode::Alu) {
            SourceExpression::apply(stack, ins.sub);
        } else if (ins.kind == Opcode::Call || ins.kind == Opcode::CallE) {
            std::string text = callName(ins) + '(';
            for (std::size_t i = 0; i < stack.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += stack[i].text();
            }
            text += ");";
            emitStatement(scan, indent, text, a, o + 1);
            return o + 1;
        } else {
            break;
        }
    }
    // No call: the pushes after the FRAME are read as statements of their own.
    return a + 1;
}

std::size_t IpoDumper::emitAssignment(StatementScan& scan, std::size_t a, std::size_t end,
                                      const std::string& indent) const
{
    const std::vector<Instruction>& code = scan.code;
    const Instruction& ins = code[a];
    if ((ins.kind == Opcode::Load || ins.kind == Opcode::PushImm) && a + 2 < end
        && code[a + 1].kind == Opcode::PushR && code[a + 2].kind == Opcode::Move) {
        emitStatement(scan, indent,
                      storeTargetName(code[a + 1]) + " = " + operandText(ins, scan.parameters)
                          + ';',
                      a, a + 3);
        return a + 3;
    }

    std::vector<SourceExpression> values;
    std::vector<std::size_t> starts;
    std::size_t j = a;
    for (; j < end; ++j) {
        const Instruction& step = code[j];
        if (isPush(step.kind)) {
            values.push_back(SourceExpression::operand(operandText(step, scan.parameters)));
            starts.push_back(j);
        } else if (step.kind == Opcode::Alu) {
            if (!isUnaryAlu(step.sub) && starts.size() >= 2)
                starts.pop_back();
            SourceExpression::apply(values, step.sub);
        } else if (step.kind == Opcode::Move) {
            continue;
        } else if (step.kind == Opcode::PushR || step.kind == Opcode::PushRefStore) {
            std::string target;
            if (step.kind == Opcode::PushR)
                target = storeTargetName(step);
            else if (step.sub == Scope::Global)
                target = globalName(step.operand);
            else if (step.sub == Scope::Local)
                target = localText(step.operand, scan.parameters);
            else
                target = cFormat("ref_%02x_%02x", step.sub, step.operand);
            std::size_t statementEnd = j + 1;
            if (statementEnd < end && code[statementEnd].kind == Opcode::Move)
                ++statementEnd;
            // Values below the top were pushed for nothing the store uses.
            emitStatement(scan, indent, target + " = " + values.back().text() + ';', starts.back(),
                          statementEnd);
            return statementEnd;
        } else {
            break;
        }
    }
    // Nothing stored: what was pushed is dropped, and the instruction that ended the walk
    // starts the next statement.
    return j;
}

std::size_t IpoDumper::emitJump(StatementScan& scan, std::size_t a, const std::string& indent) const
{
    const Instruction& ins = scan.code[a];
    const bool flat = scan.depth >= kMaxNesting;
    if (ins.kind == Opcode::Jmp && !flat && scan.usedJumps.count(static_cast<std::uint16_t>(a)))
        return a + 1;
    if (flat && ins.operand > a)
        scan.flatLabels.insert(ins.operand);
    const std::string label = labelName(ins.operand);
    if (ins.kind == Opcode::Jmp)
        emitStatement(scan, indent, "goto " + label + ';', a, a + 1);
    else
        emitStatement(scan, indent, "if (...) goto " + label + ';', a, a + 1);
    return a + 1;
}

void IpoDumper::writeClosing(StatementScan& scan, std::size_t jump, const std::string& indent) const
{
    // Flattened code inside may jump to the closing jump itself.
    if (scan.flatLabels.count(static_cast<std::uint16_t>(jump)))
        writeLabel(scan.out, jump, indent);
    emitStatement(scan, indent, "}", jump, jump + 1);
}

void IpoDumper::emitStatement(StatementScan& scan, std::string_view indent, std::string_view text,
                              std::size_t first, std::size_t end) const
{
    emitLine(scan.out, indent, text, scan.block.header, first, end, LineMapEntry::kStatement);
}

std::string IpoDumper::localText(std::uint16_t slot,
                                 const std::vector<std::string>* parameters) const
{
    if (parameters && slot < parameters->size())
        return (*parameters)[slot];
    return localName(slot);
}

std::string IpoDumper::operandText(const Instruction& ins,
                                   const std::vector<std::string>* parameters) const
{
    const std::uint16_t operand = ins.operand;
    switch (ins.kind) {
    case Opcode::Load:
    case Opcode::PushRef:
        switch (ins.sub) {
        case Scope::Global:
            return globalName(operand);
        case Scope::Local:
            return localText(operand, parameters);
        case Scope::Screen:
            return screenName(operand);
        case Scope::Menu:
            return menuName(operand);
        case Scope::Const:
            if (ins.kind == Opcode::Load)
                return constantLiteral(operand);
            break;
        default:
            break;
        }
        // A reference to a constant or to a state names no variable either.
        return cFormat(ins.kind == Opcode::Load ? "scope_%02x[%d]" : "ref_%02x[%d]", ins.sub,
                       operand);
    case Opcode::LoadInOutRef:
        return localText(operand, parameters);
    case Opcode::PushImm:
        if (ins.sub == TypeSub::Bool)
            return operand != 0 ? "TRUE" : "FALSE";
        return intLiteral(StackEntry::immediate(ins.sub, operand).toInt());
    default:
        return "?";
    }
}

std::string IpoDumper::storeTargetName(const Instruction& ins)
{
    // A store never names a parameter: it writes the local slot.
    if (ins.sub == Scope::Global)
        return globalName(ins.operand);
    if (ins.sub == Scope::Local)
        return localName(ins.operand);
    return cFormat("var_%02x_%02x", ins.sub, ins.operand);
}

std::string IpoDumper::callName(const Instruction& ins) const
{
    if (ins.kind == Opcode::Call) {
        if (ins.sub == CallSub::System) {
            const char* name = builtinName(static_cast<std::uint8_t>(ins.operand & 0xFF));
            return name ? name : "sys_unknown";
        }
        return functionName(ins.operand);
    }
    if (ins.kind != Opcode::CallE)
        return "unknown_call";
    const std::vector<StackEntry>& constants = m_program->constants.entries;
    if (ins.operand >= constants.size() || constants[ins.operand].valueType != ValueType::String)
        return "dll_call";
    // The descriptor "library::function:signature" names the function.
    std::string text = constants[ins.operand].toString();
    const std::size_t scope = text.find("::");
    if (text.size() > 1 && scope != std::string::npos) {
        const std::size_t start = scope + 2;
        const std::size_t stop = text.find(':', start);
        text = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    }
    return text;
}

std::string IpoDumper::conditionText(const std::vector<Instruction>& code, std::size_t begin,
                                     std::size_t end,
                                     const std::vector<std::string>* parameters) const
{
    std::vector<SourceExpression> stack;
    end = std::min(end, code.size());
    for (std::size_t i = begin; i < end; ++i) {
        if (isPush(code[i].kind))
            stack.push_back(SourceExpression::operand(operandText(code[i], parameters)));
        else if (code[i].kind == Opcode::Alu)
            SourceExpression::apply(stack, code[i].sub);
    }
    return stack.empty() ? "..." : stack.back().takeText();
}

std::size_t IpoDumper::expressionStart(const std::vector<Instruction>& code, std::size_t begin,
                                       std::size_t end)
{
    std::vector<std::size_t> starts;
    end = std::min(end, code.size());
    for (std::size_t i = begin; i < end; ++i) {
        if (isPush(code[i].kind))
            starts.push_back(i);
        else if (code[i].kind == Opcode::Alu && !isUnaryAlu(code[i].sub) && starts.size() >= 2)
            starts.pop_back();
    }
    return starts.empty() ? begin : starts.back();
}

void IpoDumper::applyOperator(std::vector<std::string>& stack, std::uint8_t sub)
{
    std::vector<SourceExpression> expressions;
    expressions.reserve(stack.size());
    for (std::string& text : stack)
        expressions.push_back(SourceExpression::operand(std::move(text)));
    SourceExpression::apply(expressions, sub);
    stack.clear();
    for (SourceExpression& e : expressions)
        stack.push_back(e.takeText());
}

std::string IpoDumper::binaryText(const std::string& left, const std::string& right,
                                  const std::string& name)
{
    return SourceExpression::binary(SourceExpression::operand(left),
                                    SourceExpression::operand(right), name)
        .takeText();
}

std::string IpoDumper::unaryText(const std::string& operand, const std::string& name)
{
    return SourceExpression::unary(SourceExpression::operand(operand), name).takeText();
}

} // namespace Inpa
