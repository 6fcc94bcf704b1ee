/*
 * Carries out the edits a planner has collected, working in place on the model and names held in
 * m_plan. Statement edits run first, then label edits, since both address blocks by their original
 * index; only then are child blocks removed and added parent by parent, and new top-level blocks
 * compiled. Validation of the finished model comes last. The first exception becomes a plan error
 * and ends the run, which can leave the model half patched, so the errors must be checked before
 * the model is used.
 */
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/ipo/ipo_validator.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/source_patch_planner.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <tuple>
#include <utility>

using Inpa::IpoCompileError;
using Inpa::IpoSnippetCompiler;

namespace {

// The snippet line of a compile error, 0 for any other failure or one without a place.
int snippetLine(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for another exception type instead of throwing,
    // which is where the 0 comes from.
    const auto* compile = dynamic_cast<const IpoCompileError*>(&error);
    return compile ? compile->line() : 0;
}

bool isCompileError(const std::exception& error)
{
    return dynamic_cast<const IpoCompileError*>(&error) != nullptr;
}

// The edited line of snippet line 1 plus the offset of the failing snippet line.
int blamedLine(int base, const std::exception& error)
{
    return base + std::max(snippetLine(error) - 1, 0);
}

} // namespace

// Expects makePlan to have copied the original model and names into m_plan, with no error recorded
// yet.
void SourcePatchPlanner::applyEdits()
{
    IpoFileModel& model = m_plan.model;
    SnippetNames& names = m_plan.names;

    // From the highest index down, so an edit never moves the code of one still to come; of two
    // inserts at one index the later recorded goes first and so ends up behind.
    std::vector<StatementEdit> edits = m_statementEdits;
    // The comparison is turned round to sort descending. It works on a copy because the loop below
    // also shifts positions, and m_statementEdits keeps them as recorded.
    std::sort(edits.begin(), edits.end(), [](const StatementEdit& a, const StatementEdit& b) {
        return std::tie(a.block, a.first, a.sequence) > std::tie(b.block, b.first, b.sequence);
    });
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const StatementEdit& edit = edits[i];
        const auto block = static_cast<std::size_t>(edit.block);
        const auto first = static_cast<std::size_t>(edit.first);
        const auto end = static_cast<std::size_t>(edit.end);
        // Replacing a condition returns no insertion, so for that kind the count check below sees
        // the default-constructed value.
        LocalsInsertion locals;
        try {
            switch (edit.kind) {
            case StatementEdit::kInsert:
                locals = IpoSnippetCompiler::insertStatements(model, block, first, edit.text,
                                                              &names, edit.jumpMode);
                break;
            case StatementEdit::kReplace:
                locals = IpoSnippetCompiler::replaceStatements(model, block, first, end, edit.text,
                                                               &names);
                break;
            default:
                IpoSnippetCompiler::replaceCondition(model, block, first, end, edit.text, &names);
                break;
            }
        } catch (const std::exception& error) {
            // The edits still to come are dropped here: their positions count on this one having
            // worked.
            addError(blamedLine(edit.line, error), error.what());
            return;
        }
        if (locals.count == 0)
            continue;
        // New locals put ALLOC words into the frame block: later edits behind them move.
        for (std::size_t k = i + 1; k < edits.size(); ++k) {
            StatementEdit& later = edits[k];
            // If 3 words go in at index 4, a later edit of 4 to 9 becomes 7 to 12 and one starting
            // at 2 stays. Edits at or behind the start all move by the same amount, so the
            // descending order of the sort still holds.
            if (later.block == locals.frameBlockIndex && later.first >= locals.statementStart) {
                later.first += locals.count;
                later.end += locals.count;
            }
        }
    }

    // These block numbers come from the original model, so the labels have to be set before any
    // block is removed or added below.
    for (const LabelEdit& edit : m_labelEdits) {
        try {
            IpoPatcher(model).setBlockLabels(static_cast<std::size_t>(edit.block),
                                             QString::fromStdString(edit.label),
                                             QString::fromStdString(edit.label2));
        } catch (const std::exception& error) {
            addError(edit.line, error.what());
            return;
        }
    }

    // Higher parents first: their removed or added blocks never move a lower parent.
    std::set<std::uint64_t, std::greater<>> parents;
    // A parent with both removed and added children enters the set once, and a single pass of the
    // loop handles both, removals first.
    for (const DeletedChildBlock& gone : m_deletedChildren)
        parents.insert(gone.parent);
    for (const NewChildBlock& added : m_newChildren)
        parents.insert(added.parent);
    for (const std::uint64_t parent : parents) {
        std::vector<DeletedChildBlock> gone;
        std::copy_if(m_deletedChildren.begin(), m_deletedChildren.end(), std::back_inserter(gone),
                     [parent](const DeletedChildBlock& d) { return d.parent == parent; });
        // Highest block first within the parent as well: with children 12 and 14 to remove, taking
        // 14 away leaves 12 where it was, while the other order would move 14 to 13.
        std::sort(gone.begin(), gone.end(),
                  [](const DeletedChildBlock& a, const DeletedChildBlock& b) {
                      return a.block > b.block;
                  });
        for (const DeletedChildBlock& d : gone) {
            try {
                IpoSnippetCompiler::removeBlockItem(model, static_cast<std::size_t>(d.block));
            } catch (const std::exception& error) {
                // The deletions of one parent all carry the line of its edited header, so the
                // first entry's line fits whichever removal failed.
                addError(gone.front().line, error.what());
                return;
            }
        }
        // Block indexes have moved; the globals stay valid.
        names.locals.clear();

        std::vector<NewChildBlock> added;
        std::copy_if(m_newChildren.begin(), m_newChildren.end(), std::back_inserter(added),
                     [parent](const NewChildBlock& n) { return n.parent == parent; });
        // Ascending, because a position counts the siblings of the finished parent: of new
        // children at 1 and 2, the one at 2 needs the other in place. Equal positions, as new
        // ITEMs have, keep the order in which they were recorded.
        std::stable_sort(
            added.begin(), added.end(),
            [](const NewChildBlock& a, const NewChildBlock& b) { return a.position < b.position; });
        for (const NewChildBlock& n : added) {
            try {
                IpoSnippetCompiler::addBlockItem(
                    model, static_cast<std::size_t>(parent), static_cast<std::size_t>(n.position),
                    n.label, n.label2, static_cast<int>(n.itemNumber), n.body, &names);
            } catch (const std::exception& error) {
                addError(isCompileError(error) ? blamedLine(n.bodyLine, error) : n.headerLine,
                         error.what());
                return;
            }
        }
    }

    if (!m_newBlocks.empty()) {
        // One text for all new blocks; the map leads each snippet line back to the edited text.
        std::string text;
        std::vector<std::pair<int, int>> textMap; // {1-based text line, 0-based header line}
        int n = 1;
        for (const SourceBlock* block : m_newBlocks) {
            textMap.emplace_back(n, block->headerLine);
            const bool isGlobal = block->kind == SourceBlockKind::Global;
            // A global, or a block whose close line lies before its header, contributes just its
            // header line.
            const int last = isGlobal || block->closeLine < block->headerLine ? block->headerLine
                                                                              : block->closeLine;
            for (int line = block->headerLine; line <= last; ++line) {
                const std::string& raw = m_edited.lines[static_cast<std::size_t>(line)];
                const std::string trimmed = trimSourceLine(raw);
                // A global written without the keyword gets it added here. The line count stays
                // the same, so the map is not disturbed.
                if (isGlobal && trimmed.rfind("global ", 0) != 0)
                    text += "global " + trimmed;
                else
                    text += raw;
                text += '\n';
                ++n;
            }
        }
        try {
            IpoSnippetCompiler::compileTopLevel(model, text, &names);
        } catch (const std::exception& error) {
            const int l = snippetLine(error);
            int line = textMap.front().second;
            if (isCompileError(error)) {
                for (const auto& [textLine, headerLine] : textMap) {
                    if (textLine <= l)
                        line = headerLine + (l - textLine);
                }
            }
            addError(line, error.what());
            return;
        }
    }

    // Reached only when no step above gave up. Severity 0 is what makes a finding an error; the
    // others are dropped, and -1 stands for no particular line.
    for (const IpoFinding& finding : IpoValidator::validate(model)) {
        if (finding.severity == 0)
            addError(-1, "result is not valid: " + IpoValidator::formatFinding(model, finding));
    }
}
