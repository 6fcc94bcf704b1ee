/*
 * Turns snippet text into tokens in a single forward pass. tokenize skips blanks and comments,
 * notes where the next token starts and picks a reader by its first character. Each reader begins
 * on that character and leaves m_position just behind the token. The position moves through
 * advance alone, which keeps line and column in step with it. Malformed text throws
 * IpoCompileError at the place where the bad token or comment begins.
 */
#include "inpaengine/src/tools/snippet_lexer.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <cstring>

namespace Inpa {

namespace {

// Byte tests of the "C" locale: bytes of 0x80 and above are never letters, whatever the process
// locale says.
bool isLetter(char c)
{
    // With the underscore counted as a letter, g_1F is one identifier.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr const char* kTwoCharacterOperators[] = { "==", "!=", "<=", ">=", "&&", "||" };
constexpr char kPunctuation[] = "(),;=<>+-*/!&|^{}:";

} // namespace

SnippetLexer::SnippetLexer(const std::string& source)
    : m_source(source)
{
}

// Past the end this gives NUL, so lookahead needs no bounds check. A NUL byte in the source looks
// the same, which is why loops ask atEnd.
char SnippetLexer::peek(std::size_t ahead) const
{
    const std::size_t at = m_position + ahead;
    return at < m_source.size() ? m_source[at] : '\0';
}

// Must not be called at the end, since it reads the current byte unchecked.
void SnippetLexer::advance()
{
    if (m_source[m_position] == '\n') {
        ++m_line;
        m_column = 1;
    } else {
        ++m_column;
    }
    ++m_position;
}

std::vector<SnippetToken> SnippetLexer::tokenize()
{
    std::vector<SnippetToken> tokens;
    for (;;) {
        skipBlanksAndComments();
        SnippetToken token;
        token.line = m_line;
        token.column = m_column;
        if (atEnd()) {
            tokens.push_back(std::move(token));
            return tokens;
        }
        const char c = peek();
        // A point starts a number only before a digit, as in ".5"; a lone point reaches
        // readPunctuation and is refused.
        if (isLetter(c))
            readIdentifier(token);
        else if (isDigit(c) || (c == '.' && isDigit(peek(1))))
            readNumber(token);
        else if (c == '"')
            readString(token);
        else
            readPunctuation(token);
        tokens.push_back(std::move(token));
    }
}

void SnippetLexer::skipBlanksAndComments()
{
    while (!atEnd()) {
        const char c = peek();
        if (isCSpace(c)) {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            // Stops before the newline, so that the outer loop takes it as a blank and advance
            // counts the line.
            while (!atEnd() && peek() != '\n')
                advance();
        } else if (c == '/' && peek(1) == '*') {
            // Kept so that the error points at the opening of the comment, not at the end of the
            // text.
            const int line = m_line;
            const int column = m_column;
            advance();
            advance();
            for (;;) {
                if (atEnd())
                    throw IpoCompileError("unterminated comment", line, column);
                if (peek() == '*' && peek(1) == '/') {
                    advance();
                    advance();
                    break;
                }
                advance();
            }
        } else {
            return;
        }
    }
}

void SnippetLexer::readIdentifier(SnippetToken& token)
{
    token.kind = SnippetToken::Identifier;
    const std::size_t start = m_position;
    while (!atEnd() && (isLetter(peek()) || isDigit(peek())))
        advance();
    token.text.assign(m_source, start, m_position - start);
}

// Gives Integer for "12" and "0x1F", Real for "1.5", "1." and "1e-5". A sign in front is a
// separate token, which the parser turns into a unary operator.
void SnippetLexer::readNumber(SnippetToken& token)
{
    const std::size_t start = m_position;
    token.kind = SnippetToken::Integer;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        advance();
        advance();
        while (!atEnd() && hexDigitValue(peek()) >= 0)
            advance();
        // Just the prefix was read, without a digit behind it.
        if (m_position - start == 2)
            throw IpoCompileError("bad hex number", token.line, token.column);
        token.text.assign(m_source, start, m_position - start);
        return;
    }
    while (!atEnd()) {
        const char c = peek();
        if (isDigit(c)) {
            advance();
        } else if (c == '.' && token.kind == SnippetToken::Integer) {
            // A second point ends the number: 1.2.3 is 1.2 and .3.
            token.kind = SnippetToken::Real;
            advance();
        } else if ((c == 'e' || c == 'E') && m_position + 1 < m_source.size()) {
            token.kind = SnippetToken::Real;
            advance();
            // The sign is taken together with the e; otherwise "1e-5" would fall apart into a
            // subtraction.
            if (peek() == '+' || peek() == '-')
                advance();
        } else {
            break;
        }
    }
    token.text.assign(m_source, start, m_position - start);
}

void SnippetLexer::readString(SnippetToken& token)
{
    token.kind = SnippetToken::String;
    advance();
    for (;;) {
        // A string cannot span lines, not even with a backslash before the newline: that backslash
        // is kept as text and the newline then ends up here.
        if (atEnd() || peek() == '\n')
            throw IpoCompileError("unterminated string", token.line, token.column);
        const char c = peek();
        if (c == '"') {
            advance();
            return;
        }
        // Both bytes of a known escape are consumed together, so an escaped quote does not close
        // the string.
        if (c == '\\' && m_position + 1 < m_source.size()) {
            const char* escape = nullptr;
            switch (peek(1)) {
            case '"':
                escape = "\"";
                break;
            case '\\':
                escape = "\\";
                break;
            case 'n':
                escape = "\n";
                break;
            case 'r':
                escape = "\r";
                break;
            case 't':
                escape = "\t";
                break;
            default:
                break;
            }
            if (escape) {
                token.text += escape;
                advance();
                advance();
                continue;
            }
            // Any other escape keeps its backslash; the byte after it is read as it stands.
        }
        token.text += c;
        advance();
    }
}

void SnippetLexer::readPunctuation(SnippetToken& token)
{
    token.kind = SnippetToken::Punctuation;
    // Tried before the single characters; otherwise "<=" would come out as "<" and "=".
    for (const char* op : kTwoCharacterOperators) {
        if (peek() == op[0] && peek(1) == op[1]) {
            token.text = op;
            advance();
            advance();
            return;
        }
    }
    const char c = peek();
    // NUL needs its own test because strchr also finds the terminator of kPunctuation.
    if (c == '\0' || std::strchr(kPunctuation, c) == nullptr) {
        // Control bytes are shown by their code: a NUL would end the message's C text.
        const auto byte = static_cast<unsigned char>(c);
        std::string shown(1, c);
        if (byte < 0x20 || byte == 0x7F) {
            shown = "\\x";
            dumper::appendHex(shown, byte, 2, true);
        }
        throw IpoCompileError("unexpected character '" + shown + "'", token.line, token.column);
    }
    token.text = std::string(1, c);
    advance();
}

} // namespace Inpa
