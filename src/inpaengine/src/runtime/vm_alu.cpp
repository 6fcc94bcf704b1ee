/*
 * Carries out the arithmetic, comparison and logic operations on the top of a context's stack. Neg
 * and Not rewrite the top entry in place; the other codes combine the two topmost entries, put the
 * result into the left one and pop the right one. Not and the operations that yield a truth value
 * also set conditionFlag, while arithmetic leaves it as it was. Too few operands or a zero divisor
 * end in an exception, after the stack has been tidied.
 */
#include "inpaengine/src/runtime/vm.h"

#include <cmath>
#include <stdexcept>

namespace Inpa {

namespace {

// Integer arithmetic wraps in 32 bits as the scripts expect; it is done unsigned, where
// wrapping is defined, and read back as two's complement.
std::int32_t wrapped(std::uint32_t bits)
{
    return static_cast<std::int32_t>(bits);
}

std::uint32_t bitsOf(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

std::int32_t negated(std::int32_t value)
{
    // INT_MIN stays INT_MIN: 0 - 0x80000000 is 0x80000000 again in unsigned arithmetic, where a
    // signed negation would be undefined.
    return wrapped(0u - bitsOf(value));
}

// Truncates toward zero; INT_MIN / -1 wraps to INT_MIN instead of trapping.
std::int32_t quotient(std::int32_t left, std::int32_t right)
{
    // right must not be 0, which opAlu rules out before the call. -7 / 2 gives -3.
    return right == -1 ? negated(left) : left / right;
}

// Looks at the stored value, not the type code. Eq and Ne ask this first, so that both are false
// as soon as one operand is NaN.
bool holdsNaN(const StackEntry& entry)
{
    const double* real = std::get_if<double>(&entry.value);
    return real && std::isnan(*real);
}

// ALU results are plain values, even where the operand slot held a reference.
void assign(StackEntry& slot, std::uint8_t code, Value value)
{
    // value was computed before any field changes, so a caller may pass an expression that reads
    // this same slot.
    slot.valueType = code;
    slot.value = std::move(value);
    slot.isReference = false;
    slot.scope = Scope::Global;
    slot.index = 0;
    slot.frameOffset = 0;
}

bool equal(const StackEntry& left, const StackEntry& right)
{
    // Text takes precedence over Real, and Real over integers. The tolerance makes 1.00005 equal
    // to 1, as they differ by 0.00005, but not 1.0002. Lt and Gt have no tolerance, so 1.00005 is
    // also greater than 1.
    if (left.valueType == ValueType::String || right.valueType == ValueType::String)
        return left.toString() == right.toString();
    if (left.valueType == ValueType::Real || right.valueType == ValueType::Real)
        return std::fabs(left.toReal() - right.toReal()) < 0.0001;
    return left.toInt() == right.toInt();
}

bool notEqual(const StackEntry& left, const StackEntry& right)
{
    if (left.valueType == ValueType::String || right.valueType == ValueType::String)
        return left.toString() != right.toString();
    // Written as a test of its own so that NaN differences give false here too.
    if (left.valueType == ValueType::Real || right.valueType == ValueType::Real)
        return std::fabs(left.toReal() - right.toReal()) >= 0.0001;
    return left.toInt() != right.toInt();
}

} // namespace

void VM::opAlu(std::uint8_t operation, ExecutionContext* context)
{
    if (operation == AluOp::Neg) {
        StackEntry& top = context->top();
        if (top.valueType == ValueType::Real)
            top.value = -top.toReal();
        else
            top.value = negated(top.toInt());
        return;
    }
    if (operation == AluOp::Not) {
        StackEntry& top = context->top();
        const bool result = !top.toBool();
        top.valueType = ValueType::Bool;
        top.value = result;
        conditionFlag = result ? 1 : 0;
        return;
    }

    // Both operands stay in place until the result is known; the left slot takes the result.
    std::vector<StackEntry>& stack = context->stack;
    // The entry that may be left over is removed too, so the failed operation leaves an empty
    // stack.
    if (stack.size() < 2) {
        stack.clear();
        throw std::runtime_error("Stack underflow");
    }
    StackEntry& left = stack[stack.size() - 2];
    const StackEntry& right = stack.back();
    // Taken before the switch because assign overwrites the type of the left slot.
    const bool anyString
        = left.valueType == ValueType::String || right.valueType == ValueType::String;
    const bool anyReal = left.valueType == ValueType::Real || right.valueType == ValueType::Real;
    const std::uint8_t leftCode = left.valueType;

    // -1 means that the operation gives no truth value; 0 and 1 are false and true for the common
    // step after the switch.
    int comparison = -1;
    switch (operation) {
    case AluOp::Add:
        // One text operand is enough to make this a concatenation: "3" and "4" give "34". Integers
        // wrap: 2147483647 + 1 gives -2147483648.
        if (anyString)
            assign(left, ValueType::String, left.toString() + right.toString());
        else if (anyReal)
            assign(left, ValueType::Real, left.toReal() + right.toReal());
        else
            assign(left, leftCode, wrapped(bitsOf(left.toInt()) + bitsOf(right.toInt())));
        break;
    case AluOp::Sub:
        if (anyReal)
            assign(left, ValueType::Real, left.toReal() - right.toReal());
        else
            assign(left, leftCode, wrapped(bitsOf(left.toInt()) - bitsOf(right.toInt())));
        break;
    case AluOp::Mul:
        if (anyReal)
            assign(left, ValueType::Real, left.toReal() * right.toReal());
        else
            assign(left, leftCode, wrapped(bitsOf(left.toInt()) * bitsOf(right.toInt())));
        break;
    case AluOp::Div:
        if (anyReal) {
            const double divisor = right.toReal();
            // Also true for -0.0. Both operands are taken off before the throw, as if the division
            // had used them up.
            if (divisor == 0.0) {
                stack.resize(stack.size() - 2);
                throw std::runtime_error("Division by zero");
            }
            assign(left, ValueType::Real, left.toReal() / divisor);
        } else {
            const std::int32_t divisor = right.toInt();
            if (divisor == 0) {
                stack.resize(stack.size() - 2);
                throw std::runtime_error("Division by zero");
            }
            assign(left, leftCode, quotient(left.toInt(), divisor));
        }
        break;
    case AluOp::Lt:
        // Integers are compared as doubles as well, which hold every 32-bit value exactly. With
        // NaN all four order tests are false.
        comparison = left.toReal() < right.toReal();
        break;
    case AluOp::Gt:
        comparison = left.toReal() > right.toReal();
        break;
    case AluOp::Le:
        comparison = left.toReal() <= right.toReal();
        break;
    case AluOp::Ge:
        comparison = left.toReal() >= right.toReal();
        break;
    case AluOp::Eq:
        comparison = !holdsNaN(left) && !holdsNaN(right) && equal(left, right);
        break;
    case AluOp::Ne:
        comparison = !holdsNaN(left) && !holdsNaN(right) && notEqual(left, right);
        break;
    case AluOp::And:
        // The script has already computed both operands by now, so && saves no script code from
        // running.
        comparison = left.toBool() && right.toBool();
        break;
    case AluOp::Or:
        comparison = left.toBool() || right.toBool();
        break;
    case AluOp::Xor:
        comparison = left.toBool() != right.toBool();
        break;
    case AluOp::BAnd:
        assign(left, leftCode, left.toInt() & right.toInt());
        break;
    case AluOp::BOr:
        assign(left, leftCode, left.toInt() | right.toInt());
        break;
    case AluOp::BXor:
        assign(left, leftCode, left.toInt() ^ right.toInt());
        break;
    default:
        // An unknown operation still takes two entries and leaves one, so the stack depth is the
        // same as after a known one.
        assign(left, ValueType::Int, std::int32_t(0));
        break;
    }
    if (comparison >= 0) {
        assign(left, ValueType::Bool, comparison == 1);
        conditionFlag = comparison;
    }
    // Popped last, because right refers to this entry until the result has been stored.
    stack.pop_back();
}

} // namespace Inpa
