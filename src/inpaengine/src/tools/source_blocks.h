#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line-based reading of reconstructed source that the source patch planner uses for both
// the original and the edited text. It knows only the layout: block headers, braces, strings
// and comments; what a line does comes from the line map.

// Kinds up to StateMachine are top-level blocks, the rest their children.
enum class SourceBlockKind : int {
    Global = 0,
    Function = 1,
    Screen = 2,
    Menu = 3,
    StateMachine = 4,
    Line = 5,
    Item = 6,
    Init = 7,
    State = 8,
};

// One text, line by line; all four sequences are parallel, depth has one entry more.
struct SourceLines
{
    std::vector<std::string> lines;
    std::vector<std::string> trimmed;
    // Without blanks and "//" comments outside strings; empty for a non-code line.
    std::vector<std::string> canonical;
    // Brace depth at the start of each line.
    std::vector<int> depth;

    static SourceLines analyse(std::vector<std::string> lines);
};

struct SourceBlock
{
    SourceBlockKind kind = SourceBlockKind::Function;
    std::string name;
    // Canonical header line less one trailing "{".
    std::string header;
    // The type word of a global.
    std::string type;
    // The first two string literals of a LINE header; the first of an ITEM header.
    std::string label;
    std::string label2;
    int itemNumber = 0;
    // 0-based line indexes; the brace lines stay -1 until the body is found.
    int headerLine = 0;
    int openLine = -1;
    int closeLine = -1;
    // Lines of the body that belong to no child, blank and comment lines included.
    std::vector<int> statementLines;
    std::vector<SourceBlock> children;
};

struct SourceSplitError
{
    // 0-based.
    int line = 0;
    std::string message;
};

struct SourceSplit
{
    std::vector<SourceBlock> blocks;
    std::vector<SourceSplitError> errors;
};

// Lines at line feeds, one trailing carriage return dropped from each; no empty last line.
std::vector<std::string> splitSourceLines(const std::string& text);
std::string trimSourceLine(std::string_view line);
std::string canonicalSourceLine(std::string_view line);
// The string literals of a line in text order, escapes resolved.
std::vector<std::string> sourceStringLiterals(std::string_view line);
// Blocks are only usable when errors is empty.
SourceSplit splitSourceBlocks(const SourceLines& lines);
