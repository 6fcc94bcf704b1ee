/*
 * Splits a script's call name at "::", then at the next colon, and builds from the parts the
 * lower-case key under which the registry stores its handlers.
 */
#include "inpaengine/src/runtime/calle_name.h"

#include <string_view>

namespace Inpa {

namespace {

bool isAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (isAsciiUpper(c))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

CalleName parseCalleName(const std::string& name)
{
    CalleName parsed;
    parsed.rawName = name;
    // A name without "::" becomes the key as a whole; dll and function stay empty and the call
    // type keeps its default.
    const std::size_t separator = name.size() < 2 ? std::string::npos : name.find("::");
    if (separator == std::string::npos) {
        parsed.key = asciiLower(name);
        return parsed;
    }
    parsed.dll = asciiLower(name.substr(0, separator));
    const std::string_view rest = std::string_view(name).substr(separator + 2);
    const std::size_t colon = rest.find(':');
    parsed.function = std::string(rest.substr(0, colon));
    const std::string_view spec
        = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);

    // Only this view is shortened, so parsed.dll keeps its ending. "KERNEL32.DLL::OpenFile:S.s%i"
    // gives the key "kernel32::openfile".
    std::string_view library = parsed.dll;
    // ".dll" alone is a library name of its own.
    if (library.size() > 4 && library.ends_with(".dll"))
        library.remove_suffix(4);
    parsed.key = std::string(library) + "::" + asciiLower(parsed.function);

    if (!spec.empty()) {
        parsed.callTypeUpper = isAsciiUpper(spec.front());
        parsed.callType = asciiLower(std::string(1, spec.front())).front();
        const std::size_t percent = spec.find('%');
        // A '%' at the very end has no type letter after it and declares no return value.
        if (percent != std::string_view::npos && percent + 1 < spec.size()) {
            parsed.hasReturn = true;
            parsed.returnType = spec[percent + 1];
        }
    }
    return parsed;
}

} // namespace Inpa
