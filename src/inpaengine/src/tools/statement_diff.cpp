/*
 * Compares the original and edited statement lines of one code block and records the edits that
 * turn the old code into the new. diffStatements feeds canonical lines to diffLines, and planHunk
 * sorts each resulting hunk by what the line map says about its original lines, then passes it to
 * the condition, insertion, deletion or replacement planner. Those append to the recorded edits
 * and the change list, or add an error. Block code is only read here, so all recorded positions
 * refer to the unedited code. Trial compilations decide whether a changed line really changes
 * code.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/tools/source_patch_planner.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <exception>

using Inpa::LineMapEntry;

namespace {

// Upper bound for the cells of the refinement table, original lines times edited lines. A hunk of
// 500 by 500 lines is still refined, one of 501 by 500 stays as it is.
constexpr std::size_t kRefineLimit = 250000;

// Lines that recur all over a block. They still match during the plain walk, but resynchronising
// on one of them could pair the end of one body with that of another.
bool isStructureLine(const std::string& canonical)
{
    return canonical.empty() || canonical == "{" || canonical == "}" || canonical == "else";
}

// compare clips the count to the text's length, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Phase 1: walk over equal lines and resynchronise on the nearest pair of equal code lines
// whose next lines agree too.
std::vector<DiffHunk> coarseHunks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b)
{
    std::vector<DiffHunk> hunks;
    std::size_t i = 0;
    std::size_t j = 0;
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    while (true) {
        // Both lists advance together, so i and j stand at the first differing pair, or at the end
        // of one list, when this stops.
        while (i < na && j < nb && a[i] == b[j]) {
            ++i;
            ++j;
        }
        if (i >= na && j >= nb)
            break;
        std::size_t ri = na;
        std::size_t rj = nb;
        bool found = false;
        // d is the total number of lines skipped and k the share taken from the original, so the
        // nearest resync point wins and, at equal distance, skipping edited lines is tried first.
        // With original A, B and edited A, X, B the walk stops at 1 and 1; d = 1, k = 0 pairs B
        // with B and gives the hunk [1, 1) against [1, 2), a pure insertion.
        for (std::size_t d = 1; d <= na + nb && !found; ++d) {
            for (std::size_t k = 0; k <= d && !found; ++k) {
                const std::size_t ii = i + k;
                const std::size_t jj = j + d - k;
                if (ii > na || jj > nb)
                    continue;
                // Reaching both ends at once also ends the search; the hunk then covers the rest
                // of both lists.
                const bool bothEnds = ii == na && jj == nb;
                // A single equal line may be coincidence, so the following lines must agree too,
                // unless one list ends there.
                const bool agree = ii < na && jj < nb && a[ii] == b[jj] && !isStructureLine(a[ii])
                    && (ii + 1 == na || jj + 1 == nb || a[ii + 1] == b[jj + 1]);
                if (bothEnds || agree) {
                    ri = ii;
                    rj = jj;
                    found = true;
                }
            }
        }
        hunks.push_back({ i, ri, j, rj });
        if (!found)
            break;
        // Continue at the matching pair itself; the walk above consumes it.
        i = ri;
        j = rj;
    }
    return hunks;
}

// Phase 2: a longest common subsequence inside one coarse hunk.
void refineHunk(const DiffHunk& hunk, const std::vector<std::string>& a,
                const std::vector<std::string>& b, std::vector<DiffHunk>& out)
{
    const std::size_t a0 = hunk.originalFirst;
    const std::size_t b0 = hunk.editedFirst;
    const std::size_t n = hunk.originalEnd - a0;
    const std::size_t m = hunk.editedEnd - b0;
    // A one-sided hunk has nothing to match, and one above the limit would need too large a table.
    // Both pass through whole.
    if (n == 0 || m == 0 || n * m > kRefineLimit) {
        out.push_back(hunk);
        return;
    }
    const std::size_t width = m + 1;
    // The extra row and column stay zero: they stand for an exhausted side and let the fill below
    // read x + 1 and y + 1 without a bounds check.
    std::vector<std::int32_t> table((n + 1) * width, 0);
    auto at = [&](std::size_t x, std::size_t y) -> std::int32_t& { return table[x * width + y]; };
    // Filled from the end, so at(x, y) is the length of the longest common subsequence of the
    // lines from x and y onwards. That lets the walk below run forwards.
    for (std::size_t x = n; x-- > 0;) {
        for (std::size_t y = m; y-- > 0;) {
            at(x, y) = a[a0 + x] == b[b0 + y] ? at(x + 1, y + 1) + 1
                                              : std::max(at(x + 1, y), at(x, y + 1));
        }
    }
    std::size_t x = 0;
    std::size_t y = 0;
    // Start of the gap since the last matched pair; a gap is emitted only when the next match or
    // the end closes it.
    std::size_t sx = 0;
    std::size_t sy = 0;
    while (x < n && y < m) {
        if (a[a0 + x] == b[b0 + y]) {
            if (sx < x || sy < y)
                out.push_back({ a0 + sx, a0 + x, b0 + sy, b0 + y });
            ++x;
            ++y;
            sx = x;
            sy = y;
        } else if (at(x + 1, y) < at(x, y + 1)) {
            // Skip the side that loses no later match. On a tie the original line is skipped
            // first.
            ++y;
        } else {
            ++x;
        }
    }
    // Lines after the last match form a final hunk.
    if (sx < n || sy < m)
        out.push_back({ a0 + sx, a0 + n, b0 + sy, b0 + m });
}

} // namespace

// The hunks come out in ascending order, do not overlap and hold absolute positions in the two
// lists, because refineHunk adds the coarse hunk's start back on.
std::vector<DiffHunk> diffLines(const std::vector<std::string>& original,
                                const std::vector<std::string>& edited)
{
    std::vector<DiffHunk> hunks;
    for (const DiffHunk& coarse : coarseHunks(original, edited))
        refineHunk(coarse, original, edited, hunks);
    return hunks;
}

// The type word must stand at the start or after a space, semicolon or brace, so "int x;" and
// "global int x = 1;" match while "print x;" does not.
bool containsDeclaration(const std::string& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("(^|[;{}\\s])(global\\s+)?(bool|byte|int|long|real|string)\\s+"
                       "[A-Za-z_]\\w*\\s*[=;]"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

// Uses the raw lines rather than the canonical ones. Hunk positions index editedIndexes, whose
// entries in turn index editedLines.
std::string hunkText(const DiffHunk& hunk, const std::vector<std::string>& editedLines,
                     const std::vector<int>& editedIndexes)
{
    std::string text;
    for (std::uint64_t p = hunk.editedFirst; p < hunk.editedEnd && p < editedIndexes.size(); ++p)
        text += editedLines[static_cast<std::size_t>(editedIndexes[p])] + '\n';
    return text;
}

// What one hunk is about while it is planned.
struct SourcePatchPlanner::HunkContext
{
    DiffHunk hunk;
    std::size_t blockIndex = 0;
    const std::vector<int>* original = nullptr;
    const std::vector<int>* edited = nullptr;
    std::size_t lastResort = 0;
    // Edited line that errors and deletions are reported at, since deleted lines have no place of
    // their own in the edited text.
    int anchor = 0;
    // Plain statements of the original side, with their lines.
    std::vector<const LineMapEntry*> plain;
    std::vector<int> plainLines;
    // The if or while header of the hunk, when it has one.
    const LineMapEntry* condition = nullptr;
    // Trimmed text of that header; it supplies the keyword and the wording of the error.
    std::string conditionLine;
    // Edited code lines.
    std::vector<int> code;
    // Code lines of both sides as the change list shows them.
    std::string before;
    std::string after;
};

// The sequence is taken before the push, so it equals the edit's index and keeps the recording
// order of edits that share a position.
void SourcePatchPlanner::recordEdit(int kind, std::uint64_t block, std::uint64_t first,
                                    std::uint64_t end, std::string text, int line,
                                    InsertJumpMode jumpMode)
{
    StatementEdit edit;
    edit.kind = kind;
    edit.block = block;
    edit.first = first;
    edit.end = end;
    edit.text = std::move(text);
    edit.line = line;
    edit.sequence = m_statementEdits.size();
    edit.jumpMode = jumpMode;
    m_statementEdits.push_back(std::move(edit));
}

// original and edited hold line numbers. The lists a and b are built one to one from them, so a
// hunk position is valid in either, but it is not a line number of the text.
void SourcePatchPlanner::diffStatements(std::size_t blockIndex, const std::vector<int>& original,
                                        const std::vector<int>& edited, std::size_t lastResort)
{
    std::vector<std::string> a;
    std::vector<std::string> b;
    a.reserve(original.size());
    b.reserve(edited.size());
    for (const int line : original)
        a.push_back(m_original.canonical[static_cast<std::size_t>(line)]);
    for (const int line : edited)
        b.push_back(m_edited.canonical[static_cast<std::size_t>(line)]);
    for (const DiffHunk& hunk : diffLines(a, b))
        planHunk(hunk, blockIndex, original, edited, lastResort);
}

// The hunk is classified completely before anything is recorded, so a refusal here leaves no
// partial edit of it behind.
void SourcePatchPlanner::planHunk(const DiffHunk& hunk, std::size_t blockIndex,
                                  const std::vector<int>& original, const std::vector<int>& edited,
                                  std::size_t lastResort)
{
    HunkContext h;
    h.hunk = hunk;
    h.blockIndex = blockIndex;
    h.original = &original;
    h.edited = &edited;
    h.lastResort = lastResort;
    // A hunk behind the last edited line, such as a deletion at the block's end, falls back to
    // that last line.
    if (!edited.empty())
        h.anchor = hunk.editedFirst < edited.size() ? edited[hunk.editedFirst] : edited.back();

    for (std::uint64_t p = hunk.originalFirst; p < hunk.originalEnd; ++p) {
        const int line = original[p];
        const auto at = static_cast<std::size_t>(line);
        if (m_original.canonical[at].empty())
            continue;
        const std::string& t = m_original.trimmed[at];
        const std::string structure = "this change touches block structure ('" + t
            + "', original line " + std::to_string(line + 1)
            + "); only statements, new blocks and if / while conditions can change";
        const LineMapEntry* e = lineEntry(line);
        // Without a statement entry there is no code range to replace, so touching such a line
        // refuses the whole hunk.
        if (!e || e->kind != LineMapEntry::kStatement) {
            addError(h.anchor, structure);
            return;
        }
        if (!hasJump(e->block, e->first, e->end)) {
            h.plain.push_back(e);
            h.plainLines.push_back(line);
            continue;
        }
        // A statement with a jump is acceptable only as the hunk's single if or while header; a
        // second one, or a jump of another form, counts as a structural change.
        if (h.condition || (!startsWith(t, "if (") && !startsWith(t, "while ("))) {
            addError(h.anchor, structure);
            return;
        }
        h.condition = e;
        h.conditionLine = t;
    }
    for (std::uint64_t p = hunk.editedFirst; p < hunk.editedEnd; ++p) {
        if (!m_edited.canonical[static_cast<std::size_t>(edited[p])].empty())
            h.code.push_back(edited[p]);
    }
    h.before = joinLines(m_original.lines, original, hunk.originalFirst, hunk.originalEnd, true);
    h.after = joinLines(m_edited.lines, edited, hunk.editedFirst, hunk.editedEnd, true);

    // When both sides hold only empty canonical lines, no branch applies and the hunk leaves no
    // trace.
    if (h.condition)
        planCondition(h);
    else if (h.plain.empty() && !h.code.empty())
        planInsertion(h);
    else if (!h.plain.empty() && h.code.empty())
        planDeletion(h);
    else if (!h.plain.empty())
        planReplacement(h);
}

// Only the code that computes the condition is exchanged. The Move and JmpNz closing the header's
// range stay, so the branch keeps its form. For a header at [10, 16) the jump is at 15, the Move
// at 14 and the recorded range is [10, 14).
void SourcePatchPlanner::planCondition(HunkContext& h)
{
    const std::string keyword = startsWith(h.conditionLine, "if") ? "if" : "while";
    // Stays empty unless there is exactly one edited code line, which makes the checks below
    // refuse the hunk.
    const std::string n = h.code.size() == 1
        ? m_edited.trimmed[static_cast<std::size_t>(h.code.front())]
        : std::string();
    const LineMapEntry& m = *h.condition;
    const bool shaped = m.block < m_model->blocks.size() && m.end >= m.first + 2
        && m.end <= m_model->blocks[m.block].code.size()
        && opcodeAt(m_model->blocks[m.block], m.end - 1u) == Inpa::Opcode::JmpNz
        && opcodeAt(m_model->blocks[m.block], m.end - 2u) == Inpa::Opcode::Move;
    // First opening and last closing parenthesis, so nested ones survive: "if ((a) && b) {" yields
    // "(a) && b".
    const std::size_t p = n.find('(');
    const std::size_t q = n.rfind(')');
    const bool accepted = h.plain.empty() && h.code.size() == 1
        && (startsWith(n, keyword + " (") || startsWith(n, keyword + "(")) && p != std::string::npos
        && q != std::string::npos && p < q && shaped;
    if (!accepted) {
        addError(h.anchor,
                 "an " + keyword + " line can only get a new condition: '" + h.conditionLine + "'");
        return;
    }
    const std::string text = n.substr(p + 1, q - p - 1);
    const std::size_t first = m.first;
    const std::size_t end = m.end - 2u;
    try {
        // Different text that compiles to the same code is no edit, and nothing is recorded or
        // listed.
        if (sameCode(m.block, first, end,
                     m_compiler.compileCondition(m.block, text, m.first, nullptr)))
            return;
    } catch (const std::exception&) {
        // Recorded anyway: applying the plan reports the compile error at this line.
    }
    recordEdit(StatementEdit::kCondition, m.block, first, end, text, h.code.front());
    addChange(h.code.front(), "condition", h.before, h.after);
}

// The insert position comes from the nearest non-empty original line above, else from the
// statement below, else from the edges of the block.
void SourcePatchPlanner::planInsertion(HunkContext& h)
{
    const std::vector<int>& original = *h.original;
    const int firstLine = (*h.edited)[h.hunk.editedFirst];
    auto canonical = [&](long long position) -> const std::string& {
        return m_original
            .canonical[static_cast<std::size_t>(original[static_cast<std::size_t>(position)])];
    };
    auto statementAt = [&](long long position) -> const LineMapEntry* {
        const LineMapEntry* e = lineEntry(original[static_cast<std::size_t>(position)]);
        return e && e->kind == LineMapEntry::kStatement ? e : nullptr;
    };

    const LineMapEntry* after = nullptr;
    long long r = static_cast<long long>(h.hunk.originalFirst) - 1;
    while (r >= 0 && canonical(r).empty())
        --r;
    if (r >= 0) {
        after = statementAt(r);
        // An opening brace has no code of its own, so the header above it is the anchor and the
        // new code goes to the start of the body.
        if (!after && canonical(r) == "{") {
            long long r2 = r - 1;
            while (r2 >= 0 && canonical(r2).empty())
                --r2;
            if (r2 >= 0)
                after = statementAt(r2);
        }
    }

    bool placed = true;
    std::uint64_t block = h.blockIndex;
    std::uint64_t at = 0;
    InsertJumpMode mode = InsertJumpMode::ForwardToNew;
    if (after) {
        block = after->block;
        at = after->end;
        // Behind a statement with a jump, such as a header, the default mode remains.
        if (!hasJump(after->block, after->first, after->end))
            mode = InsertJumpMode::KeepOld;
    } else {
        std::size_t next = h.hunk.originalEnd;
        while (next < original.size() && canonical(static_cast<long long>(next)).empty())
            ++next;
        if (next < original.size()) {
            const LineMapEntry* before = statementAt(static_cast<long long>(next));
            // A line follows but maps to no statement, so its code position is unknown and the
            // insertion is refused.
            placed = before != nullptr;
            if (before) {
                block = before->block;
                at = before->first;
            }
        } else if (r < 0) {
            // The block has no non-empty original line at all.
            at = h.lastResort;
        } else if (h.blockIndex < m_model->blocks.size()) {
            const IpoFileBlock& code = m_model->blocks[h.blockIndex];
            at = code.code.size();
            // Behind a final Ret the new code would not be reached. With 20 words and Ret at 19 it
            // goes in at 19.
            if (at > 0 && opcodeAt(code, at - 1) == Inpa::Opcode::Ret)
                --at;
        }
    }
    if (!placed) {
        addError(firstLine, "cannot tell where these new lines go; put them next to a statement");
        return;
    }
    recordEdit(StatementEdit::kInsert, block, at, at, hunkText(h.hunk, m_edited.lines, *h.edited),
               firstLine, mode);
    addChange(firstLine, "insert", {}, h.after);
}

// Each statement gets its own empty replacement, because the ranges need not adjoin or lie in the
// same block. The change list shows them as one entry, while m_deletions counts statements.
void SourcePatchPlanner::planDeletion(HunkContext& h)
{
    for (const LineMapEntry* e : h.plain) {
        recordEdit(StatementEdit::kReplace, e->block, e->first, e->end, {}, h.anchor);
        ++m_deletions;
    }
    addChange(h.anchor, "delete", h.before, {});
}

void SourcePatchPlanner::planReplacement(HunkContext& h)
{
    // With equal counts the lines are paired in order, which keeps edits small. This holds only if
    // each new line compiles alone; one failure drops all pairs and the hunk is replaced as a
    // whole.
    if (h.plain.size() == h.code.size()) {
        std::vector<std::vector<std::uint32_t>> compiled(h.code.size());
        bool all = true;
        for (std::size_t i = 0; i < h.code.size() && all; ++i) {
            all = compileStatementFor(
                *h.plain[i], m_edited.lines[static_cast<std::size_t>(h.code[i])], compiled[i]);
        }
        if (all) {
            for (std::size_t i = 0; i < h.code.size(); ++i) {
                const LineMapEntry& e = *h.plain[i];
                if (sameCode(e.block, e.first, e.end, compiled[i]))
                    continue;
                const auto line = static_cast<std::size_t>(h.code[i]);
                recordEdit(StatementEdit::kReplace, e.block, e.first, e.end, m_edited.lines[line],
                           h.code[i]);
                // Map entries count lines from 1, the line lists from 0.
                addChange(h.code[i], "replace", m_original.trimmed[e.line - 1u],
                          m_edited.trimmed[line]);
            }
            return;
        }
    }
    const int firstLine = (*h.edited)[h.hunk.editedFirst];
    const LineMapEntry& head = *h.plain.front();
    // The first statement's range takes the entire new text and the others are deleted. Three
    // statements turned into two lines give one replacement and two deletions.
    recordEdit(StatementEdit::kReplace, head.block, head.first, head.end,
               hunkText(h.hunk, m_edited.lines, *h.edited), firstLine);
    for (std::size_t i = 1; i < h.plain.size(); ++i) {
        const LineMapEntry& e = *h.plain[i];
        recordEdit(StatementEdit::kReplace, e.block, e.first, e.end, {}, h.anchor);
        ++m_deletions;
    }
    addChange(firstLine, "replace", h.before, h.after);
}

// A declaration is refused even if it would compile, so its hunk is replaced as one text and the
// declaration stays together with the lines around it.
bool SourcePatchPlanner::compileStatementFor(const LineMapEntry& entry, const std::string& text,
                                             std::vector<std::uint32_t>& code)
{
    if (containsDeclaration(text))
        return false;
    try {
        code = m_compiler.compileStatements(entry.block, text, entry.first);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Compares word by word: the low byte is the opcode, the next byte the sub code and the upper 16
// bits the operand. 0x00030201 has opcode 1, sub code 2 and operand 3.
bool SourcePatchPlanner::sameCode(std::size_t blockIndex, std::size_t first, std::size_t end,
                                  const std::vector<std::uint32_t>& code) const
{
    if (blockIndex >= m_model->blocks.size() || end < first)
        return false;
    const std::vector<std::uint32_t>& old = m_model->blocks[blockIndex].code;
    if (end > old.size() || end - first != code.size())
        return false;
    const int oldConstants = m_model->constantsBlockIndex();
    const int newConstants = m_work.constantsBlockIndex();
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::uint32_t o = old[first + i];
        const std::uint32_t w = code[i];
        if ((o & 0xFFFF) != (w & 0xFFFF))
            return false;
        const std::uint8_t op
            = canonicalOpcode(static_cast<std::uint8_t>(o & 0xFF), m_model->major == 1);
        const std::uint8_t sub = static_cast<std::uint8_t>((o >> 8) & 0xFF);
        const std::size_t oldOperand = o >> 16;
        const std::size_t newOperand = w >> 16;
        // These operands are indexes into the constants block. The old code refers to the model's
        // pool and the new code to that of m_work, so the values are compared: index 3 and index 7
        // are equal if both entries hold the same constant.
        const bool constant
            = (op == Inpa::Opcode::Load && sub == Inpa::Scope::Const) || op == Inpa::Opcode::CallE;
        if (!constant) {
            if (oldOperand != newOperand)
                return false;
            continue;
        }
        // Without a constants block, or with an index outside it, equality cannot be shown and the
        // code counts as changed.
        if (oldConstants < 0 || newConstants < 0)
            return false;
        const auto& oldPool = m_model->blocks[static_cast<std::size_t>(oldConstants)].constants;
        const auto& newPool = m_work.blocks[static_cast<std::size_t>(newConstants)].constants;
        if (oldOperand >= oldPool.size() || newOperand >= newPool.size())
            return false;
        if (oldPool[oldOperand] != newPool[newOperand])
            return false;
    }
    return true;
}
