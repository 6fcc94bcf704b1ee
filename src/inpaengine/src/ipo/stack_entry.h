#pragma once

#include "inpaengine/src/ipo/ipo_codes.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Inpa {

// One value of a script: nothing, a bool, a 32-bit int, a double or a UTF-8 text.
using Value = std::variant<std::monostate, bool, std::int32_t, double, std::string>;

// An operand, variable, constant or argument of a script: a value-type code beside a value, or
// a reference to a variable. The code and the value's alternative are independent: conversions
// look only at the alternative, the ALU picks its arithmetic by the code.
struct StackEntry
{
    std::uint8_t valueType = ValueType::Void;
    Value value;
    bool isReference = false;
    std::uint8_t scope = Scope::Global;
    std::int32_t index = 0;
    // For a reference to a local: the frame base when it was made, so it keeps pointing into
    // the frame it came from.
    std::uint64_t frameOffset = 0;

    StackEntry() = default;
    // The value is built in place from any of its alternatives or a whole Value.
    template<typename T>
    requires std::is_constructible_v<Value, T&&> StackEntry(std::uint8_t code, T&& v)
        : valueType(code)
        , value(std::forward<T>(v))
    {
    }

    // The initial entry of a global or an ALLOC of this code.
    static StackEntry defaultFor(std::uint8_t code);
    // What PUSHIMM pushes for a sub-code and its 16-bit operand: only the int and long
    // sub-codes widen the operand with its sign; every sub-code past byte pushes an int.
    static StackEntry immediate(std::uint8_t sub, std::uint16_t operand);

    bool toBool() const;
    std::int32_t toInt() const;
    std::int32_t toLong() const { return toInt(); }
    double toReal() const;
    std::string toString() const;
};

// Toward zero; a value outside the 32-bit range, and NaN, gives the 32-bit minimum.
std::int32_t truncateToInt32(double value);

} // namespace Inpa
