#pragma once

#include "inpaengine/src/tools/snippet_lexer.h"
#include "inpaengine/src/tools/snippet_tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Inpa {

// Recursive-descent parser over the tokens of one snippet, in the language the reconstructed
// source is written in. Every failure throws IpoCompileError at the offending token; nothing of
// a failed parse survives. Lives for one compile request.
class SnippetParser
{
public:
    // Nested bodies, parentheses and prefixes together: every level costs stack of the thread
    // that parses (the GUI thread's), and the source is typed or pasted by the user. Deeper than
    // the reconstructed source ever nests its statements.
    static constexpr int kMaxNesting = 256;
    // The most operators one expression may stack on each other, so that the tree stays cheap
    // to walk and to free however long an operator chain is.
    static constexpr int kMaxExpressionDepth = 1024;

    explicit SnippetParser(std::vector<SnippetToken> tokens);

    // Globals, functions, SCREENs and MENUs, in source order.
    std::vector<SnippetItem> parseTopLevel();
    // Statements up to the end of the text; empty ones are dropped.
    SnippetStmtList parseStatementsToEnd();
    // One expression that fills the whole text.
    std::unique_ptr<SnippetExpr> parseExpressionOnly();

    // The six type words, case-sensitive: "bool" 1 ... "string" 6; 0 for any other word.
    static std::uint8_t typeFromWord(std::string_view word);

private:
    class Nesting;

    const SnippetToken& tokenAt(std::size_t lookahead = 0) const;
    const SnippetToken& current() const { return tokenAt(0); }
    void advance();
    bool isKeyword(std::string_view word) const;
    bool isPunct(std::string_view text, std::size_t lookahead = 0) const;
    void expect(std::string_view text);
    std::string expectName();
    std::string expectString();
    [[noreturn]] static void failAt(const SnippetToken& token, const std::string& message);
    [[noreturn]] static void failUnexpected(const SnippetToken& token);

    // The keyword, name, "(", ")" and "{" of a SCREEN or MENU.
    SnippetItem openHolder(int kind);
    SnippetItem parseGlobal();
    SnippetItem parseScreen();
    SnippetItem parseMenu();
    SnippetItem parseFunction();
    SnippetBlockItem parseLine();
    SnippetBlockItem parseMenuItem();

    // Null for an empty statement.
    std::unique_ptr<SnippetStmt> parseStatement();
    SnippetStmtList parseBlock();
    SnippetStmtList parseBody();
    std::unique_ptr<SnippetStmt> parseIf();
    std::unique_ptr<SnippetStmt> parseWhile();
    std::unique_ptr<SnippetStmt> parseDeclaration();
    std::unique_ptr<SnippetStmt> parseCall();
    std::unique_ptr<SnippetStmt> parseAssignment();

    // The operators of this level and the stronger ones; level 0 is "||", level 8 "*" and "/",
    // level 9 only a unary expression.
    std::unique_ptr<SnippetExpr> parseExpression(int level);
    std::unique_ptr<SnippetExpr> parseUnary();
    std::unique_ptr<SnippetExpr> parsePrimary();
    void checkExpressionDepth(const SnippetToken& op) const;

    std::vector<SnippetToken> m_tokens;
    std::size_t m_position = 0;
    int m_nesting = 0;
    // Nodes from the root to the deepest leaf of the expression parsed last.
    int m_expressionDepth = 0;
};

// g_, l_ or p_ followed by at least one hexadecimal digit and nothing else: the names the
// reconstructed source gives to the variables a file already has.
bool isExistingVariableName(std::string_view name);

} // namespace Inpa
