#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Inpa {

// Binding strength of an operator symbol of the reconstructed source: "||" 1 up to "*" and "/"
// 9; 0 for any other text.
int operatorPrecedence(std::string_view symbol);
// The loosest operator at the top level of an expression text (outside parentheses and string
// literals), or 100 for a name, literal, call or negation.
int expressionPrecedence(std::string_view text);
// The source symbol of a lower-case ALU name ("add" gives "+"), or null for one without
// ("xor", "neg", "not" and unknown operations).
const char* operatorSymbol(std::string_view aluName);

// One expression of the reconstructed source while its stack code is read back: its text, and
// what the next operator must know of it to place parentheses exactly as measuring the text
// would. Merging keeps that up to date in constant time, so a chain of thousands of operators
// costs no rescan of its growing text. Texts whose parentheses or quotes do not pair up are
// measured on the text instead.
class SourceExpression
{
public:
    // A pushed value, or any finished text.
    static SourceExpression operand(std::string text);
    // "l op r" with the fewest parentheses precedence needs, or "name(l, r)" for an operation
    // without a symbol.
    static SourceExpression binary(SourceExpression left, SourceExpression right,
                                   const std::string& name);
    // "-x" and "!x", x wrapped unless it is a name, literal, call or negation; "name(x)" for a
    // two-operand operation that found only one value.
    static SourceExpression unary(SourceExpression operand, const std::string& name);
    // The ALU operation sub on the top of the stack: two values merged into one, or the top one
    // changed (NEG, NOT, or too few values); an empty stack stays empty.
    static void apply(std::vector<SourceExpression>& stack, std::uint8_t sub);

    const std::string& text() const { return m_text; }
    std::string takeText() { return std::move(m_text); }
    int precedence() const;

private:
    bool known() const { return m_precedence >= 0; }

    std::string m_text;
    // -1: measured on the text when asked.
    int m_precedence = -1;
    // For a known precedence: the words a blank just before or after this text would read
    // (up to its first blank, from its last one, the whole text without any), kept only while
    // they are as short as an operator.
    bool m_hasBlank = false;
    std::string m_head;
    std::string m_tail;
    // The last blank stands outside parentheses and strings.
    bool m_tailAtTop = false;
};

} // namespace Inpa
