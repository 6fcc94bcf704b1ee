#include "inpaengine/src/tools/ipo_source_expression.h"

#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <algorithm>

namespace Inpa {

namespace {

struct OperatorRow
{
    const char* name; // the lower-case ALU name
    const char* symbol;
    int precedence; // 1 binds loosest
};

constexpr OperatorRow kOperators[] = {
    { "or", "||", 1 },  { "and", "&&", 2 }, { "bor", "|", 3 }, { "bxor", "^", 4 },
    { "band", "&", 5 }, { "eq", "==", 6 },  { "ne", "!=", 6 }, { "lt", "<", 7 },
    { "gt", ">", 7 },   { "le", "<=", 7 },  { "ge", ">=", 7 }, { "add", "+", 8 },
    { "sub", "-", 8 },  { "mul", "*", 9 },  { "div", "/", 9 },
};

// Names, literals, calls and negations bind tighter than any operator.
constexpr int kAtomPrecedence = 100;
// Stands for any word longer than an operator; whatever is added to it stays one.
constexpr char kLongWord[] = "...";

std::string shortWord(std::string_view word)
{
    return word.size() <= 2 ? std::string(word) : std::string(kLongWord);
}

// A word between two blanks counts only when it is an operator.
int wordPrecedence(std::string_view word)
{
    const int precedence = operatorPrecedence(word);
    return precedence > 0 ? precedence : kAtomPrecedence;
}

const OperatorRow* operatorNamed(std::string_view name)
{
    for (const OperatorRow& row : kOperators) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}

struct TextScan
{
    int depth = 0;
    int lowestDepth = 0;
    bool inString = false;
};

// Walks the text as the parentheses rule reads it: a backslash in a string literal hides the
// next character. atTopBlank gets every blank outside parentheses and strings.
template<typename AtTopBlank> TextScan scanText(std::string_view text, AtTopBlank atTopBlank)
{
    TextScan scan;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (scan.inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                scan.inString = false;
        } else if (c == '"') {
            scan.inString = true;
        } else if (c == '(') {
            ++scan.depth;
        } else if (c == ')') {
            scan.lowestDepth = std::min(scan.lowestDepth, --scan.depth);
        } else if (c == ' ' && scan.depth == 0) {
            atTopBlank(i);
        }
    }
    return scan;
}

// What the blank at the index reads: the word up to the next blank, when that is an operator.
int blankPrecedence(std::string_view text, std::size_t blank)
{
    const std::size_t next = text.find(' ', blank + 1);
    // Every operator symbol is one or two characters long.
    if (next == std::string_view::npos || next - blank - 1 > 2)
        return kAtomPrecedence;
    return wordPrecedence(text.substr(blank + 1, next - blank - 1));
}

} // namespace

int operatorPrecedence(std::string_view symbol)
{
    for (const OperatorRow& row : kOperators) {
        if (symbol == row.symbol)
            return row.precedence;
    }
    return 0;
}

const char* operatorSymbol(std::string_view aluName)
{
    const OperatorRow* row = operatorNamed(aluName);
    return row ? row->symbol : nullptr;
}

int expressionPrecedence(std::string_view text)
{
    int lowest = kAtomPrecedence;
    scanText(text,
             [&](std::size_t blank) { lowest = std::min(lowest, blankPrecedence(text, blank)); });
    return lowest;
}

SourceExpression SourceExpression::operand(std::string text)
{
    SourceExpression e;
    int lowest = kAtomPrecedence;
    std::size_t lastTopBlank = std::string::npos;
    const TextScan scan = scanText(text, [&](std::size_t blank) {
        lowest = std::min(lowest, blankPrecedence(text, blank));
        lastTopBlank = blank;
    });
    // Only a text that closes what it opens reads the same inside another one.
    if (scan.lowestDepth == 0 && scan.depth == 0 && !scan.inString) {
        const std::size_t first = text.find(' ');
        const std::size_t last = text.rfind(' ');
        e.m_precedence = lowest;
        e.m_hasBlank = first != std::string::npos;
        e.m_head = shortWord(e.m_hasBlank ? std::string_view(text).substr(0, first) : text);
        e.m_tail = shortWord(e.m_hasBlank ? std::string_view(text).substr(last + 1) : text);
        e.m_tailAtTop = e.m_hasBlank && lastTopBlank == last;
    }
    e.m_text = std::move(text);
    return e;
}

int SourceExpression::precedence() const
{
    return known() ? m_precedence : expressionPrecedence(m_text);
}

SourceExpression SourceExpression::binary(SourceExpression left, SourceExpression right,
                                          const std::string& name)
{
    const bool known = left.known() && right.known();
    const OperatorRow* op = operatorNamed(name);
    SourceExpression e;
    if (!op) {
        e.m_text = name + '(' + left.m_text + ", " + right.m_text + ')';
        if (known) {
            // Everything but the name stands inside the parentheses.
            e.m_precedence = kAtomPrecedence;
            e.m_hasBlank = true;
            e.m_head = kLongWord;
            e.m_tail = kLongWord;
        }
        return e;
    }

    // Equal precedence on the right keeps its parentheses: a - (b - c), but a - b - c.
    const bool wrapLeft = left.precedence() < op->precedence;
    const bool wrapRight = right.precedence() <= op->precedence;
    if (known) {
        // The blanks around the symbol read it; each unwrapped side keeps its own words, and
        // the blanks next to the symbol also read the left side's last and the right side's
        // first word.
        int lowest = op->precedence;
        if (!wrapLeft) {
            lowest = std::min(lowest, left.m_precedence);
            if (left.m_hasBlank && left.m_tailAtTop)
                lowest = std::min(lowest, wordPrecedence(left.m_tail));
        }
        if (!wrapRight) {
            lowest = std::min(lowest, right.m_precedence);
            if (right.m_hasBlank)
                lowest = std::min(lowest, wordPrecedence(right.m_head));
        }
        e.m_precedence = lowest;
        e.m_hasBlank = true;
        e.m_head = wrapLeft ? std::string(kLongWord) : left.m_head;
        if (wrapRight) {
            e.m_tail = kLongWord;
            e.m_tailAtTop = !right.m_hasBlank;
        } else {
            e.m_tail = right.m_tail;
            e.m_tailAtTop = !right.m_hasBlank || right.m_tailAtTop;
        }
    }
    // The left text grows in place, so a left-leaning chain copies nothing twice.
    e.m_text = std::move(left.m_text);
    if (wrapLeft) {
        e.m_text.insert(e.m_text.begin(), '(');
        e.m_text += ')';
    }
    e.m_text += ' ';
    e.m_text += op->symbol;
    e.m_text += ' ';
    if (wrapRight)
        e.m_text += '(';
    e.m_text += right.m_text;
    if (wrapRight)
        e.m_text += ')';
    return e;
}

SourceExpression SourceExpression::unary(SourceExpression operand, const std::string& name)
{
    SourceExpression e;
    if (name != "neg" && name != "not") {
        e.m_text = name + '(' + operand.m_text + ')';
        if (operand.known()) {
            e.m_precedence = kAtomPrecedence;
            e.m_hasBlank = operand.m_hasBlank;
            e.m_head = kLongWord;
            e.m_tail = kLongWord;
        }
        return e;
    }
    const std::string sign = name == "neg" ? "-" : "!";
    const bool wrap = operand.precedence() < kAtomPrecedence;
    if (operand.known()) {
        // The sign only lengthens the first word; the blanks read what they read before.
        e.m_precedence = kAtomPrecedence;
        e.m_hasBlank = operand.m_hasBlank;
        e.m_head = wrap ? std::string(kLongWord) : shortWord(sign + operand.m_head);
        if (!operand.m_hasBlank) {
            e.m_tail = e.m_head;
        } else if (wrap) {
            e.m_tail = kLongWord;
        } else {
            e.m_tail = operand.m_tail;
            e.m_tailAtTop = operand.m_tailAtTop;
        }
    }
    e.m_text = wrap ? sign + '(' + operand.m_text + ')' : sign + operand.m_text;
    return e;
}

void SourceExpression::apply(std::vector<SourceExpression>& stack, std::uint8_t sub)
{
    const std::string name = aluOperatorName(sub);
    if (stack.size() < 2 || dumper::isUnaryAlu(sub)) {
        if (!stack.empty())
            stack.back() = unary(std::move(stack.back()), name);
        return;
    }
    SourceExpression right = std::move(stack.back());
    stack.pop_back();
    stack.back() = binary(std::move(stack.back()), std::move(right), name);
}

} // namespace Inpa
