/*
 * Turns parsed statements into the 32-bit words of one block's stack code. loadNames and bindNames
 * have to run first: they replace variable names by indices, and a name still unbound when code is
 * emitted counts as an error unless it stands for a screen, menu or state machine. The emit
 * methods then walk the tree, operands before their operator, and append to one shared word list,
 * while literals are added to the constants through the patcher. Types flow both ways: the caller
 * passes down the type it expects, 0 for unknown, and gets back the type it received. Failures are
 * thrown with the position of the node at fault.
 */
#include "inpaengine/src/tools/snippet_block_compiler.h"

#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"

#include <QString>

#include <utility>

using namespace Inpa;

namespace {

// The most words one block can hold.
constexpr std::size_t kMaxWords = 65535;

[[noreturn]] void failAt(const SnippetExpr& node, const std::string& message)
{
    throw IpoCompileError(message, node.line, node.column);
}

[[noreturn]] void failAt(const SnippetStmt& statement, const std::string& message)
{
    throw IpoCompileError(message, statement.line, statement.column);
}

bool isComparison(const std::string& op)
{
    return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

bool isLogical(const std::string& op)
{
    return op == "&&" || op == "||";
}

// The type a hexadecimal literal's width gives: 0x01 byte, 0x0001 int, 0x00000001 long.
std::uint8_t hexWidthType(const SnippetExpr& literal)
{
    // 0 means that the literal does not tell its type, as with decimals and with odd widths such
    // as 0x1. The lengths below include the 0x, so 0x01 counts as 4.
    if (!literal.isHex)
        return 0;
    switch (literal.text.size()) {
    case 4:
        return ValueType::Byte;
    case 6:
        return ValueType::Int;
    case 10:
        return ValueType::Long;
    default:
        return 0;
    }
}

// The block type in which a handle's name is looked up, and the scope its reference is pushed
// with.
struct HandleTarget
{
    std::uint8_t blockType;
    std::uint8_t scope;
};

// By handle kind 1 to 3.
const HandleTarget* handleTarget(int kind)
{
    // The rows must stay in the order of the CallParam kinds, because the kind less one is the
    // index.
    static const HandleTarget kTargets[] = {
        { BlockType::Screen, Scope::Screen },
        { BlockType::Menu, Scope::Menu },
        { BlockType::StateMachine, Scope::StateMachine },
    };
    return kind >= CallParam::Screen && kind <= CallParam::StateMachine ? &kTargets[kind - 1]
                                                                        : nullptr;
}

} // namespace

// Types must match exactly, as nothing is converted here. A 0 on either side means unknown and
// passes, so a caller that needs a firm type has to rule out 0 itself.
void checkTypes(std::uint8_t expected, std::uint8_t actual, const SnippetExpr& node)
{
    if (expected != 0 && actual != 0 && expected != actual)
        failAt(node,
               "type mismatch: " + typeName(actual) + " where " + typeName(expected)
                   + " is expected");
}

// Gives 0 for an unknown symbol, which emitBinary reports as an error, so a table entry must not
// have the code 0. The signs of unary expressions are handled in emitUnary instead.
std::uint8_t aluCode(const std::string& op)
{
    static const std::map<std::string, std::uint8_t> kOperators = {
        { "+", AluOp::Add },  { "-", AluOp::Sub }, { "*", AluOp::Mul },  { "/", AluOp::Div },
        { "<", AluOp::Lt },   { ">", AluOp::Gt },  { "<=", AluOp::Le },  { ">=", AluOp::Ge },
        { "==", AluOp::Eq },  { "!=", AluOp::Ne }, { "&&", AluOp::And }, { "||", AluOp::Or },
        { "&", AluOp::BAnd }, { "|", AluOp::BOr }, { "^", AluOp::BXor },
    };
    const auto found = kOperators.find(op);
    return found == kOperators.end() ? std::uint8_t(0) : found->second;
}

void BlockCompiler::loadNames(const SnippetNames& names)
{
    for (const auto& [name, index] : names.globals)
        m_names[name] = { true, index };
    // Locals come second and overwrite, so a local hides a global of the same name. They are
    // looked up under the index of the block that owns the frame.
    if (const auto frame = names.locals.find(m_frameBlockIndex); frame != names.locals.end()) {
        for (const auto& [name, slot] : frame->second)
            m_names[name] = { false, slot };
    }
}

void BlockCompiler::bindExpression(SnippetExpr& expression) const
{
    // A name that is not found stays as it is and raises no error yet, since it may be the name of
    // a screen or menu passed as a handle. The text is kept for later messages.
    if (expression.kind == SnippetExpr::NamedVariable) {
        if (const auto found = m_names.find(expression.text); found != m_names.end()) {
            expression.kind = SnippetExpr::IndexedVariable;
            expression.isGlobal = found->second.isGlobal;
            expression.index = found->second.index;
        }
        return;
    }
    if (expression.left)
        bindExpression(*expression.left);
    if (expression.right)
        bindExpression(*expression.right);
}

// Rewrites the tree in place, nested bodies included. Names are looked up in one flat table, so a
// nested body opens no scope of its own.
void BlockCompiler::bindNames(SnippetStmtList& statements)
{
    for (const std::unique_ptr<SnippetStmt>& statement : statements) {
        for (const std::unique_ptr<SnippetExpr>& argument : statement->arguments)
            bindExpression(*argument);
        if (statement->value)
            bindExpression(*statement->value);
        // "int x = 5" becomes the assignment "x = 5". This has to come before the assignment check
        // below, which then binds the new target like a written one. A declaration without a value
        // stays and emits no code.
        if (statement->kind == SnippetStmt::Declaration && statement->value) {
            auto target = std::make_unique<SnippetExpr>();
            target->kind = SnippetExpr::NamedVariable;
            target->text = statement->name;
            target->line = statement->line;
            target->column = statement->column;
            statement->target = std::move(target);
            statement->kind = SnippetStmt::Assignment;
        }
        if (statement->kind == SnippetStmt::Assignment && statement->target) {
            bindExpression(*statement->target);
            if (statement->target->kind != SnippetExpr::IndexedVariable)
                failAt(*statement->target, "unknown variable '" + statement->target->text + "'");
        }
        bindNames(statement->body);
        bindNames(statement->elseBody);
    }
}

// Packs the opcode into bits 0-7, sub into 8-15 and the operand into 16-31: opcode 0x12 with sub 3
// and operand 5 gives 0x00050312.
void BlockCompiler::emitWord(std::uint8_t opcode, std::uint8_t sub, std::uint16_t operand)
{
    if (m_code.size() >= kMaxWords)
        throw IpoCompileError("snippet too large", 0, 0);
    std::uint8_t stored = opcode;
    // Callers pass the same opcodes for both formats. One without a counterpart in the version 1
    // table is stored as given.
    if (m_isV1) {
        const int v1 = Version1::storedOpcode(opcode);
        stored = v1 < 0 ? opcode : static_cast<std::uint8_t>(v1);
    }
    m_code.push_back(stored | (std::uint32_t(sub) << 8) | (std::uint32_t(operand) << 16));
}

// The place in the block that the next word will take. Jump targets are counted this way, from the
// start of the block and not from the start of the new code.
std::uint16_t BlockCompiler::currentPosition() const
{
    return static_cast<std::uint16_t>(m_basePosition + m_code.size());
}

// Returns the index of the jump within the new code, for patchJump. A forward jump is emitted
// before its target is known, and one left unpatched would lead to the wrong place.
std::size_t BlockCompiler::emitJump(std::uint8_t opcode, std::uint16_t target)
{
    emitWord(opcode, 0, target);
    return m_code.size() - 1;
}

// Aims an earlier jump at the next word to be emitted and keeps its opcode and sub. With a base
// position of 10 and 7 words emitted so far, the jump gets target 17, though its own index counts
// from 0.
void BlockCompiler::patchJump(std::size_t word)
{
    m_code[word] = (m_code[word] & 0xFFFF) | (std::uint32_t(currentPosition()) << 16);
}

void BlockCompiler::emitStatements(const SnippetStmtList& statements)
{
    for (const std::unique_ptr<SnippetStmt>& statement : statements)
        emitStatement(*statement);
}

void BlockCompiler::emitStatement(const SnippetStmt& statement)
{
    switch (statement.kind) {
    case SnippetStmt::Call:
        emitCall(statement);
        break;
    case SnippetStmt::Assignment:
        emitAssignment(statement);
        break;
    case SnippetStmt::Return:
        emitWord(Opcode::Ret, 0, 0);
        break;
    // JmpNz serves as the jump taken when the condition does not hold. With a one-word condition
    // at 0, Move is at 1, JmpNz at 2 and a three-word body at 3-5. Without an else JmpNz leads to
    // 6; with one, 6 holds the Jmp over the else branch and JmpNz leads to 7.
    case SnippetStmt::If: {
        emitExpression(*statement.value, ValueType::Bool);
        emitWord(Opcode::Move, 0, 1);
        const std::size_t toElse = emitJump(Opcode::JmpNz);
        emitStatements(statement.body);
        if (statement.hasElse) {
            // Has to be emitted before toElse is patched, or a failed condition would land on this
            // jump and skip the else branch.
            const std::size_t toEnd = emitJump(Opcode::Jmp);
            patchJump(toElse);
            emitStatements(statement.elseBody);
            patchJump(toEnd);
        } else {
            patchJump(toElse);
        }
        break;
    }
    case SnippetStmt::While: {
        // Taken before the condition is emitted, so that each round evaluates it again.
        const std::uint16_t top = currentPosition();
        emitExpression(*statement.value, ValueType::Bool);
        emitWord(Opcode::Move, 0, 1);
        const std::size_t exit = emitJump(Opcode::JmpNz);
        emitStatements(statement.body);
        emitJump(Opcode::Jmp, top);
        // Patched after the backward jump, so leaving the loop goes past it.
        patchJump(exit);
        break;
    }
    case SnippetStmt::Block:
        emitStatements(statement.body);
        break;
    case SnippetStmt::Declaration:
        // Its global or ALLOC is made already; a value became an assignment when names bound.
        break;
    default:
        failAt(statement, "internal: unknown statement");
    }
}

// True for a local slot that holds a reference instead of a value. The test for globals is needed
// because global and local indices overlap: global 2 is not local slot 2.
bool BlockCompiler::isReferenceLocal(const SnippetExpr& variable) const
{
    return variable.kind == SnippetExpr::IndexedVariable && !variable.isGlobal
        && m_referenceSlots.contains(variable.index);
}

void BlockCompiler::emitAssignment(const SnippetStmt& statement)
{
    const SnippetExpr& target = *statement.target;
    // Must come before the type is read, since variableType answers 0 for a bad index and
    // checkTypes would let that pass.
    checkVariable(target);
    // The target's type is passed down, so the 5 in "b = 5" becomes a byte constant when b is a
    // byte. The value goes first, then the target, then the Move.
    emitExpression(*statement.value, variableType(target));
    if (target.isGlobal)
        emitWord(Opcode::PushR, Scope::Global, target.index);
    else if (isReferenceLocal(target))
        emitWord(Opcode::PushRefStore, Scope::Local, target.index);
    else
        emitWord(Opcode::PushR, Scope::Local, target.index);
    emitWord(Opcode::Move, 0, 1);
}

// Emits the code for one value and returns its type. An expected type of 0 accepts whatever the
// expression yields, but then a decimal literal has nothing to take its type from and fails.
std::uint8_t BlockCompiler::emitExpression(const SnippetExpr& expression, std::uint8_t expected)
{
    switch (expression.kind) {
    case SnippetExpr::IntegerLiteral:
        return emitIntegerLiteral(expression, expected);
    case SnippetExpr::RealLiteral:
    case SnippetExpr::StringLiteral:
    case SnippetExpr::BoolLiteral: {
        const std::uint8_t type = expression.kind == SnippetExpr::RealLiteral ? ValueType::Real
            : expression.kind == SnippetExpr::StringLiteral                   ? ValueType::String
                                                                              : ValueType::Bool;
        checkTypes(expected, type, expression);
        emitWord(Opcode::Load, Scope::Const, literalConstant(expression, type));
        return type;
    }
    case SnippetExpr::IndexedVariable: {
        checkVariable(expression);
        const std::uint8_t type = variableType(expression);
        checkTypes(expected, type, expression);
        // A local that holds a reference is read through it with LoadInOutRef; a plain Load would
        // give the reference itself, which is what emitCall uses to pass it on.
        if (expression.isGlobal)
            emitWord(Opcode::Load, Scope::Global, expression.index);
        else if (isReferenceLocal(expression))
            emitWord(Opcode::LoadInOutRef, Scope::Local, expression.index);
        else
            emitWord(Opcode::Load, Scope::Local, expression.index);
        return type;
    }
    case SnippetExpr::NamedVariable:
        failAt(expression,
               "unknown identifier '" + expression.text
                   + "' (not a variable, and names of screens / menus only work as handle "
                     "arguments)");
    case SnippetExpr::Unary:
        return emitUnary(expression, expected);
    case SnippetExpr::Binary:
        return emitBinary(expression, expected);
    default:
        failAt(expression, "internal: unknown expression");
    }
}

std::uint8_t BlockCompiler::emitIntegerLiteral(const SnippetExpr& literal, std::uint8_t expected)
{
    // The expected type wins over the written width: 0x01 where a long is expected becomes a long.
    // The width counts when nothing is expected, and a decimal then fails.
    std::uint8_t type = expected;
    if (type == 0) {
        type = hexWidthType(literal);
        if (type == 0) {
            failAt(literal,
                   "cannot tell the type of literal " + literal.text
                       + " here; write it as 0x01 (byte), 0x0001 (int) or 0x00000001 "
                         "(long)");
        }
    }
    if (type == ValueType::Bool || type == ValueType::String)
        failAt(literal, "number where " + typeName(type) + " is expected");
    emitWord(Opcode::Load, Scope::Const, literalConstant(literal, type));
    return type;
}

std::uint8_t BlockCompiler::emitUnary(const SnippetExpr& expression, std::uint8_t expected)
{
    if (!expression.left)
        failAt(expression, "internal: unknown expression");
    if (expression.text == "!") {
        checkTypes(expected, ValueType::Bool, expression);
        emitExpression(*expression.left, ValueType::Bool);
        emitWord(Opcode::Alu, AluOp::Not, 0);
        return ValueType::Bool;
    }
    // The minus is an operation of its own: -5 loads the constant 5 and negates it. The expected
    // type goes down to the operand, so the literal gets the type of the whole.
    if (expression.text == "-") {
        const std::uint8_t type = emitExpression(*expression.left, expected);
        emitWord(Opcode::Alu, AluOp::Neg, 0);
        return type;
    }
    failAt(expression, "internal: unknown expression");
}

std::uint8_t BlockCompiler::emitBinary(const SnippetExpr& expression, std::uint8_t expected)
{
    const std::uint8_t alu = aluCode(expression.text);
    if (alu == 0 || !expression.left || !expression.right)
        failAt(expression, "internal: unknown expression");
    const SnippetExpr& left = *expression.left;
    const SnippetExpr& right = *expression.right;
    const std::string& op = expression.text;
    // Both sides are evaluated whatever the left one gives, as no jump is emitted between them. A
    // call on && or || must not count on the right side being skipped.
    if (isLogical(op)) {
        checkTypes(expected, ValueType::Bool, expression);
        emitExpression(left, ValueType::Bool);
        emitExpression(right, ValueType::Bool);
        emitWord(Opcode::Alu, alu, 0);
        return ValueType::Bool;
    }
    if (isComparison(op)) {
        // The expected type describes the result, which is Bool, and says nothing about the
        // operands. For "x < 5" with a byte x, the 5 is loaded as a byte and the result is Bool.
        const std::uint8_t type = operandType(left, right);
        checkTypes(expected, ValueType::Bool, expression);
        if (type == 0)
            failAt(expression, "cannot tell the type of this comparison (both sides are literals)");
        emitExpression(left, type);
        emitExpression(right, type);
        emitWord(Opcode::Alu, alu, 0);
        return ValueType::Bool;
    }
    // Operands and result share one type here, so the expected type can stand in when neither side
    // has one: "5 + 3" assigned to a long loads two longs. If that is 0 as well, the first literal
    // reports it.
    std::uint8_t type = operandType(left, right);
    if (type == 0)
        type = expected;
    if (type == ValueType::String && op != "+")
        failAt(expression, "operator " + op + " does not work on strings");
    checkTypes(expected, type, expression);
    emitExpression(left, type);
    emitExpression(right, type);
    emitWord(Opcode::Alu, alu, 0);
    return type;
}

std::uint8_t BlockCompiler::operandType(const SnippetExpr& left, const SnippetExpr& right) const
{
    // Hexadecimal widths count only when nothing else on either side fixes the type.
    for (const bool widths : { false, true }) {
        for (const SnippetExpr* side : { &left, &right }) {
            if (const std::uint8_t type = guessType(*side, widths); type != 0)
                return type;
        }
    }
    return 0;
}

// Looks ahead without emitting code or raising errors, because a type is needed before the first
// operand is emitted. 0 means that nothing in the expression fixes the type.
std::uint8_t BlockCompiler::guessType(const SnippetExpr& expression, bool withHexWidths) const
{
    switch (expression.kind) {
    case SnippetExpr::IntegerLiteral:
        return withHexWidths ? hexWidthType(expression) : std::uint8_t(0);
    case SnippetExpr::RealLiteral:
        return ValueType::Real;
    case SnippetExpr::StringLiteral:
        return ValueType::String;
    case SnippetExpr::BoolLiteral:
        return ValueType::Bool;
    case SnippetExpr::IndexedVariable:
        return variableType(expression);
    case SnippetExpr::Unary:
        if (expression.text == "!")
            return ValueType::Bool;
        return expression.left ? guessType(*expression.left, withHexWidths) : std::uint8_t(0);
    case SnippetExpr::Binary: {
        // The result is Bool whatever is compared, so the types of the operands must not show
        // through.
        if (isComparison(expression.text) || isLogical(expression.text))
            return ValueType::Bool;
        const std::uint8_t left
            = expression.left ? guessType(*expression.left, withHexWidths) : std::uint8_t(0);
        if (left != 0)
            return left;
        return expression.right ? guessType(*expression.right, withHexWidths) : std::uint8_t(0);
    }
    default:
        return 0;
    }
}

void BlockCompiler::checkVariable(const SnippetExpr& variable) const
{
    if (variable.isGlobal) {
        // With 4 entries the valid indices are 1 to 3, and the message speaks of 3 globals.
        const std::size_t count = m_globalTypes->size();
        // Entry 0 of the GLOBALS block is never a variable.
        if (variable.index >= 1 && variable.index < count)
            return;
        failAt(variable,
               "unknown global " + variable.text + " (file has "
                   + std::to_string(count > 0 ? count - 1 : 0) + " globals)");
    }
    if (variable.index < m_localSlotTypes.size())
        return;
    failAt(variable,
           "unknown local " + variable.text + " (this block has "
               + std::to_string(m_localSlotTypes.size())
               + " local slots; new variables cannot be declared yet)");
}

std::uint8_t BlockCompiler::variableType(const SnippetExpr& variable) const
{
    const std::vector<std::uint8_t>& types = variable.isGlobal ? *m_globalTypes : m_localSlotTypes;
    return variable.index < types.size() ? types[variable.index] : std::uint8_t(0);
}

// Adds the literal to the constants and returns the index for a Load. The type matters for
// integers alone, where one written number can become a byte, int, long or real.
std::uint16_t BlockCompiler::literalConstant(const SnippetExpr& literal, std::uint8_t type)
{
    try {
        std::int64_t index = 0;
        switch (literal.kind) {
        case SnippetExpr::IntegerLiteral: {
            auto value = static_cast<std::int64_t>(literal.integerValue);
            // Hexadecimal is a bit pattern: 0xFFFF is the int -1.
            if (literal.isHex && type == ValueType::Int && value >= 0x8000 && value <= 0xFFFF)
                value -= 0x10000;
            else if (literal.isHex && type == ValueType::Long && value > 0x7FFFFFFF)
                value -= 0x100000000LL;
            index = type == ValueType::Real ? m_patcher.addRealConstant(static_cast<double>(value))
                                            : m_patcher.addIntegerConstant(type, value);
            break;
        }
        case SnippetExpr::RealLiteral:
            index = m_patcher.addRealConstant(literal.realValue);
            break;
        case SnippetExpr::BoolLiteral:
            index = m_patcher.addIntegerConstant(ValueType::Bool, literal.boolValue ? 1 : 0);
            break;
        case SnippetExpr::StringLiteral: {
            std::string bytes;
            // Constants hold CP1252 bytes while the literal is UTF-8, so a character outside that
            // code page cannot be stored.
            if (!toCp1252(QString::fromStdString(literal.text), bytes))
                failAt(literal, "string contains characters that do not exist in CP1252");
            index = m_patcher.addStringConstant(bytes);
            break;
        }
        default:
            failAt(literal, "internal: not a literal");
        }
        return static_cast<std::uint16_t>(index);
    } catch (const IpoPatchError& e) {
        // Adds the position of the literal, which the patcher's error does not bring along.
        failAt(literal, e.what());
    }
}

std::vector<CallParam> BlockCompiler::paramsOfFunction(std::uint16_t id,
                                                       std::size_t argumentCount) const
{
    // Functions declared in the same snippet come first, since their parameters are known from the
    // source. For others the known signature is used, if it has a parameter count.
    if (m_declared) {
        if (const auto found = m_declared->find(id); found != m_declared->end())
            return found->second;
    }
    std::vector<CallParam> params;
    if (const auto found = m_functionSigs->find(id);
        found != m_functionSigs->end() && found->second.paramCount >= 0) {
        callTargetParams(Opcode::Call, CallSub::Local, id, params);
        return params;
    }
    // Nothing calls it: take the call as written.
    params.assign(argumentCount, CallParam());
    return params;
}

void BlockCompiler::emitCall(const SnippetStmt& call)
{
    std::uint8_t callOpcode = Opcode::Call;
    std::uint8_t callSub = CallSub::System;
    std::uint16_t callOperand = 0;
    std::vector<CallParam> params;
    const std::size_t argumentCount = call.arguments.size();
    // The order decides between equal names: system functions, then functions of the file, then
    // CALLE descriptors.
    if (const int builtin = findBuiltinByName(call.name); builtin >= 0) {
        callOperand = static_cast<std::uint16_t>(builtin);
        params = parseSignature(findBuiltin(builtin)->signature);
    } else if (const int function = m_symbols->findFunctionIdByName(BlockType::Function, call.name);
               function >= 0) {
        callSub = CallSub::Local;
        callOperand = static_cast<std::uint16_t>(function);
        params = paramsOfFunction(callOperand, argumentCount);
    } else if (const int descriptor = m_symbols->findCalleByName(call.name); descriptor >= 0) {
        callOpcode = Opcode::CallE;
        callSub = 1;
        callOperand = static_cast<std::uint16_t>(descriptor);
        callTargetParams(Opcode::CallE, callSub, callOperand, params);
    } else {
        failAt(call, "unknown function '" + call.name + "'");
    }
    // Comes before the first word of the call and also keeps params[i] in range in the loop below.
    if (params.size() != argumentCount) {
        failAt(call,
               call.name + " takes " + std::to_string(params.size()) + " arguments, got "
                   + std::to_string(argumentCount));
    }

    // Has to precede the arguments, which are then pushed from left to right, with the call word
    // last. A call with no arguments still gets its Frame.
    emitWord(Opcode::Frame, 0, 0);
    for (std::size_t i = 0; i < argumentCount; ++i) {
        const SnippetExpr& argument = *call.arguments[i];
        const CallParam& param = params[i];
        const auto type = static_cast<std::uint8_t>(param.type);
        if (param.handleKind != CallParam::NoHandle) {
            emitHandleArgument(argument, param.handleKind);
        } else if (param.mode != CallParam::In) {
            // A loose output takes a variable of whatever type, so 0 switches the check off.
            emitOutputArgument(argument, param.loose ? std::uint8_t(0) : type);
        } else if (isReferenceLocal(argument)) {
            // The reference this block was given is passed on as it is.
            checkVariable(argument);
            emitWord(Opcode::Load, Scope::Local, argument.index);
        } else {
            // A loose input also accepts a variable of another type. Literals and compound
            // expressions still get the parameter's type, because a decimal literal would have
            // none otherwise.
            const bool anyType = param.loose && argument.kind == SnippetExpr::IndexedVariable;
            emitExpression(argument, anyType ? std::uint8_t(0) : type);
        }
    }
    emitWord(callOpcode, callSub, callOperand);
}

void BlockCompiler::emitHandleArgument(const SnippetExpr& argument, int handleKind)
{
    if (handleKind == CallParam::State)
        failAt(argument, "STATE handles are not supported yet");
    const HandleTarget* target = handleTarget(handleKind);
    if (!target)
        failAt(argument, "internal: unknown handle kind");
    // Works on names that binding left alone. A variable with the same name as the screen has been
    // bound by then, so it hides the screen and ends in the error below.
    if (argument.kind == SnippetExpr::NamedVariable) {
        const int id = m_symbols->findFunctionIdByName(target->blockType, argument.text);
        if (id >= 0) {
            // The operand is the block's id and not its index in the file.
            emitWord(Opcode::PushRef, target->scope, static_cast<std::uint16_t>(id));
            return;
        }
    }
    failAt(argument, std::string("expected the name of a ") + ipoBlockTypeName(target->blockType));
}

void BlockCompiler::emitOutputArgument(const SnippetExpr& argument, std::uint8_t expected)
{
    // The called function writes its result through a reference, so literals and compound
    // expressions, which have no place to store it, are refused.
    if (argument.kind != SnippetExpr::IndexedVariable)
        failAt(argument, "this parameter is an output: pass a variable");
    checkVariable(argument);
    checkTypes(expected, variableType(argument), argument);
    // PushRef makes a reference to a plain variable. A local that already holds one is loaded
    // instead, so the callee writes to the variable of the original caller and not to this slot.
    if (argument.isGlobal)
        emitWord(Opcode::PushRef, Scope::Global, argument.index);
    else if (isReferenceLocal(argument))
        emitWord(Opcode::Load, Scope::Local, argument.index);
    else
        emitWord(Opcode::PushRef, Scope::Local, argument.index);
}
