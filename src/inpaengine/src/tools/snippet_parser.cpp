/*
 * Builds the syntax tree of a snippet by recursive descent over the lexer's tokens. There are
 * three ways in: parseTopLevel for definitions, parseStatementsToEnd for loose statements and
 * parseExpressionOnly for a single expression. They share the cursor m_position, and each parse
 * method leaves it on the first token it did not use. m_nesting bounds the recursion of the
 * parser, while m_expressionDepth carries the height of the expression tree just built. The first
 * error throws IpoCompileError with a token's position. Whether a name exists or types fit
 * together is not checked here.
 */
#include "inpaengine/src/tools/snippet_parser.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/tools/ipo_source_expression.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace Inpa {

namespace {

constexpr char kExpectedType[] = "expected a type (bool byte int long real string)";
// Matched in parseStatement to give these words a clear message of their own.
constexpr const char* kUnsupportedKeywords[] = { "goto", "for", "switch", "do" };

// The digits of text as an unsigned number in the base; false when they are not all digits of
// it or the number does not fit.
bool readUnsigned(std::string_view digits, int base, std::uint64_t& value)
{
    const char* end = digits.data() + digits.size();
    const std::from_chars_result r = std::from_chars(digits.data(), end, value, base);
    // from_chars stops at the first character that is no digit, so the pointer test is what
    // refuses trailing text such as "12z".
    return !digits.empty() && r.ec == std::errc() && r.ptr == end;
}

// An ITEM key read with the base its prefix gives ("0x" hexadecimal, a leading 0 octal), as far
// as its digits go; keys that do not fit an int are as far out of range as the largest one.
int itemKey(const std::string& text)
{
    // "0x10" is 16, "010" is 8 and "12" is 12. This differs from parsePrimary, where the literal
    // 010 is ten.
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    } else if (digits.size() > 1 && digits[0] == '0') {
        digits.remove_prefix(1);
        base = 8;
    }
    std::uint64_t value = 0;
    const std::from_chars_result r
        = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<int>::max();
    // No digit of the base was found, as with "08", where an 8 follows the octal prefix.
    if (r.ec != std::errc())
        return 0;
    return static_cast<int>(
        std::min<std::uint64_t>(value, std::uint64_t(std::numeric_limits<int>::max())));
}

// The type code of a type word, 0 for any other token.
std::uint8_t typeOfToken(const SnippetToken& token)
{
    // The kind is checked first, so a string whose content is "int" does not count as a type.
    return token.kind == SnippetToken::Identifier ? SnippetParser::typeFromWord(token.text)
                                                  : std::uint8_t(0);
}

SnippetItem newItem(int kind, const SnippetToken& first)
{
    SnippetItem item;
    item.kind = kind;
    item.line = first.line;
    item.column = first.column;
    return item;
}

// The position of the first token stays with the statement, so that it can still be located after
// the tokens are gone.
std::unique_ptr<SnippetStmt> newStatement(int kind, const SnippetToken& first)
{
    auto statement = std::make_unique<SnippetStmt>();
    statement->kind = kind;
    statement->line = first.line;
    statement->column = first.column;
    return statement;
}

// The text is kept too: the operator's spelling for unary and binary nodes, the token's own text
// for leaves.
std::unique_ptr<SnippetExpr> newExpression(int kind, const SnippetToken& token)
{
    auto expression = std::make_unique<SnippetExpr>();
    expression->kind = kind;
    expression->line = token.line;
    expression->column = token.column;
    expression->text = token.text;
    return expression;
}

} // namespace

// One more level of nesting for as long as it lives; refuses the level beyond the limit at the
// token that opens it.
class SnippetParser::Nesting
{
public:
    Nesting(SnippetParser& parser, const SnippetToken& opening)
        : m_parser(parser)
    {
        // Thrown before the increment. The destructor does not run for an object whose constructor
        // throws, so the counter stays balanced.
        if (m_parser.m_nesting >= kMaxNesting) {
            failAt(opening,
                   "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
        }
        ++m_parser.m_nesting;
    }
    ~Nesting() { --m_parser.m_nesting; }
    // A copy would lower the counter a second time when it is destroyed.
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    SnippetParser& m_parser;
};

// Makes sure the list ends with an End token. tokenAt, advance and the loops that run until End
// all rely on it, even for an empty list.
SnippetParser::SnippetParser(std::vector<SnippetToken> tokens)
    : m_tokens(std::move(tokens))
{
    if (m_tokens.empty() || m_tokens.back().kind != SnippetToken::End)
        m_tokens.emplace_back();
}

std::uint8_t SnippetParser::typeFromWord(std::string_view word)
{
    // Walks the codes from Bool to String, so these must stay contiguous. The comparison is exact,
    // whereas isKeyword ignores case.
    for (std::uint8_t type = ValueType::Bool; type <= ValueType::String; ++type) {
        if (word == valueTypeWord(type))
            return type;
    }
    return 0;
}

// True for g_, l_ or p_ followed by hex digits alone: "g_1F" matches, "g_" and "l_count" do not.
// "p_add" matches as well, since a and d are hex digits, and so cannot be declared as a new
// variable.
bool isExistingVariableName(std::string_view name)
{
    if (name.size() <= 2 || (name[0] != 'g' && name[0] != 'l' && name[0] != 'p') || name[1] != '_')
        return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

// Looking past the end gives the End token again, so callers may look ahead without a bounds
// check.
const SnippetToken& SnippetParser::tokenAt(std::size_t lookahead) const
{
    return m_tokens[std::min(m_position + lookahead, m_tokens.size() - 1)];
}

void SnippetParser::advance()
{
    // Stays on the End token once it is reached.
    if (m_position < m_tokens.size() - 1)
        ++m_position;
}

bool SnippetParser::isKeyword(std::string_view word) const
{
    // Keywords are ordinary identifiers to the lexer. They are recognised here by context and in
    // any letter case.
    const SnippetToken& token = current();
    return token.kind == SnippetToken::Identifier && equalsIgnoringCase(token.text, word);
}

bool SnippetParser::isPunct(std::string_view text, std::size_t lookahead) const
{
    // The kind test keeps a string literal "(" from passing as a parenthesis.
    const SnippetToken& token = tokenAt(lookahead);
    return token.kind == SnippetToken::Punctuation && token.text == text;
}

void SnippetParser::failAt(const SnippetToken& token, const std::string& message)
{
    throw IpoCompileError(message, token.line, token.column);
}

// Throws on both paths, so parseStatement and parsePrimary may end a branch with it and return
// nothing.
void SnippetParser::failUnexpected(const SnippetToken& token)
{
    if (token.kind == SnippetToken::End)
        failAt(token, "unexpected end of input");
    failAt(token, "unexpected '" + token.text + "'");
}

// Consumes the wanted token or throws at the one found instead, as in "expected ';' before '}'".
void SnippetParser::expect(std::string_view text)
{
    if (isPunct(text)) {
        advance();
        return;
    }
    const SnippetToken& token = current();
    std::string message = "expected '" + std::string(text) + "'";
    message
        += token.kind == SnippetToken::End ? " at end of input" : " before '" + token.text + "'";
    failAt(token, message);
}

std::string SnippetParser::expectName()
{
    // Any identifier is accepted, keywords included.
    const SnippetToken& token = current();
    if (token.kind != SnippetToken::Identifier)
        failAt(token, "expected a name");
    // Moves just the index, so the reference still denotes the name that was read.
    advance();
    return token.text;
}

std::string SnippetParser::expectString()
{
    const SnippetToken& token = current();
    if (token.kind != SnippetToken::String)
        failAt(token, "expected a \"string\"");
    advance();
    return token.text;
}

std::vector<SnippetItem> SnippetParser::parseTopLevel()
{
    std::vector<SnippetItem> items;
    while (current().kind != SnippetToken::End) {
        const SnippetToken& first = current();
        // At this level a type word alone starts a global: "int x;" means the same as "global int
        // x;". Inside statements the word global is needed for that.
        if (isKeyword("global") || typeOfToken(first) != 0) {
            items.push_back(parseGlobal());
        } else if (isKeyword("SCREEN")) {
            items.push_back(parseScreen());
        } else if (isKeyword("MENU")) {
            items.push_back(parseMenu());
        } else if (first.kind == SnippetToken::Identifier && isPunct("(", 1)) {
            // Tested after SCREEN and MENU, so those words open their own blocks and do not begin
            // a function definition.
            items.push_back(parseFunction());
        } else {
            failAt(first, "expected global, SCREEN, MENU or a function definition");
        }
    }
    return items;
}

SnippetStmtList SnippetParser::parseStatementsToEnd()
{
    SnippetStmtList statements;
    while (current().kind != SnippetToken::End) {
        // parseStatement returns null for a lone ';', which is left out of the list.
        if (std::unique_ptr<SnippetStmt> statement = parseStatement())
            statements.push_back(std::move(statement));
    }
    return statements;
}

std::unique_ptr<SnippetExpr> SnippetParser::parseExpressionOnly()
{
    std::unique_ptr<SnippetExpr> expression = parseExpression(0);
    // The expression must use up the whole input: "a b" is refused at b.
    const SnippetToken& token = current();
    if (token.kind != SnippetToken::End)
        failAt(token, "unexpected '" + token.text + "' after the expression");
    return expression;
}

SnippetItem SnippetParser::parseGlobal()
{
    const SnippetToken& first = current();
    SnippetItem item = newItem(SnippetItem::Global, first);
    if (isKeyword("global"))
        advance();
    const SnippetToken& typeWord = current();
    item.globalType = typeOfToken(typeWord);
    if (item.globalType == 0)
        failAt(first, kExpectedType);
    advance();
    item.name = expectName();
    // Caught ahead of expect so that the user reads the reason and not just that a ';' is missing.
    if (isPunct("="))
        failAt(current(), "a global gets its value in code (assign it in a function or INIT)");
    expect(";");
    return item;
}

// Reads the common head "SCREEN name() {" or "MENU name() {" and leaves the cursor on the first
// token of the body. The caller has to read up to the closing brace. No Nesting is taken, so this
// brace does not count as a level.
SnippetItem SnippetParser::openHolder(int kind)
{
    SnippetItem item = newItem(kind, current());
    advance();
    item.name = expectName();
    expect("(");
    expect(")");
    expect("{");
    return item;
}

SnippetItem SnippetParser::parseScreen()
{
    const SnippetToken& first = current();
    SnippetItem item = openHolder(SnippetItem::Screen);
    while (!isPunct("}")) {
        // Reported at the SCREEN keyword, because the end of the text would not tell which brace
        // is open.
        if (current().kind == SnippetToken::End)
            failAt(first, "missing '}' of SCREEN " + item.name);
        // Must come before parseStatement, which would take "LINE(" for a call. Lines and loose
        // statements go to separate lists, so their order relative to each other is not kept.
        if (isKeyword("LINE"))
            item.blockItems.push_back(parseLine());
        else if (std::unique_ptr<SnippetStmt> statement = parseStatement())
            item.body.push_back(std::move(statement));
    }
    advance();
    return item;
}

// Reads LINE("label", "second text") { ... }. Both strings and the braces are required.
SnippetBlockItem SnippetParser::parseLine()
{
    SnippetBlockItem line;
    line.line = current().line;
    line.column = current().column;
    advance();
    expect("(");
    line.label = expectString();
    expect(",");
    line.secondText = expectString();
    expect(")");
    line.body = parseBlock();
    return line;
}

// Declarations and the contents of INIT blocks all end up in item.body in source order, while each
// ITEM becomes a block item. Several INIT blocks simply follow one another.
SnippetItem SnippetParser::parseMenu()
{
    const SnippetToken& first = current();
    SnippetItem item = openHolder(SnippetItem::Menu);
    while (!isPunct("}")) {
        if (current().kind == SnippetToken::End)
            failAt(first, "missing '}' of MENU " + item.name);
        if (isKeyword("INIT")) {
            advance();
            SnippetStmtList init = parseBlock();
            // The statements are moved out one by one, as they are held by unique_ptr. This also
            // removes the INIT braces as a level of the tree.
            std::move(init.begin(), init.end(), std::back_inserter(item.body));
        } else if (isKeyword("ITEM")) {
            item.blockItems.push_back(parseMenuItem());
        } else if (std::unique_ptr<SnippetStmt> statement = parseStatement()) {
            // Of the loose statements a menu accepts declarations, and a lone ';' passes because
            // it yields no statement.
            if (statement->kind != SnippetStmt::Declaration)
                failAt(first, "MENU code belongs in INIT { } or ITEM(...) { }");
            item.body.push_back(std::move(statement));
        }
    }
    advance();
    return item;
}

// Reads ITEM(key, "label") { ... }. The key must be a plain integer token, so "-1" is refused at
// its sign.
SnippetBlockItem SnippetParser::parseMenuItem()
{
    SnippetBlockItem menuItem;
    menuItem.line = current().line;
    menuItem.column = current().column;
    advance();
    expect("(");
    const SnippetToken& key = current();
    if (key.kind != SnippetToken::Integer)
        failAt(key, "expected the item key number (1-20)");
    menuItem.key = itemKey(key.text);
    advance();
    expect(",");
    menuItem.label = expectString();
    expect(")");
    menuItem.body = parseBlock();
    return menuItem;
}

// Reads "name(in: int a, out: string b) { ... }". A function has no return type, and results leave
// through its out and inout parameters.
SnippetItem SnippetParser::parseFunction()
{
    const SnippetToken& first = current();
    SnippetItem item = newItem(SnippetItem::Function, first);
    item.name = first.text;
    advance();
    expect("(");
    // A parameter follows every comma, so "f(in: int a,)" is refused at the ')'.
    for (bool more = !isPunct(")"); more;) {
        const SnippetToken& modeWord = current();
        SnippetParam parameter;
        // Mode words are compared exactly, unlike keywords: "In:" is refused.
        if (modeWord.kind == SnippetToken::Identifier && modeWord.text == "in")
            parameter.mode = SnippetParam::In;
        else if (modeWord.kind == SnippetToken::Identifier && modeWord.text == "out")
            parameter.mode = SnippetParam::Out;
        else if (modeWord.kind == SnippetToken::Identifier && modeWord.text == "inout")
            parameter.mode = SnippetParam::InOut;
        else
            failAt(modeWord, "expected in:, out: or inout:");
        advance();
        expect(":");
        const SnippetToken& typeWord = current();
        parameter.type = typeOfToken(typeWord);
        if (parameter.type == 0)
            failAt(typeWord, kExpectedType);
        advance();
        parameter.name = expectName();
        item.parameters.push_back(std::move(parameter));
        more = isPunct(",");
        if (more)
            advance();
    }
    expect(")");
    item.body = parseBlock();
    return item;
}

// The order of the tests decides the meaning. Keywords come first, because "if (", "while (" and
// "for (" would otherwise look like calls. Returns null for an empty statement, which callers must
// expect.
std::unique_ptr<SnippetStmt> SnippetParser::parseStatement()
{
    const SnippetToken& first = current();
    if (isPunct(";")) {
        advance();
        return nullptr;
    }
    if (isPunct("{")) {
        std::unique_ptr<SnippetStmt> block = newStatement(SnippetStmt::Block, first);
        block->body = parseBlock();
        return block;
    }
    if (isKeyword("return")) {
        advance();
        expect(";");
        return newStatement(SnippetStmt::Return, first);
    }
    if (isKeyword("if"))
        return parseIf();
    if (isKeyword("while"))
        return parseWhile();
    // A type word starts a declaration only when a name follows it. In "int(x);" it is read as the
    // name of a call instead.
    if (isKeyword("global")
        || (typeOfToken(first) != 0 && tokenAt(1).kind == SnippetToken::Identifier)) {
        return parseDeclaration();
    }
    for (const char* word : kUnsupportedKeywords) {
        if (isKeyword(word))
            failAt(first, "'" + first.text + "' is not supported");
    }
    if (first.kind == SnippetToken::Identifier && isPunct("(", 1))
        return parseCall();
    // The lexer makes "==" one token, so "a == b;" does not pass as an assignment and is refused
    // below.
    if (first.kind == SnippetToken::Identifier && isPunct("=", 1))
        return parseAssignment();
    failUnexpected(first);
}

SnippetStmtList SnippetParser::parseBlock()
{
    const SnippetToken& open = current();
    expect("{");
    // Taken after the brace is confirmed and held until the block returns, so each open block
    // counts as one level.
    const Nesting nesting(*this, open);
    SnippetStmtList statements;
    while (!isPunct("}")) {
        // Points at the opening brace that was left unclosed.
        if (current().kind == SnippetToken::End)
            failAt(open, "missing '}'");
        if (std::unique_ptr<SnippetStmt> statement = parseStatement())
            statements.push_back(std::move(statement));
    }
    advance();
    return statements;
}

SnippetStmtList SnippetParser::parseBody()
{
    // parseBlock counts its own level, so none is added here.
    if (isPunct("{"))
        return parseBlock();
    // A body without braces recurses just the same and must count. An "else if" chain therefore
    // uses one level for each further if.
    const Nesting nesting(*this, current());
    SnippetStmtList statements;
    if (std::unique_ptr<SnippetStmt> statement = parseStatement())
        statements.push_back(std::move(statement));
    return statements;
}

std::unique_ptr<SnippetStmt> SnippetParser::parseIf()
{
    std::unique_ptr<SnippetStmt> statement = newStatement(SnippetStmt::If, current());
    advance();
    expect("(");
    statement->value = parseExpression(0);
    expect(")");
    statement->body = parseBody();
    // The else is taken by the innermost if still being read, so in "if (a) if (b) x(); else y();"
    // it belongs to b.
    if (isKeyword("else")) {
        advance();
        // Recorded separately because "else ;" leaves elseBody empty.
        statement->hasElse = true;
        statement->elseBody = parseBody();
    }
    return statement;
}

std::unique_ptr<SnippetStmt> SnippetParser::parseWhile()
{
    std::unique_ptr<SnippetStmt> statement = newStatement(SnippetStmt::While, current());
    advance();
    expect("(");
    statement->value = parseExpression(0);
    expect(")");
    statement->body = parseBody();
    return statement;
}

// Reads "int x;", "int x = 1;" or the same with global in front. Without an initial value,
// statement->value stays null.
std::unique_ptr<SnippetStmt> SnippetParser::parseDeclaration()
{
    std::unique_ptr<SnippetStmt> statement = newStatement(SnippetStmt::Declaration, current());
    if (isKeyword("global")) {
        statement->isGlobal = true;
        advance();
    }
    const SnippetToken& typeWord = current();
    statement->declaredType = typeOfToken(typeWord);
    if (statement->declaredType == 0)
        failAt(typeWord, kExpectedType);
    advance();
    const SnippetToken& name = current();
    if (name.kind != SnippetToken::Identifier)
        failAt(name, "expected a variable name");
    // parsePrimary reads such a name as an index into existing variables, so a variable declared
    // under it could not be reached by name.
    if (isExistingVariableName(name.text))
        failAt(name, "'" + name.text + "' is reserved for existing variables");
    statement->name = name.text;
    advance();
    if (isPunct("=")) {
        advance();
        statement->value = parseExpression(0);
    }
    expect(";");
    return statement;
}

// Calls exist as statements alone; parsePrimary has no form for a call inside an expression.
std::unique_ptr<SnippetStmt> SnippetParser::parseCall()
{
    std::unique_ptr<SnippetStmt> statement = newStatement(SnippetStmt::Call, current());
    statement->name = current().text;
    advance();
    expect("(");
    if (!isPunct(")")) {
        for (;;) {
            // An argument must follow every comma, so "f(a,)" is refused at the ')'.
            statement->arguments.push_back(parseExpression(0));
            if (!isPunct(","))
                break;
            advance();
        }
    }
    expect(")");
    expect(";");
    return statement;
}

std::unique_ptr<SnippetStmt> SnippetParser::parseAssignment()
{
    const SnippetToken& first = current();
    std::unique_ptr<SnippetStmt> statement = newStatement(SnippetStmt::Assignment, first);
    // Going through parsePrimary gives a target the same reading as an operand. "true = 1;" yields
    // a BoolLiteral and is refused below.
    statement->target = parsePrimary();
    if (statement->target->kind != SnippetExpr::IndexedVariable
        && statement->target->kind != SnippetExpr::NamedVariable) {
        failAt(first, "can only assign to a variable");
    }
    expect("=");
    statement->value = parseExpression(0);
    expect(";");
    return statement;
}

// Level is the weakest operator level this call may consume. In "a - b - c" the call for the right
// side reads b and stops at the second '-', which is one level too weak for it. The loop then
// builds (a - b) - c.
std::unique_ptr<SnippetExpr> SnippetParser::parseExpression(int level)
{
    // Precedence climbing over the reconstruction's own operator table: one call per operand
    // instead of one per level, and the same left-leaning tree the levels give.
    std::unique_ptr<SnippetExpr> left = parseUnary();
    // Height of the tree in left. It is saved here because parsing the right side overwrites
    // m_expressionDepth.
    int depth = m_expressionDepth;
    for (;;) {
        const SnippetToken& op = current();
        if (op.kind != SnippetToken::Punctuation)
            break;
        // A precedence of 0 becomes -1, which lies below any level asked for and so ends the
        // expression.
        const int opLevel = operatorPrecedence(op.text) - 1;
        if (opLevel < level)
            break;
        advance();
        // One level stronger on the right: operators of one level group to the left.
        std::unique_ptr<SnippetExpr> right = parseExpression(opLevel + 1);
        // One more than the taller side: with leaves at 1, "a - b - c" gives 2 and then 3. A long
        // flat chain grows the tree in this loop without recursion, so Nesting does not see it and
        // this separate limit is needed.
        m_expressionDepth = std::max(depth, m_expressionDepth) + 1;
        checkExpressionDepth(op);
        depth = m_expressionDepth;
        std::unique_ptr<SnippetExpr> node = newExpression(SnippetExpr::Binary, op);
        node->left = std::move(left);
        node->right = std::move(right);
        left = std::move(node);
    }
    // Leaves the height of the returned tree for the caller, which adds its own operator on top.
    m_expressionDepth = depth;
    return left;
}

// Unary operators bind tighter than binary ones: "-a + b" is (-a) + b. The operand is read by the
// same method, so "!!a" and "--a" work, and Nesting bounds that recursion. "-5" becomes a Unary
// node over the literal 5.
std::unique_ptr<SnippetExpr> SnippetParser::parseUnary()
{
    if (!isPunct("-") && !isPunct("!"))
        return parsePrimary();
    const SnippetToken& op = current();
    const Nesting nesting(*this, op);
    advance();
    std::unique_ptr<SnippetExpr> node = newExpression(SnippetExpr::Unary, op);
    node->left = parseUnary();
    ++m_expressionDepth;
    checkExpressionDepth(op);
    return node;
}

void SnippetParser::checkExpressionDepth(const SnippetToken& op) const
{
    // A tree of exactly kMaxExpressionDepth levels is still accepted.
    if (m_expressionDepth > kMaxExpressionDepth) {
        failAt(op,
               "expression too deep (more than " + std::to_string(kMaxExpressionDepth)
                   + " operators nested)");
    }
}

// Reads one operand and leaves its height in m_expressionDepth: 1 for a leaf, the height of the
// inner tree for parentheses.
std::unique_ptr<SnippetExpr> SnippetParser::parsePrimary()
{
    const SnippetToken& token = current();
    std::unique_ptr<SnippetExpr> node;
    switch (token.kind) {
    case SnippetToken::Integer: {
        node = newExpression(SnippetExpr::IntegerLiteral, token);
        // With the prefix cut off, "0x1F" is read as "1F" in base 16.
        node->isHex = token.text.size() >= 3 && (token.text[1] == 'x' || token.text[1] == 'X');
        const std::string_view digits
            = std::string_view(token.text).substr(node->isHex ? std::size_t(2) : std::size_t(0));
        // A leading zero does not make a decimal literal octal here.
        if (!readUnsigned(digits, node->isHex ? 16 : 10, node->integerValue)
            || node->integerValue > 0xFFFFFFFFu) {
            failAt(token, "number too large: " + token.text);
        }
        break;
    }
    case SnippetToken::Real:
        node = newExpression(SnippetExpr::RealLiteral, token);
        node->realValue = cStrtod(token.text.c_str(), nullptr);
        break;
    case SnippetToken::String:
        node = newExpression(SnippetExpr::StringLiteral, token);
        break;
    case SnippetToken::Identifier:
        // Tested before variable names, in any letter case, so neither word can be read as a
        // variable.
        if (equalsIgnoringCase(token.text, "true") || equalsIgnoringCase(token.text, "false")) {
            node = newExpression(SnippetExpr::BoolLiteral, token);
            node->boolValue = equalsIgnoringCase(token.text, "true");
        } else if (isExistingVariableName(token.text)) {
            node = newExpression(SnippetExpr::IndexedVariable, token);
            // "g_1F" becomes global index 31. The prefixes l_ and p_ both give a non-global index,
            // so l_3 and p_3 differ in their text alone.
            node->isGlobal = token.text[0] == 'g';
            std::uint64_t index = 0;
            // The index must fit 16 bits, so g_FFFF is the last one accepted.
            if (!readUnsigned(std::string_view(token.text).substr(2), 16, index)
                || index > 0xFFFF) {
                failAt(token, "variable index too large: " + token.text);
            }
            node->index = static_cast<std::uint16_t>(index);
        } else {
            node = newExpression(SnippetExpr::NamedVariable, token);
        }
        break;
    case SnippetToken::Punctuation:
        if (token.text == "(") {
            const Nesting nesting(*this, token);
            advance();
            node = parseExpression(0);
            expect(")");
            // Returns directly, because the inner expression has already moved the cursor and set
            // the depth. The shared tail would skip one token too many and reset the depth to 1.
            // Parentheses add no node of their own.
            return node;
        }
        failUnexpected(token);
    // Reached at the End token, when an operand is missing.
    default:
        failUnexpected(token);
    }
    advance();
    // A leaf is a tree of height 1, from which parseUnary and parseExpression count upward.
    m_expressionDepth = 1;
    return node;
}

} // namespace Inpa
