/*
 * Compares the reconstructed source with its edited text and turns the differences into a plan of
 * changes, errors and notes. Both texts are split into blocks, which are paired by kind and name;
 * each pair goes to the method for its kind, which queues statement, label and child block edits
 * in the planner's members. The line map leads from a header line of the original text to its
 * block in the model. Edited blocks without a partner are queued as new or refused. If no error
 * turns up, the model and names are copied into the plan and applyEdits patches those copies.
 */
#include "inpaengine/src/tools/source_patch_planner.h"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <utility>

using Inpa::LineMapEntry;

namespace {

using BlockKey = std::pair<SourceBlockKind, std::string>;

constexpr char kEscapedLabelRefusal[]
    = "labels with \\ or \" cannot be changed in free edit (use the IPO editor's line editing)";

// The whole name has to be g, l or p, an underscore and hex digits: g_1F matches, g_speed does
// not.
bool isGeneratedName(const std::string& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[glp]_[0-9A-Fa-f]+")));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

// Looks for a backslash or a double quote, the two characters the refusal text above names.
bool holdsEscapedCharacter(const std::string& label)
{
    return label.find_first_of("\\\"") != std::string::npos;
}

// When several children have the kind the last one counts; null means there is none. The pointer
// leads into parent.children and lives no longer than that vector stays unchanged.
const SourceBlock* lastChildOfKind(const SourceBlock& parent, SourceBlockKind kind)
{
    const SourceBlock* found = nullptr;
    for (const SourceBlock& child : parent.children) {
        if (child.kind == kind)
            found = &child;
    }
    return found;
}

// Walking the map visits the ITEMs by ascending number, whatever their order in the text. If a
// number occurs twice, the later ITEM replaces the earlier one.
std::map<int, const SourceBlock*> itemsByNumber(const SourceBlock& menu)
{
    std::map<int, const SourceBlock*> items;
    for (const SourceBlock& child : menu.children) {
        if (child.kind == SourceBlockKind::Item)
            items[child.itemNumber] = &child;
    }
    return items;
}

std::string joinedBody(const std::vector<std::string>& lines, const SourceBlock& child)
{
    return joinLines(lines, child.statementLines, 0, child.statementLines.size(), false);
}

// 0-based line of the edited text on which the joined body starts; a child without statement lines
// falls back to its header.
int bodyLineOf(const SourceBlock& child)
{
    return child.statementLines.empty() ? child.headerLine : child.statementLines.front();
}

} // namespace

// Keeps pointers to the model, names and line map, so the caller must keep these alive while the
// planner is in use. m_work is a separate copy of the model, and m_compiler is constructed from
// it, which requires m_work to be declared ahead of it in the class.
SourcePatchPlanner::SourcePatchPlanner(const IpoFileModel& model, const SnippetNames& names,
                                       const std::string& source,
                                       const std::vector<LineMapEntry>& lineMap,
                                       const std::string& edited)
    : m_model(&model)
    , m_names(&names)
    , m_lineMap(&lineMap)
    , m_original(SourceLines::analyse(splitSourceLines(source)))
    , m_edited(SourceLines::analyse(splitSourceLines(edited)))
    , m_work{ model.major, model.minor, model.magic, model.blocks }
    , m_compiler(m_work)
{
}

// Takes a 0-based line of the edited text and stores it 1-based; a negative line is stored as 0,
// for errors that belong to no line.
void SourcePatchPlanner::addError(int line, const std::string& text)
{
    m_plan.errors.push_back({ IpoEditFinding::kError, line < 0 ? 0 : line + 1, text });
}

// Takes a 0-based line like addError, but has no special case for a negative one, so callers pass
// a real line.
void SourcePatchPlanner::addChange(int line, const std::string& kind, const std::string& before,
                                   const std::string& after)
{
    m_plan.changes.push_back({ line + 1, kind, before, after });
}

const LineMapEntry* SourcePatchPlanner::lineEntry(int line) const
{
    if (line < 0)
        return nullptr;
    const auto wanted = static_cast<std::uint32_t>(line) + 1;
    const auto it = std::lower_bound(
        m_lineMap->begin(), m_lineMap->end(), wanted,
        [](const LineMapEntry& entry, std::uint32_t value) { return entry.line < value; });
    return it != m_lineMap->end() && it->line == wanted ? &*it : nullptr;
}

// Makes sense only for blocks of the original text, which the line map describes. A result of -1
// tells the caller that there is no model block to edit.
long long SourcePatchPlanner::blockOfHeader(const SourceBlock& block) const
{
    const LineMapEntry* entry = lineEntry(block.headerLine);
    return entry ? static_cast<long long>(entry->block) : -1;
}

// Only the low byte of the code word holds the opcode; whether major is 1 decides how it is
// brought to its canonical form.
std::uint8_t SourcePatchPlanner::opcodeAt(const IpoFileBlock& block, std::size_t index) const
{
    return canonicalOpcode(static_cast<std::uint8_t>(block.code[index] & 0xFF),
                           m_model->major == 1);
}

bool SourcePatchPlanner::hasJump(std::size_t blockIndex, std::size_t first, std::size_t end) const
{
    return rangeHoldsJump(*m_model, blockIndex, first, end);
}

// The fallback insertion point handed to diffStatements for blocks that start with code of their
// own to skip: FUNCTION, MENU and STATEMACHINE. SCREEN code, LINEs, ITEMs and STATEs pass 0
// instead.
std::size_t SourcePatchPlanner::lastResortPoint(std::size_t blockIndex)
{
    return blockCodeStart(m_work, m_compiler.symbols(), blockIndex);
}

// Each return moves m_plan out, so a planner is good for one call.
SourcePatchPlan SourcePatchPlanner::makePlan()
{
    SourceSplit original = splitSourceBlocks(m_original);
    // A failure here does not come from the user's edit. Finding lines refer to the edited text,
    // so the original line goes into the message and the finding itself has none.
    if (!original.errors.empty()) {
        const SourceSplitError& first = original.errors.front();
        addError(-1,
                 "internal: the decompiled source does not parse (original line "
                     + std::to_string(first.line + 1) + ": " + first.message + ")");
        return std::move(m_plan);
    }
    SourceSplit edited = splitSourceBlocks(m_edited);
    if (!edited.errors.empty()) {
        for (const SourceSplitError& error : edited.errors)
            addError(error.line, error.message);
        return std::move(m_plan);
    }
    // Moved into the members before any pointer is taken: the pairing below and m_newBlocks, which
    // applyEdits reads later, point into these vectors.
    m_originalBlocks = std::move(original.blocks);
    m_editedBlocks = std::move(edited.blocks);
    if (m_editedBlocks.empty()) {
        addError(-1, "no source found in the text");
        return std::move(m_plan);
    }

    // Blocks of one key (a file may hold two FUNCTIONs of one name) pair in order of occurrence.
    std::map<BlockKey, std::vector<const SourceBlock*>> originals;
    for (const SourceBlock& block : m_originalBlocks)
        originals[{ block.kind, block.name }].push_back(&block);
    std::map<BlockKey, std::size_t> taken;
    std::size_t matched = 0;
    for (const SourceBlock& block : m_editedBlocks) {
        const BlockKey key{ block.kind, block.name };
        const auto found = originals.find(key);
        // Starts at 0 for a key seen for the first time. With two FUNCTIONs of one name in the
        // original and three in the edited text, the third finds no partner left and is treated as
        // new.
        std::size_t& occurrence = taken[key];
        if (found != originals.end() && occurrence < found->second.size()) {
            const SourceBlock& o = *found->second[occurrence++];
            ++matched;
            checkBlock(o, block);
            continue;
        }
        const std::size_t line = static_cast<std::size_t>(block.headerLine);
        if (block.kind == SourceBlockKind::StateMachine) {
            addError(block.headerLine, "new STATEMACHINEs cannot be added yet");
        } else if (block.kind == SourceBlockKind::Global && isGeneratedName(block.name)) {
            // A name of the generated pattern without a partner in the original is refused rather
            // than declared as a new global.
            addError(block.headerLine,
                     "'" + block.name + "' does not exist; give a new global a name of its own");
        } else {
            m_newBlocks.push_back(&block);
            addChange(block.headerLine,
                      block.kind == SourceBlockKind::Global ? "new global" : "new block", {},
                      m_edited.trimmed[line]);
        }
    }

    // A top-level block left out of the text is not a deletion: with 12 original blocks and 10
    // matched, the other 2 just get a note and stay in the model.
    if (const std::size_t missing = m_originalBlocks.size() - matched; missing > 0) {
        m_plan.notes.push_back(std::to_string(missing)
                               + " blocks / declarations are not in the text and stay unchanged");
    }
    // A removed LINE or ITEM counts as 5, so four of them alone make 20 and pass, while a fifth
    // sets the flag. The flag does not keep the plan from being applied.
    if (m_deletions > 20) {
        m_plan.manyDeletions = true;
        m_plan.notes.push_back("Many deletions (" + std::to_string(m_deletions)
                               + " statements, LINEs or ITEMs counted). Check that the text is "
                                 "complete.");
    }
    // With errors the plan keeps its empty model. applyEdits can add errors of its own, so an
    // empty list at this point does not yet mean that the plan is usable.
    if (m_plan.errors.empty()) {
        m_plan.model = *m_model;
        m_plan.names = *m_names;
        applyEdits();
    }
    return std::move(m_plan);
}

// The pairing key holds kind and name, so both blocks are known to agree in these and the switch
// needs to look at one of them only.
void SourcePatchPlanner::checkBlock(const SourceBlock& original, const SourceBlock& edited)
{
    switch (edited.kind) {
    case SourceBlockKind::Global:
        if (edited.type != original.type)
            addError(edited.headerLine, "the type of an existing global cannot change");
        break;
    case SourceBlockKind::Function:
        planFunction(original, edited);
        break;
    case SourceBlockKind::Screen:
        planScreen(original, edited);
        break;
    case SourceBlockKind::Menu:
        planMenu(original, edited);
        break;
    case SourceBlockKind::StateMachine:
        planStateMachine(original, edited);
        break;
    default:
        break;
    }
}

// Gets here with the name already equal, so a differing header means a change elsewhere in it. A
// FUNCTION renamed to an unused name finds no partner instead: it is queued as a new block, and
// the old one stays.
void SourcePatchPlanner::planFunction(const SourceBlock& original, const SourceBlock& edited)
{
    if (original.header != edited.header) {
        addError(edited.headerLine,
                 "a function header (name, parameters) cannot change: '"
                     + m_edited.trimmed[static_cast<std::size_t>(edited.headerLine)] + "'");
        return;
    }
    const long long b = blockOfHeader(original);
    if (b < 0)
        return;
    const auto block = static_cast<std::size_t>(b);
    diffStatements(block, original.statementLines, edited.statementLines, lastResortPoint(block));
}

// Queues a label change for an existing LINE or ITEM. True also covers an unchanged header; false
// means the change was refused with an error. The block index is used on the model unchecked, so
// callers rule out -1 first.
bool SourcePatchPlanner::planLabels(std::uint64_t block, const SourceBlock& original,
                                    const SourceBlock& edited, const char* kind)
{
    if (original.header == edited.header)
        return true;
    // The reconstruction writes labels as stored, while the text is read back with escapes:
    // such a label would not come back as it is.
    const IpoFileBlock& stored = m_model->blocks[static_cast<std::size_t>(block)];
    const bool isLine = edited.kind == SourceBlockKind::Line;
    // The second label matters for a LINE only; for an ITEM an empty one is queued.
    if (holdsEscapedCharacter(stored.arg1) || (isLine && holdsEscapedCharacter(stored.arg2))) {
        addError(edited.headerLine, kEscapedLabelRefusal);
        return false;
    }
    m_labelEdits.push_back(
        { block, edited.label, isLine ? edited.label2 : std::string(), edited.headerLine });
    addChange(edited.headerLine, kind,
              m_original.trimmed[static_cast<std::size_t>(original.headerLine)],
              m_edited.trimmed[static_cast<std::size_t>(edited.headerLine)]);
    return true;
}

// The text by which planScreen compares LINEs: the header and the canonical code lines. Lines with
// an empty canonical form are left out, so adding or removing one does not make a child count as
// changed.
std::string SourcePatchPlanner::childText(const SourceBlock& child,
                                          const std::vector<std::string>& canonical) const
{
    std::string text = child.header;
    for (const int line : child.statementLines) {
        const std::string& c = canonical[static_cast<std::size_t>(line)];
        if (!c.empty())
            text += '\n' + c;
    }
    return text;
}

// Plans the SCREEN's own statements first and then its children. Children with equal text are
// aligned by a longest common subsequence, and the runs between them go to pairScreenChildren,
// which sorts them into changed, deleted and added.
void SourcePatchPlanner::planScreen(const SourceBlock& original, const SourceBlock& edited)
{
    const long long h = blockOfHeader(original);
    if (h < 0)
        return;
    if (original.header != edited.header) {
        addError(edited.headerLine, "a SCREEN header cannot change");
        return;
    }
    const auto screen = static_cast<std::size_t>(h);
    // The SCREEN's own code is stored in the block right behind it, provided that block is a
    // ScreenFunc.
    if (screen + 1 < m_model->blocks.size()
        && m_model->blocks[screen + 1].type == Inpa::BlockType::ScreenFunc) {
        diffStatements(screen + 1, original.statementLines, edited.statementLines, 0);
    }

    const std::size_t n = original.children.size();
    const std::size_t m = edited.children.size();
    std::vector<std::string> oText;
    std::vector<std::string> eText;
    for (const SourceBlock& child : original.children)
        oText.push_back(childText(child, m_original.canonical));
    for (const SourceBlock& child : edited.children)
        eText.push_back(childText(child, m_edited.canonical));
    // lcs[x][y] is the number of children that can be matched in order from original x and edited
    // y onwards. The extra row and column stay 0, so the backward fill can read x + 1 and y + 1 at
    // the ends. Original A B C against edited A C gives lcs[0][0] = 2.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t x = n; x-- > 0;) {
        for (std::size_t y = m; y-- > 0;) {
            lcs[x][y] = oText[x] == eText[y] ? lcs[x + 1][y + 1] + 1
                                             : std::max(lcs[x + 1][y], lcs[x][y + 1]);
        }
    }

    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::size_t> deleted;
    std::vector<std::size_t> added;
    std::vector<std::size_t> pendingOriginal;
    std::vector<std::size_t> pendingEdited;
    // Settles the unmatched children collected since the last equal one. Because it runs at each
    // equal child, no pair can reach across one.
    auto flush = [&] {
        pairScreenChildren(pendingOriginal, pendingEdited, original, edited, pairs, deleted, added);
        pendingOriginal.clear();
        pendingEdited.clear();
    };
    std::size_t x = 0;
    std::size_t y = 0;
    while (x < n || y < m) {
        if (x == n) {
            pendingEdited.push_back(y++);
        } else if (y == m) {
            pendingOriginal.push_back(x++);
        } else if (oText[x] == eText[y]) {
            // Equal children need no edit and are not recorded as a pair; they just close the run
            // before them.
            flush();
            ++x;
            ++y;
        } else if (lcs[x][y + 1] < lcs[x + 1][y]) {
            // Skips the side that keeps the longer match. In A B C against A C, at B and C,
            // lcs[1][2] is 0 and lcs[2][1] is 1, so B is set aside and C meets C next. On a tie
            // the edited child is set aside.
            pendingOriginal.push_back(x++);
        } else {
            pendingEdited.push_back(y++);
        }
    }
    // The last run has no equal child behind it that would settle it.
    flush();

    for (const auto& [oi, ei] : pairs) {
        const SourceBlock& o = original.children[oi];
        const SourceBlock& e = edited.children[ei];
        const long long k = blockOfHeader(o);
        if (k < 0)
            continue;
        // The result is not needed: a refused label has left an error, which keeps makePlan from
        // applying anything, and the statements are still compared.
        planLabels(static_cast<std::uint64_t>(k), o, e, "LINE label");
        diffStatements(static_cast<std::size_t>(k), o.statementLines, e.statementLines, 0);
    }
    for (const std::size_t oi : deleted) {
        const SourceBlock& o = original.children[oi];
        const long long k = blockOfHeader(o);
        if (k < 0)
            continue;
        // A removed LINE has no place in the edited text, so the edit and its preview point at the
        // SCREEN header.
        m_deletedChildren.push_back(
            { static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(k), edited.headerLine });
        m_deletions += 5;
        addChange(edited.headerLine, "delete LINE in " + original.name,
                  m_original.trimmed[static_cast<std::size_t>(o.headerLine)], {});
    }
    for (const std::size_t ei : added) {
        const SourceBlock& e = edited.children[ei];
        // The position is the index among all edited children. It fits because applyEdits removes
        // the deleted LINEs first and then inserts the new ones in ascending order. The 0 fills
        // the item number, which a LINE lacks.
        m_newChildren.push_back({ static_cast<std::uint64_t>(h), ei, e.label, e.label2, 0,
                                  joinedBody(m_edited.lines, e), e.headerLine, bodyLineOf(e) });
        addChange(e.headerLine, "new LINE in " + original.name, {},
                  m_edited.trimmed[static_cast<std::size_t>(e.headerLine)]);
    }
}

// Splits one run of unmatched children in two passes: equal headers first, then similar code.
// Whatever remains is deleted or added. The index lists refer to o.children and e.children, and
// the results are appended, since planScreen calls this once per run.
void SourcePatchPlanner::pairScreenChildren(const std::vector<std::size_t>& original,
                                            const std::vector<std::size_t>& edited,
                                            const SourceBlock& o, const SourceBlock& e,
                                            std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                                            std::vector<std::size_t>& deleted,
                                            std::vector<std::size_t>& added)
{
    std::vector<bool> originalPaired(original.size(), false);
    std::vector<bool> editedPaired(edited.size(), false);
    // Each edited child takes the first free original with the same header, so repeated headers
    // pair in order of occurrence.
    for (std::size_t q = 0; q < edited.size(); ++q) {
        for (std::size_t p = 0; p < original.size(); ++p) {
            if (!originalPaired[p]
                && o.children[original[p]].header == e.children[edited[q]].header) {
                originalPaired[p] = true;
                editedPaired[q] = true;
                pairs.emplace_back(original[p], edited[q]);
                break;
            }
        }
    }

    // Sorted because set_intersection requires it, and without duplicates, so a line repeated
    // within a child counts once in the similarity.
    auto codeLines = [](const SourceBlock& child, const std::vector<std::string>& canonical) {
        std::vector<std::string> set;
        for (const int line : child.statementLines) {
            const std::string& c = canonical[static_cast<std::size_t>(line)];
            if (!c.empty())
                set.push_back(c);
        }
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        return set;
    };
    std::vector<std::size_t> rest; // originals still unpaired
    std::vector<std::size_t> unused; // positions in edited still unpaired
    for (std::size_t p = 0; p < original.size(); ++p) {
        if (!originalPaired[p])
            rest.push_back(original[p]);
    }
    for (std::size_t q = 0; q < edited.size(); ++q) {
        if (!editedPaired[q])
            unused.push_back(edited[q]);
    }
    // Fixed before the loop: if just one child is left on each side, they pair even with nothing
    // in common, as one changed LINE instead of a deletion and an addition.
    const bool oneToOne = rest.size() == 1 && unused.size() == 1;
    std::vector<bool> used(unused.size(), false);
    std::size_t cursor = 0;
    for (const std::size_t oi : rest) {
        const std::vector<std::string> a = codeLines(o.children[oi], m_original.canonical);
        // The lowest similarity accepted. Since the test below is >=, 2 common lines of 4 and 3
        // give 2 / 4 = 0.5 and still pair, and among equally good candidates the last one wins.
        double best = 0.5;
        std::size_t bestAt = unused.size();
        for (std::size_t u = cursor; u < unused.size(); ++u) {
            if (used[u])
                continue;
            const std::vector<std::string> b = codeLines(e.children[unused[u]], m_edited.canonical);
            std::vector<std::string> common;
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                                  std::back_inserter(common));
            const std::size_t larger = std::max(a.size(), b.size());
            // Two children without code would divide by 0; taking 1 instead gives 0 / 1, which is
            // below the limit.
            const double similarity
                = static_cast<double>(common.size()) / static_cast<double>(larger < 2 ? 1 : larger);
            if (similarity >= best) {
                best = similarity;
                bestAt = u;
            }
        }
        if (bestAt < unused.size()) {
            pairs.emplace_back(oi, unused[bestAt]);
            used[bestAt] = true;
            // The next original searches behind this match only, so pairs found by similarity keep
            // their order. Edited children skipped on the way end up as added.
            cursor = bestAt + 1;
        } else if (oneToOne) {
            pairs.emplace_back(oi, unused.front());
            used.front() = true;
        } else {
            deleted.push_back(oi);
        }
    }
    for (std::size_t u = 0; u < unused.size(); ++u) {
        if (!used[u])
            added.push_back(unused[u]);
    }
}

// Pairs ITEMs by number, not by position or label, so reordering them in the text changes nothing.
// INIT code is compared against the MENU block itself, while each ITEM has a block of its own.
void SourcePatchPlanner::planMenu(const SourceBlock& original, const SourceBlock& edited)
{
    const long long f = blockOfHeader(original);
    if (f < 0)
        return;
    if (original.header != edited.header) {
        addError(edited.headerLine, "a MENU header cannot change");
        return;
    }
    // Lines directly in the MENU are tolerated while their canonical form is empty; the first one
    // with code ends the planning of this MENU.
    for (const int line : edited.statementLines) {
        if (!m_edited.canonical[static_cast<std::size_t>(line)].empty()) {
            addError(line, "MENU code belongs in INIT { } or ITEM(...) { }");
            return;
        }
    }
    const auto menu = static_cast<std::size_t>(f);
    // Without an INIT in the edited text the existing code stays. If only the edited text has one,
    // it is compared with an empty list, so its statements count as new.
    if (const SourceBlock* init = lastChildOfKind(edited, SourceBlockKind::Init)) {
        const SourceBlock* before = lastChildOfKind(original, SourceBlockKind::Init);
        diffStatements(menu, before ? before->statementLines : std::vector<int>(),
                       init->statementLines, lastResortPoint(menu));
    }

    const std::map<int, const SourceBlock*> originalItems = itemsByNumber(original);
    const std::map<int, const SourceBlock*> editedItems = itemsByNumber(edited);
    // Changing an ITEM's number from 3 to 5, with 5 unused, makes it a new ITEM 5 here and a
    // deleted ITEM 3 in the loop below; its old block is not carried over.
    for (const auto& [number, e] : editedItems) {
        const auto found = originalItems.find(number);
        if (found == originalItems.end()) {
            // Unlike a new LINE, a new ITEM is given no position of its own from the text but goes
            // behind the existing children.
            m_newChildren.push_back({ menu,
                                      NewChildBlock::kAfterLastChild,
                                      e->label,
                                      {},
                                      static_cast<std::uint64_t>(number),
                                      joinedBody(m_edited.lines, *e),
                                      e->headerLine,
                                      bodyLineOf(*e) });
            addChange(e->headerLine, "new ITEM in " + original.name, {},
                      m_edited.trimmed[static_cast<std::size_t>(e->headerLine)]);
            continue;
        }
        const SourceBlock& o = *found->second;
        const long long k = blockOfHeader(o);
        if (k < 0)
            continue;
        planLabels(static_cast<std::uint64_t>(k), o, *e, "ITEM label");
        diffStatements(static_cast<std::size_t>(k), o.statementLines, e->statementLines, 0);
    }
    for (const auto& [number, o] : originalItems) {
        if (editedItems.count(number) != 0)
            continue;
        const long long k = blockOfHeader(*o);
        if (k < 0)
            continue;
        // Like a removed LINE, it is reported at the header of its parent in the edited text and
        // weighs 5 towards the deletion warning.
        m_deletedChildren.push_back({ menu, static_cast<std::uint64_t>(k), edited.headerLine });
        m_deletions += 5;
        addChange(edited.headerLine, "delete ITEM in " + original.name,
                  m_original.trimmed[static_cast<std::size_t>(o->headerLine)], {});
    }
}

// Plans statement changes only. The loop runs over the edited children, so a STATE left out of the
// text is not deleted and keeps its code.
void SourcePatchPlanner::planStateMachine(const SourceBlock& original, const SourceBlock& edited)
{
    const long long a = blockOfHeader(original);
    if (a < 0)
        return;
    if (original.header != edited.header) {
        addError(edited.headerLine, "a STATEMACHINE header cannot change");
        return;
    }
    const auto machine = static_cast<std::size_t>(a);
    const SourceBlock* before = lastChildOfKind(original, SourceBlockKind::Init);
    const SourceBlock* after = lastChildOfKind(edited, SourceBlockKind::Init);
    // INIT is compared only when both texts have one; an INIT that was added or left out queues
    // nothing.
    if (before && after) {
        diffStatements(machine, before->statementLines, after->statementLines,
                       lastResortPoint(machine));
    }
    for (const SourceBlock& state : edited.children) {
        if (state.kind != SourceBlockKind::State)
            continue;
        const SourceBlock* o = nullptr;
        // There is no break, so of several STATEs with one name the last is taken.
        for (const SourceBlock& candidate : original.children) {
            if (candidate.kind == SourceBlockKind::State && candidate.name == state.name)
                o = &candidate;
        }
        if (!o) {
            addError(state.headerLine, "new STATEs cannot be added yet");
            continue;
        }
        if (const long long k = blockOfHeader(*o); k >= 0)
            diffStatements(static_cast<std::size_t>(k), o->statementLines, state.statementLines, 0);
    }
}

// The planner lives only for this call, so the references need to last no longer. The model and
// names passed in stay untouched; the patched copies are in the returned plan.
SourcePatchPlan planSourceEdit(const IpoFileModel& model, const SnippetNames& names,
                               const std::string& source,
                               const std::vector<Inpa::LineMapEntry>& lineMap,
                               const std::string& edited)
{
    SourcePatchPlanner planner(model, names, source, lineMap, edited);
    return planner.makePlan();
}

std::string joinLines(const std::vector<std::string>& lines, const std::vector<int>& indexes,
                      std::size_t from, std::size_t to, bool codeOnly)
{
    std::string out;
    // A flag rather than a test for empty output, because a leading blank line counts too: a blank
    // line and x must give a newline and then x, or compile errors would be placed one line too
    // high.
    bool first = true;
    for (std::size_t p = from; p < to && p < indexes.size(); ++p) {
        const std::string& line = lines[static_cast<std::size_t>(indexes[p])];
        if (codeOnly && canonicalSourceLine(line).empty())
            continue;
        if (!first)
            out += '\n';
        out += codeOnly ? trimSourceLine(line) : line;
        first = false;
    }
    return out;
}
