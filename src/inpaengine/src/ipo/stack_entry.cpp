/*
 * Builds script values and converts them between the alternatives of Value. The two factories pair
 * a value-type code with an alternative that suits it, and both turn codes they do not list into a
 * default entry instead of failing. The four conversions dispatch on the stored alternative alone;
 * none of them follows a reference, so an entry with isReference set converts whatever its own
 * value holds.
 */
#include "inpaengine/src/ipo/stack_entry.h"

#include "inpaengine/src/base/c_locale.h"

#include <cmath>
#include <limits>

namespace Inpa {

namespace {

// Doubles as the result for reals that do not fit, so a caller cannot tell such a real from a
// genuine -2147483648.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

} // namespace

std::int32_t truncateToInt32(double value)
{
    // Anything that would not survive the cast, NaN included, is the 32-bit minimum.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return kIntMin;
    return static_cast<std::int32_t>(value);
}

StackEntry StackEntry::defaultFor(std::uint8_t code)
{
    // An unlisted code is not kept: the entry comes back as Void with no value.
    switch (code) {
    case ValueType::Bool:
        return { code, false };
    case ValueType::Byte:
    case ValueType::Int:
    case ValueType::Long:
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        return { code, std::int32_t(0) };
    case ValueType::Real:
        return { code, 0.0 };
    case ValueType::String:
        return { code, std::string() };
    default:
        return { ValueType::Void, std::monostate() };
    }
}

StackEntry StackEntry::immediate(std::uint8_t sub, std::uint16_t operand)
{
    // Going through int16_t copies the sign bit upwards. Operand 0xFFFF gives -1 for the int and
    // long sub-codes, 255 for byte and 65535 in the default branch.
    const auto signedOperand = static_cast<std::int32_t>(static_cast<std::int16_t>(operand));
    switch (sub) {
    case TypeSub::Bool:
        return { ValueType::Bool, operand != 0 };
    case TypeSub::Int:
        return { ValueType::Int, signedOperand };
    case TypeSub::Byte:
        return { ValueType::Byte, std::int32_t(operand & 0xFF) };
    case TypeSub::Long:
        return { ValueType::Long, signedOperand };
    default:
        return { ValueType::Int, std::int32_t(operand) };
    }
}

bool StackEntry::toBool() const
{
    struct Visit
    {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(std::int32_t i) const { return i != 0; }
        bool operator()(double d) const { return d != 0.0; }
        // Only the length counts, so the texts "0" and "FALSE" are both true.
        bool operator()(const std::string& s) const { return !s.empty(); }
    };
    return std::visit(Visit(), value);
}

std::int32_t StackEntry::toInt() const
{
    struct Visit
    {
        std::int32_t operator()(std::monostate) const { return 0; }
        std::int32_t operator()(bool b) const { return b ? 1 : 0; }
        std::int32_t operator()(std::int32_t i) const { return i; }
        // A large real does not stop at the nearest limit: 3e9 becomes -2147483648.
        std::int32_t operator()(double d) const { return truncateToInt32(d); }
        std::int32_t operator()(const std::string& s) const { return cDecimalPrefix(s); }
    };
    return std::visit(Visit(), value);
}

double StackEntry::toReal() const
{
    struct Visit
    {
        double operator()(std::monostate) const { return 0.0; }
        double operator()(bool b) const { return b ? 1.0 : 0.0; }
        // Exact for every input, since a double holds any 32-bit integer.
        double operator()(std::int32_t i) const { return i; }
        double operator()(double d) const { return d; }
        double operator()(const std::string& s) const { return cRealPrefix(s); }
    };
    return std::visit(Visit(), value);
}

std::string StackEntry::toString() const
{
    struct Visit
    {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        // Six decimals are printed, so 0.1 gives "0.100000" and 1e-7 gives "0.000000"; small reals
        // do not survive a trip through text.
        std::string operator()(double d) const { return cFormat("%f", d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visit(), value);
}

} // namespace Inpa
