#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The syntax tree of a source snippet. Every node owns its children, so dropping the root (or a
// parse that fails half-way) frees the whole tree. Types are the IPO value-type codes
// (ValueType), 0 for a type that is not known.
namespace Inpa {

struct SnippetExpr
{
    enum Kind : int {
        IntegerLiteral = 0,
        RealLiteral = 1,
        StringLiteral = 2,
        BoolLiteral = 3,
        // g_, l_ and p_ followed by a hexadecimal index: a variable the file already has.
        IndexedVariable = 4,
        NamedVariable = 5,
        Unary = 6,
        Binary = 7,
    };

    int kind = IntegerLiteral;
    // Of the token that made the node; of the operator for unary and binary nodes.
    int line = 0;
    int column = 0;
    // Literal text as written, name, or operator.
    std::string text;
    std::uint64_t integerValue = 0;
    double realValue = 0.0;
    bool boolValue = false;
    bool isGlobal = false;
    bool isHex = false;
    // A global index, or a local slot for l_ and p_ names.
    std::uint16_t index = 0;
    // The operand of a unary node, the left side of a binary one.
    std::unique_ptr<SnippetExpr> left;
    std::unique_ptr<SnippetExpr> right;
};

struct SnippetStmt;
using SnippetStmtList = std::vector<std::unique_ptr<SnippetStmt>>;

struct SnippetStmt
{
    enum Kind : int {
        Call = 0,
        Assignment = 1,
        Return = 2,
        If = 3,
        While = 4,
        Block = 5,
        Declaration = 6,
    };

    int kind = Call;
    // Of the statement's first token.
    int line = 0;
    int column = 0;
    // The called name, or the declared one.
    std::string name;
    std::vector<std::unique_ptr<SnippetExpr>> arguments;
    std::unique_ptr<SnippetExpr> target;
    // The assigned value, the condition of if and while, or a declaration's initial value.
    std::unique_ptr<SnippetExpr> value;
    // The then-branch, the loop body, or the statements of a block.
    SnippetStmtList body;
    SnippetStmtList elseBody;
    bool hasElse = false;
    std::uint8_t declaredType = 0;
    bool isGlobal = false;
};

struct SnippetParam
{
    enum Mode : int { In = 0, Out = 1, InOut = 2 };

    int mode = In;
    std::uint8_t type = 0;
    std::string name;
};

// A LINE of a SCREEN or an ITEM of a MENU.
struct SnippetBlockItem
{
    std::string label;
    // The second string of a LINE; empty for an ITEM.
    std::string secondText;
    // The ITEM key; 0 for a LINE.
    int key = 0;
    // Of the LINE or ITEM keyword.
    int line = 0;
    int column = 0;
    SnippetStmtList body;
};

struct SnippetItem
{
    enum Kind : int { Global = 0, Function = 1, Screen = 2, Menu = 3 };

    int kind = Global;
    std::string name;
    // Of the item's first token.
    int line = 0;
    int column = 0;
    std::uint8_t globalType = 0;
    std::vector<SnippetParam> parameters;
    // A function's statements, a SCREEN's own ones, or a MENU's INIT statements together with
    // the declarations written directly in the MENU.
    SnippetStmtList body;
    // The LINEs of a SCREEN or the ITEMs of a MENU, in source order.
    std::vector<SnippetBlockItem> blockItems;
};

// The word of a type code for messages: "bool" ... "object", "unknown" for 0 and codes without
// one.
std::string typeName(std::uint8_t type);

} // namespace Inpa
