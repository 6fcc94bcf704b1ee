#pragma once

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/tools/ipo_dumper.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text and code helpers the dumper's three views share. Numbers go through to_chars and plain
// digit tables, which know no locale, so a German process still writes "1234" and "0x1F".
namespace Inpa::dumper {

template<typename T> void appendDecimal(std::string& text, T value)
{
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, r.ptr);
}

template<typename T> std::string decimal(T value)
{
    std::string text;
    appendDecimal(text, value);
    return text;
}

// Hexadecimal with at least the given number of digits, as "%0Nx" or "%0NX" writes it.
inline void appendHex(std::string& text, std::uint64_t value, int digits, bool upper = false)
{
    const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[16];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = digitChars[value & 0xF];
        value >>= 4;
        --digits;
    } while (value != 0 || digits > 0);
    text.append(p, end);
}

// "0x" and at least digits upper-case hexadecimal digits.
inline std::string prefixedHex(std::uint64_t value, int digits)
{
    std::string text = "0x";
    appendHex(text, value, digits, true);
    return text;
}

// major "." minor, as every view's head shows the version.
inline void appendVersion(std::string& text, std::uint8_t major, std::uint8_t minor)
{
    appendDecimal(text, unsigned(major));
    text += '.';
    appendDecimal(text, unsigned(minor));
}

// Under the heading, "<type> <name>;" for every global but index 0, which is never declared,
// then an empty line; nothing at all without globals.
template<typename NameOf>
void appendGlobalDeclarations(std::string& text, const std::vector<std::uint8_t>& types,
                              const char* heading, NameOf nameOf)
{
    if (types.empty())
        return;
    text += heading;
    text += '\n';
    for (std::size_t i = 1; i < types.size(); ++i) {
        text += valueTypeText(types[i]);
        text += ' ';
        text += nameOf(i);
        text += ";\n";
    }
    text += '\n';
}

// Line feed, carriage return, tab and double quote as backslash escapes; the backslash itself
// too when asked, so that the text reads back as the same string literal.
inline void appendEscaped(std::string& text, std::string_view raw, bool escapeBackslash)
{
    for (const char c : raw) {
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += escapeBackslash ? "\\\\" : "\\";
            break;
        default:
            text += c;
            break;
        }
    }
}

// The instructions that put one value on the stack.
inline bool isPush(std::uint8_t kind)
{
    return kind == Opcode::Load || kind == Opcode::PushRef || kind == Opcode::LoadInOutRef
        || kind == Opcode::PushImm;
}

// NEG and NOT change the top value; every other ALU operation merges two.
inline bool isUnaryAlu(std::uint8_t sub)
{
    return sub == AluOp::Neg || sub == AluOp::Not;
}

} // namespace Inpa::dumper
