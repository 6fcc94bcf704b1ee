/*
 * Cuts source text into nested blocks by looking at one line at a time, without parsing
 * statements. SourceLines::analyse prepares each line in trimmed and canonical form and records
 * the brace depth, and BlockSplitter then walks those parallel arrays by index. At top level it
 * recognises a header, lets findBody locate the two brace lines, and for the kinds that hold
 * children passes the body to readChildren. Bodies are kept as line indexes, so they mean
 * something only together with the SourceLines they came from. A top-level failure ends the walk,
 * while a failed child is recorded and reading goes on.
 */
#include "inpaengine/src/tools/source_blocks.h"

#include <QRegularExpression>
#include <QString>

#include <climits>
#include <cstdlib>

namespace {

// Edited text is outside input, and a pasted line can be very long: the patterns run on PCRE2,
// whose matching does not recurse per character. Without Unicode properties \w and \s are
// ASCII, as in the ECMAScript grammar the source language was defined with; "." is spelled out
// as ECMAScript reads it, and whole-line matches are anchored at the very end.
constexpr char kAnyChar[] = "[^\\n\\r\\x{2028}\\x{2029}]";

const QRegularExpression& blockNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\w+\\s+([A-Za-z_]\\w*)"));
    return pattern;
}

// Group 2 is the type word and group 3 the name; group 1 is just the optional prefix. It needs the
// trimmed line, because the canonical form has lost the blanks between the words.
const QRegularExpression& globalPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(global\\s+)?(bool|byte|int|long|real|string|ulong|numeric|object|void)"
                       "\\s+([A-Za-z_]\\w*)\\s*;")));
    return pattern;
}

// The parameter group is greedy and runs to the last ")", after which only blanks and one "{" may
// follow. So "f(int a) {" matches, but the call "f(1);" does not.
const QRegularExpression& functionPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([A-Za-z_]\\w*)\\s*\\((%1*)\\)\\s*\\{?").arg(QLatin1String(kAnyChar))));
    return pattern;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Makes "f(){" and "f()" with the brace on the next line yield the same header.
std::string withoutTrailingBrace(const std::string& canonical)
{
    if (!canonical.empty() && canonical.back() == '{')
        return canonical.substr(0, canonical.size() - 1);
    return canonical;
}

// The leading decimal number as atoi reads it, held to the range of int.
int leadingNumber(const std::string& text)
{
    // Text without leading digits gives 0. Where long is wider than int, the checks below stop the
    // cast from wrapping.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Entry i is the depth before line i, and the extra last entry is the depth after the final line.
// Comment state carries over from line to line, while string state starts afresh on each. Braces
// in strings and comments do not count.
std::vector<int> braceDepths(const std::vector<std::string>& lines)
{
    std::vector<int> depth(lines.size() + 1, 0);
    bool inComment = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int d = depth[i];
        bool inString = false;
        for (std::size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            const char next = k + 1 < line.size() ? line[k + 1] : '\0';
            if (inComment) {
                if (c == '*' && next == '/') {
                    inComment = false;
                    ++k;
                }
            } else if (inString) {
                // Skips the escaped character, so that \" does not end the string and expose a
                // later brace.
                if (c == '\\')
                    ++k;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '/' && next == '/') {
                break;
            } else if (c == '/' && next == '*') {
                inComment = true;
                ++k;
            } else if (c == '{') {
                ++d;
            } else if (c == '}') {
                --d;
            }
        }
        depth[i + 1] = d;
    }
    return depth;
}

class BlockSplitter
{
public:
    // Keeps a reference, so the SourceLines must outlive the splitter.
    explicit BlockSplitter(const SourceLines& lines)
        : m_s(lines)
    {
    }

    SourceSplit run();

private:
    int lineCount() const { return static_cast<int>(m_s.lines.size()); }
    const std::string& canonical(int i) const { return m_s.canonical[static_cast<std::size_t>(i)]; }
    // Valid up to and including lineCount(), which is why depth(i + 1) works for the last line.
    int depth(int i) const { return m_s.depth[static_cast<std::size_t>(i)]; }
    void error(int line, std::string message)
    {
        m_split.errors.push_back({ line, std::move(message) });
    }
    bool findBody(SourceBlock& block);
    void readChildren(SourceBlock& parent);
    bool startChild(const SourceBlock& parent, int line, SourceBlock& child) const;

    const SourceLines& m_s;
    SourceSplit m_split;
};

// Fills openLine and closeLine only on success; otherwise it records one error and leaves both at
// -1.
bool BlockSplitter::findBody(SourceBlock& block)
{
    const int h = block.headerLine;
    const int a = depth(h);
    const char* const noBrace = "expected '{' after this line (on its own line or at its end)";
    int open = -1;
    for (int i = h; i < lineCount(); ++i) {
        if (depth(i + 1) > a) {
            // The header line may end in its brace, but on a later line the brace must stand
            // alone.
            if (i > h && canonical(i) != "{")
                break;
            open = i;
            break;
        }
        // Only lines without code may come between the header and its brace.
        if (i > h && !canonical(i).empty())
            break;
    }
    if (open < 0) {
        error(h, noBrace);
        return false;
    }
    for (int j = open + 1; j < lineCount(); ++j) {
        // The first return to the header's depth closes the block. With a header at depth 0, a
        // nested "if" raises the depth from 1 to 2 and its "}" brings it back to 1, so the search
        // continues to the "}" that reaches 0.
        if (depth(j + 1) != a)
            continue;
        if (canonical(j) != "}") {
            error(j, "put the closing '}' of a block on its own line");
            return false;
        }
        block.openLine = open;
        block.closeLine = j;
        return true;
    }
    error(h, "missing '}' for this block");
    return false;
}

// Only identifies the header and fills the child's labels; the caller still has to find the body.
// Keywords are compared in canonical form, so spacing does not matter, while the literals come
// from the trimmed line.
bool BlockSplitter::startChild(const SourceBlock& parent, int line, SourceBlock& child) const
{
    const std::string& c = canonical(line);
    const std::string& trimmed = m_s.trimmed[static_cast<std::size_t>(line)];
    if (parent.kind == SourceBlockKind::Screen && startsWith(c, "LINE(")) {
        const std::vector<std::string> literals = sourceStringLiterals(trimmed);
        child.kind = SourceBlockKind::Line;
        child.label = literals.empty() ? std::string() : literals[0];
        child.label2 = literals.size() < 2 ? std::string() : literals[1];
    } else if (parent.kind != SourceBlockKind::Screen && (c == "INIT" || c == "INIT{")) {
        child.kind = SourceBlockKind::Init;
    } else if (parent.kind == SourceBlockKind::Menu && startsWith(c, "ITEM(")) {
        const std::vector<std::string> literals = sourceStringLiterals(trimmed);
        child.kind = SourceBlockKind::Item;
        // Skips the five characters of "ITEM(", so ITEM(3,"Exit") gives 3.
        child.itemNumber = leadingNumber(c.substr(5));
        child.label = literals.empty() ? std::string() : literals[0];
    } else if (parent.kind == SourceBlockKind::StateMachine && startsWith(c, "STATE\"")) {
        const std::vector<std::string> literals = sourceStringLiterals(trimmed);
        child.kind = SourceBlockKind::State;
        child.name = literals.empty() ? std::string() : literals[0];
    } else {
        return false;
    }
    child.headerLine = line;
    child.header = withoutTrailingBrace(c);
    return true;
}

void BlockSplitter::readChildren(SourceBlock& parent)
{
    // Child headers count only at this depth, so a similar line inside a nested body stays a
    // statement.
    const int d = depth(parent.openLine + 1);
    int i = parent.openLine + 1;
    while (i < parent.closeLine) {
        SourceBlock child;
        // startChild comes first, so that findBody reports missing braces only for real child
        // headers.
        if (depth(i) == d && !canonical(i).empty() && startChild(parent, i, child)
            && findBody(child)) {
            for (int k = child.openLine + 1; k < child.closeLine; ++k)
                child.statementLines.push_back(k);
            // Resumes behind the child, which keeps its lines out of the parent's statementLines.
            i = child.closeLine + 1;
            parent.children.push_back(std::move(child));
            continue;
        }
        // A child whose body was not found keeps its error; its line is an ordinary one.
        parent.statementLines.push_back(i);
        ++i;
    }
}

// Call it once per splitter, since the result is moved out of the member.
SourceSplit BlockSplitter::run()
{
    int line = 0;
    while (line < lineCount()) {
        if (canonical(line).empty()) {
            ++line;
            continue;
        }
        if (depth(line) != 0) {
            error(line, "braces do not match");
            break;
        }
        SourceBlock block;
        block.headerLine = line;
        block.header = withoutTrailingBrace(canonical(line));
        // Keywords are tested here with their following space, which the canonical line no longer
        // has.
        const std::string& t = m_s.trimmed[static_cast<std::size_t>(line)];
        const bool isScreen = startsWith(t, "SCREEN ");
        const bool isMenu = startsWith(t, "MENU ");
        if (isScreen || isMenu || startsWith(t, "STATEMACHINE ")) {
            block.kind = isScreen ? SourceBlockKind::Screen
                : isMenu          ? SourceBlockKind::Menu
                                  : SourceBlockKind::StateMachine;
            const QRegularExpressionMatch name
                = blockNamePattern().match(QString::fromStdString(t));
            if (name.hasMatch())
                block.name = name.captured(1).toStdString();
            // Without a closing line there is no place to resume, so the walk ends here.
            if (!findBody(block))
                break;
            readChildren(block);
            line = block.closeLine + 1;
            m_split.blocks.push_back(std::move(block));
            continue;
        }
        const QString text = QString::fromStdString(t);
        if (const QRegularExpressionMatch global = globalPattern().match(text); global.hasMatch()) {
            block.kind = SourceBlockKind::Global;
            block.type = global.captured(2).toStdString();
            block.name = global.captured(3).toStdString();
            m_split.blocks.push_back(std::move(block));
            ++line;
            continue;
        }
        const QRegularExpressionMatch function = functionPattern().match(text);
        if (!function.hasMatch()) {
            error(line, "expected a function, SCREEN, MENU, STATEMACHINE or global declaration");
            break;
        }
        block.kind = SourceBlockKind::Function;
        block.name = function.captured(1).toStdString();
        if (!findBody(block))
            break;
        for (int k = block.openLine + 1; k < block.closeLine; ++k)
            block.statementLines.push_back(k);
        line = block.closeLine + 1;
        m_split.blocks.push_back(std::move(block));
    }
    return std::move(m_split);
}

} // namespace

// "a\n\nb\n" gives "a", an empty line and "b"; empty text gives no lines.
std::vector<std::string> splitSourceLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        // Setting end to the text size for the last line matters twice: it bounds this substr, and
        // it makes start pass the end so that the loop stops.
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string trimSourceLine(std::string_view line)
{
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return std::string(line.substr(begin, end - begin));
}

// Example: "x = 1; // n" becomes "x=1;", while the string "a // b" keeps its blanks and slashes.
// Block comments are copied like code.
std::string canonicalSourceLine(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    bool inString = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (inString) {
            out += c;
            // Copies the escaped character along with its backslash, so an escaped quote cannot
            // end the string.
            if (c == '\\' && k + 1 < line.size())
                out += line[++k];
            else if (c == '"')
                inString = false;
        } else if (isBlank(c)) {
            continue;
        } else if (c == '/' && k + 1 < line.size() && line[k + 1] == '/') {
            break;
        } else {
            out += c;
            inString = c == '"';
        }
    }
    return out;
}

std::vector<std::string> sourceStringLiterals(std::string_view line)
{
    std::vector<std::string> literals;
    std::size_t k = 0;
    while (k < line.size()) {
        if (line[k] != '"') {
            ++k;
            continue;
        }
        std::string literal;
        ++k;
        while (k < line.size() && line[k] != '"') {
            if (line[k] == '\\' && k + 1 < line.size()) {
                const char escaped = line[k + 1];
                literal += escaped == 'n' ? '\n'
                    : escaped == 't'      ? '\t'
                    : escaped == 'r'      ? '\r'
                                          : escaped;
                k += 2;
            } else {
                literal += line[k++];
            }
        }
        ++k; // the closing quote, when there is one
        // A literal that is still open at the end of the line is kept with what was read.
        literals.push_back(std::move(literal));
    }
    return literals;
}

SourceLines SourceLines::analyse(std::vector<std::string> lines)
{
    SourceLines analysed;
    analysed.trimmed.reserve(lines.size());
    analysed.canonical.reserve(lines.size());
    for (const std::string& line : lines) {
        analysed.trimmed.push_back(trimSourceLine(line));
        analysed.canonical.push_back(canonicalSourceLine(line));
    }
    // Must run before the move below, which empties the raw lines it reads.
    analysed.depth = braceDepths(lines);
    analysed.lines = std::move(lines);
    return analysed;
}

SourceSplit splitSourceBlocks(const SourceLines& lines)
{
    return BlockSplitter(lines).run();
}
