/*
 * Turns the text of an equation into tokens once and then computes it from those tokens as often
 * as asked. The constructor runs a Lexer over the text; evaluate() builds a short-lived Reader
 * that walks the token list with one pointer, from readOr() at the lowest precedence down to
 * readPrimary(). Tokens hold positions rather than text, so names and error messages are cut from
 * the equation's own copy. The first failure is kept while reading goes on, and evaluate() turns
 * the result into NaN at the end.
 */
#include "adx/adxequation.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

using Token = AdxEquation::Token;
using Kind = AdxEquation::Token::Kind;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Letters beyond ASCII count too, but a digit cannot start a name: "2a" is the number 2 followed
// by the name a.
bool startsName(QChar c)
{
    return c == u'_' || c.isLetter();
}

bool continuesName(QChar c)
{
    return c == u'_' || c.isLetter() || c.isDigit();
}

// Bitwise operands are truncated to 64-bit integers; values outside that range (or NaN) would
// make the conversion undefined, so they are clamped first.
qint64 toInteger(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact as a double, while the largest qint64, 2^63 - 1, is not and would round up to
    // it; hence >= and not >.
    if (x >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    if (x <= -0x1p63)
        return std::numeric_limits<qint64>::min();
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(x);
}

// The characters of a number are ASCII by construction; short ones convert without a heap
// buffer.
class AsciiBuffer
{
public:
    explicit AsciiBuffer(QStringView text)
    {
        m_chars.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            m_chars[i] = char(text[i].unicode());
    }
    const char* begin() const { return m_chars.constData(); }
    const char* end() const { return m_chars.constData() + m_chars.size(); }

private:
    QVarLengthArray<char, 64> m_chars;
};

// Cuts the text into tokens. Which token a character starts never depends on what the reader
// expects there, so reading tokens is the same as reading the characters.
class Lexer
{
public:
    explicit Lexer(QStringView text)
        : m_text(text)
    {
    }

    QList<Token> tokens()
    {
        QList<Token> out;
        // A token other than End takes at least one character, so size + 1 is enough for any text;
        // the cap keeps a long text from reserving far more than it needs, and the list still
        // grows past 32.
        out.reserve(std::min<qsizetype>(m_text.size() + 1, 32));
        for (;;) {
            while (m_pos < m_text.size() && m_text[m_pos].isSpace())
                ++m_pos;
            if (m_pos >= m_text.size()) {
                // Tokens are built by position: number, start, length, symbol, kind. The start of
                // End is the text's length, so it must not be used to index the text.
                out.append(Token{ 0, m_pos, 0, 0, Kind::End });
                return out;
            }
            out.append(next());
        }
    }

private:
    Token next()
    {
        const QChar c = m_text[m_pos];
        if (isAsciiDigit(c) || c == u'.') {
            const bool hex = c == u'0' && m_pos + 1 < m_text.size()
                && (m_text[m_pos + 1] == u'x' || m_text[m_pos + 1] == u'X');
            return hex ? hexNumber() : decimalNumber();
        }
        if (startsName(c)) {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && continuesName(m_text[m_pos]))
                ++m_pos;
            return Token{ 0, start, m_pos - start, 0, Kind::Name };
        }
        // Whatever is left becomes a Symbol, operator or not; the lexer reports nothing, and the
        // Reader fails when it meets a symbol it cannot use.
        return Token{ 0, m_pos++, 0, c.unicode(), Kind::Symbol };
    }

    Token hexNumber()
    {
        const qsizetype start = m_pos;
        m_pos += 2;
        const qsizetype digitsStart = m_pos;
        while (m_pos < m_text.size() && isHexDigit(m_text[m_pos]))
            ++m_pos;
        const AsciiBuffer digits(m_text.sliced(digitsStart, m_pos - digitsStart));
        qint64 value = 0;
        const auto [end, ec] = std::from_chars(digits.begin(), digits.end(), value, 16);
        // "0x1F" gives 31. "0x" has no digits and 0xFFFFFFFFFFFFFFFF does not fit a qint64, so
        // both become BadHex. Values above 2^53 may be rounded by the conversion to double.
        if (digits.begin() == digits.end() || ec != std::errc() || end != digits.end())
            return Token{ 0, start, 0, 0, Kind::BadHex };
        return Token{ double(value), start, 0, 0, Kind::Number };
    }

    Token decimalNumber()
    {
        const qsizetype start = m_pos;
        // Digits and points are taken greedily, so "1.2.3" is one token; from_chars stops at its
        // second point and the token becomes BadNumber instead of two numbers.
        while (m_pos < m_text.size() && (isAsciiDigit(m_text[m_pos]) || m_text[m_pos] == u'.'))
            ++m_pos;
        // The exponent is looked at through a second index, and m_pos moves only once a digit is
        // found: "2e-3" is 0.002, while "2e" is the number 2 followed by the name e.
        if (m_pos < m_text.size() && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
            qsizetype at = m_pos + 1;
            if (at < m_text.size() && (m_text[at] == u'+' || m_text[at] == u'-'))
                ++at;
            // Without a digit the "e" is not part of the number.
            if (at < m_text.size() && isAsciiDigit(m_text[at])) {
                m_pos = at;
                while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]))
                    ++m_pos;
            }
        }
        const AsciiBuffer number(m_text.sliced(start, m_pos - start));
        double value = 0;
        const auto [end, ec] = std::from_chars(number.begin(), number.end(), value);
        if (ec != std::errc() || end != number.end())
            return Token{ 0, start, 0, 0, Kind::BadNumber };
        return Token{ value, start, 0, 0, Kind::Number };
    }

    const QStringView m_text;
    qsizetype m_pos = 0;
};

// One computation of an equation: the levels from the lowest precedence to the highest, each
// two-operand level associating to the left.
class Reader
{
public:
    Reader(QStringView text, const QList<Token>& tokens, const AdxEquation::Resolver* resolver,
           int* depth, int maxDepth)
        : m_text(text)
        , m_token(tokens.constData())
        , m_resolver(resolver)
        , m_depth(depth)
        , m_maxDepth(maxDepth)
    {
    }

    double evaluate(QString* error, bool* failed)
    {
        const double value = readOr();
        // A complete expression must use up the tokens: "2 3" reads 2, stops at the 3 and fails
        // with "unexpected '3' at 2", counted from 0.
        if (m_token->kind != Kind::End)
            failUnexpected(*m_token);
        *failed = m_failed;
        if (!m_failed)
            return value;
        if (error)
            *error = m_error;
        return std::numeric_limits<double>::quiet_NaN();
    }

private:
    // Operands become integers only when an operator is met, so "2.5" stays 2.5 but "2.5|0" is 2.
    // In "6|1&3" the & comes first and gives 1, then 6|1 gives 7.
    double readOr()
    {
        double value = readXor();
        while (take(u'|'))
            value = double(toInteger(value) | toInteger(readXor()));
        return value;
    }

    // The caret is exclusive or, not a power: "5^3" is 6.
    double readXor()
    {
        double value = readAnd();
        while (take(u'^'))
            value = double(toInteger(value) ^ toInteger(readAnd()));
        return value;
    }

    // Sums bind tighter than &: "4+4&5" is 8&5, which is 0.
    double readAnd()
    {
        double value = readSum();
        while (take(u'&'))
            value = double(toInteger(value) & toInteger(readSum()));
        return value;
    }

    double readSum()
    {
        double value = readProduct();
        for (;;) {
            if (take(u'+'))
                value += readProduct();
            else if (take(u'-'))
                value -= readProduct();
            else
                return value;
        }
    }

    double readProduct()
    {
        double value = readSigned();
        for (;;) {
            if (take(u'*')) {
                value *= readSigned();
            } else if (take(u'/')) {
                const double divisor = readSigned();
                // A zero divisor gives 0 without an error, so "5/0" is 0 and not infinity.
                value = divisor == 0 ? 0 : value / divisor;
            } else {
                return value;
            }
        }
    }

    double readSigned()
    {
        // A loop rather than a recursion: a file may hold any number of signs in a row.
        bool negate = false;
        for (;;) {
            if (take(u'-'))
                negate = !negate;
            else if (!take(u'+'))
                break;
        }
        // Signs bind tighter than * and /, so "2*-3" is -6; an even number of minus signs cancels
        // out, so "--5" is 5.
        const double value = readPrimary();
        return negate ? -value : value;
    }

    double readPrimary()
    {
        // The reference is to the list's element, so it stays valid when m_token moves on below.
        const Token& token = *m_token;
        switch (token.kind) {
        case Kind::End:
            fail(QStringLiteral("unexpected end"));
            return 0;
        case Kind::Number:
            ++m_token;
            return token.number;
        case Kind::BadNumber:
            ++m_token;
            fail(QStringLiteral("bad number"));
            return 0;
        case Kind::BadHex:
            ++m_token;
            fail(QStringLiteral("bad hex number"));
            return 0;
        case Kind::Name:
            ++m_token;
            return readVariable(m_text.sliced(token.start, token.length));
        case Kind::Symbol:
            if (token.symbol == u'(')
                return readParenthesised();
            failUnexpected(token);
            ++m_token;
            return 0;
        }
        return 0;
    }

    double readParenthesised()
    {
        // Parentheses are the only recursion within a Reader, and each one adds a whole round of
        // levels to the stack. From a counter of 0 and a maxDepth of 2, "(((1)))" opens two and
        // fails at the third.
        if (*m_depth >= m_maxDepth) {
            fail(QStringLiteral("nesting too deep"));
            while (m_token->kind != Kind::End) // reading on would only meet the same wall
                ++m_token;
            return 0;
        }
        ++m_token;
        ++*m_depth;
        const double value = readOr();
        // Taken back even after a failure inside, since the counter belongs to the caller and
        // outlives this Reader.
        --*m_depth;
        if (!take(u')'))
            fail(QStringLiteral("missing ')'"));
        return value;
    }

    double readVariable(QStringView name)
    {
        double value = 0;
        // The pointer and the function are tested apart, because calling an empty std::function
        // throws.
        if (m_resolver && *m_resolver && (*m_resolver)(name, &value))
            return value;
        fail(QStringLiteral("unknown variable %1").arg(name));
        return 0;
    }

    bool take(char16_t symbol)
    {
        if (m_token->kind != Kind::Symbol || m_token->symbol != symbol)
            return false;
        ++m_token;
        return true;
    }

    void fail(const QString& message)
    {
        // The first failure is the one reported; later ones often only follow from it, such as a
        // missing ')' after a bad number.
        if (m_failed)
            return;
        m_failed = true;
        m_error = message;
    }

    void failUnexpected(const Token& token)
    {
        // The test saves building a text that fail() would drop. Callers pass a token other than
        // End, so its start is a valid index.
        if (!m_failed)
            fail(QStringLiteral("unexpected '%1' at %2").arg(m_text[token.start]).arg(token.start));
    }

    const QStringView m_text;
    const Token* m_token; // the End token stops every level, so it is never passed
    const AdxEquation::Resolver* m_resolver;
    int* m_depth;
    const int m_maxDepth;
    bool m_failed = false;
    QString m_error;
};

} // namespace

AdxEquation::AdxEquation()
    : AdxEquation(QString())
{
}

// Lexed from the same text that m_text keeps, because the tokens' positions are used to index
// m_text later.
AdxEquation::AdxEquation(const QString& text)
    : m_text(text)
    , m_tokens(Lexer(text).tokens())
{
}

double AdxEquation::evaluate(const Resolver* resolver, int* depth, int maxDepth, QString* error,
                             bool* failed) const
{
    // A new Reader for each call leaves the equation unchanged; it borrows the text and the tokens
    // only for the length of the call.
    return Reader(m_text, m_tokens, resolver, depth, maxDepth).evaluate(error, failed);
}
