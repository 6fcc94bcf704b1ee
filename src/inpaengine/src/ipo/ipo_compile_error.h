#pragma once

#include <stdexcept>
#include <string>

namespace Inpa {

// A snippet that does not compile: what() reads "line L:C: message", L and C 1-based in the
// snippet text, 0 when the error has no place in it.
class IpoCompileError : public std::runtime_error
{
public:
    IpoCompileError(const std::string& message, int line, int column);

    int line() const { return m_line; }
    int column() const { return m_column; }
    // The text without its place.
    const std::string& message() const { return m_message; }

private:
    int m_line;
    int m_column;
    std::string m_message;
};

} // namespace Inpa
