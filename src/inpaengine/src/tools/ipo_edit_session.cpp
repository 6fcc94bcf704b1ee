/*
 * Turns edits of an IPO file, whether by snippet, by source line, by patch plan or by constant,
 * into changes of its block model and regenerates the readable source after each one. Edits go
 * through commit, which copies the state, runs the change and then calls rebuildView. That
 * function serialises the model, parses the bytes and dumps source text together with a line map.
 * Line edits use the map in one direction, from line to instructions, and the returned line
 * numbers use it in the other. A file has to be loaded before it can be edited, and a plan applies
 * only to the revision it was made from.
 */
#include "inpaengine/src/tools/ipo_edit_session.h"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_validator.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"
#include "inpaengine/src/tools/source_blocks.h"
#include "inpaengine/src/tools/source_patch_planner.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

using Inpa::IpoPatchError;
using Inpa::IpoSnippetCompiler;
using Inpa::LineMapEntry;

namespace {

// Compares header fields and code words, so addBlocks also notices a block whose code stayed the
// same but whose name or flags changed.
bool sameBlock(const IpoFileBlock& a, const IpoFileBlock& b)
{
    return a.type == b.type && a.id == b.id && a.name == b.name && a.flags == b.flags
        && a.arg1 == b.arg1 && a.code == b.code;
}

// The opcode sits in the low byte of a code word, and canonicalOpcode maps it according to whether
// the model is V1x. The index must lie inside the block's code, as it is not checked here.
std::uint8_t opcodeAt(const IpoFileModel& model, const IpoFileBlock& block, std::size_t index)
{
    return canonicalOpcode(static_cast<std::uint8_t>(block.code[index] & 0xFF), model.isV1x());
}

} // namespace

// The bytes are read before loadBytes touches any member, so a read that throws leaves the open
// document as it was.
void IpoEditSession::open(const std::string& path)
{
    loadBytes(Inpa::readIpoFileBytes(path), path);
}

void IpoEditSession::loadBytes(const std::vector<std::uint8_t>& bytes, const std::string& path)
{
    IpoFileModel model = IpoFileModel::fromBytes(bytes);
    // A file the interpreter would refuse is refused here too, with the loader's message.
    Inpa::parseIpo(bytes);

    // Both parses above have succeeded by now, so a refused file has not disturbed the previous
    // document, its path or its undo steps.
    m_current = IpoEditSnapshot{ std::move(model), {} };
    m_path = path;
    m_isOpen = true;
    m_undoStack.clear();
    m_redoStack.clear();
    m_savedUndoDepth = 0;
    ++m_revision;
    // Must be empty before rebuildView, which would otherwise compare the new file with the lines
    // of the previous one. The counts are then filled from the freshly built text, the baseline
    // for later changed lines.
    m_originalLineCounts.clear();
    rebuildView();
    for (const std::string& line : splitTextLines(m_sourceText))
        ++m_originalLineCounts[trimLine(line)];
    m_changedLines.clear();
}

void IpoEditSession::rebuildView()
{
    // Parses the serialised bytes instead of reading the model directly, so a model that cannot be
    // loaded again throws here.
    const Inpa::IpoProgram program = Inpa::parseIpo(m_current.model.toBytes());
    Inpa::IpoDumper::Options options;
    options.showBytes = true;
    options.showIndex = true;
    options.showLabels = true;
    options.showComments = true;
    const Inpa::IpoDumper dumper(program, options);
    std::ostringstream out;
    std::vector<LineMapEntry> map = dumper.reconstructSource(out);
    // Map and text come from the same dump and are replaced together, because each map entry
    // refers to a line number in that text.
    m_lineMap = std::move(map);
    m_sourceText = std::move(out).str();

    m_changedLines.clear();
    if (m_originalLineCounts.empty())
        return;
    // A line counts as unchanged as often as its text stood in the source as opened, wherever
    // it stands now: moving a line marks nothing.
    std::unordered_map<std::string, int> left = m_originalLineCounts;
    int number = 0;
    for (const std::string& line : splitTextLines(m_sourceText)) {
        ++number;
        const std::string t = trimLine(line);
        if (t.empty())
            continue;
        // Each match uses up one occurrence. If "x = 1;" stood twice in the opened source and now
        // stands three times, the third one is marked. Deleted lines leave no mark, as only lines
        // of the new text are visited.
        const auto found = left.find(t);
        if (found != left.end() && found->second >= 1)
            --found->second;
        else
            m_changedLines.push_back(number);
    }
}

// The copy taken before the change serves both as rollback on a throw and as the new undo entry on
// success. A failed change therefore leaves the undo and redo stacks and the revision alone.
void IpoEditSession::commit(const std::function<void(IpoEditSnapshot&)>& change)
{
    if (!m_isOpen)
        throw std::runtime_error("no file open");
    IpoEditSnapshot snapshot = m_current;
    try {
        change(m_current);
    } catch (...) {
        m_current = std::move(snapshot);
        throw;
    }
    m_undoStack.push_back(std::move(snapshot));
    m_redoStack.clear();
    ++m_revision;
    // The saved state was on the redo stack and cannot be reached any more.
    if (m_savedUndoDepth >= static_cast<long long>(m_undoStack.size()))
        m_savedUndoDepth = -1;
    // Callers look up lines right after commit returns, so the map must already describe the new
    // state.
    rebuildView();
}

int IpoEditSession::addBlocks(const std::string& text)
{
    // A copy, because commit changes the live blocks. The comparison goes by index, so the first
    // differing or additional position gives the line.
    const std::vector<IpoFileBlock> old = m_current.model.blocks;
    commit([&text](IpoEditSnapshot& s) {
        IpoSnippetCompiler::compileTopLevel(s.model, text, &s.names);
    });
    const std::vector<IpoFileBlock>& now = m_current.model.blocks;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (i >= old.size() || !sameBlock(old[i], now[i]))
            return blockLine(static_cast<int>(i));
    }
    return 0;
}

int IpoEditSession::applyLineEdit(int line, int mode, const std::string& text)
{
    if (!m_isOpen)
        throw std::runtime_error("no file open");
    // Resolved against the current map before commit, so a refused line costs no undo step.
    const LineEditTarget target = resolveLineEdit(m_current.model, m_lineMap, line, mode);
    LocalsInsertion locals;
    commit([&](IpoEditSnapshot& s) {
        switch (mode) {
        case InsertBefore:
        case InsertAfter:
            locals = IpoSnippetCompiler::insertStatements(s.model, target.block, target.first, text,
                                                          &s.names, target.jumpMode);
            break;
        case Replace:
            locals = IpoSnippetCompiler::replaceStatements(s.model, target.block, target.first,
                                                           target.end, text, &s.names);
            break;
        default:
            locals = IpoSnippetCompiler::replaceStatements(s.model, target.block, target.first,
                                                           target.end, std::string(), &s.names);
            break;
        }
    });
    // With two ALLOC words added at or before instruction 10 of the same block, the edited place
    // is now at 12.
    std::size_t p = target.first;
    // ALLOC words went in ahead of the edited place.
    if (locals.count != 0 && locals.frameBlockIndex == target.block && p >= locals.statementStart)
        p += static_cast<std::size_t>(locals.count);
    return instructionLine(static_cast<int>(target.block), p);
}

SourcePatchPlan IpoEditSession::previewSourceEdit(const std::string& editedSource) const
{
    if (!m_isOpen)
        throw std::runtime_error("no file open");
    SourcePatchPlan plan
        = planSourceEdit(m_current.model, m_current.names, m_sourceText, m_lineMap, editedSource);
    plan.revision = m_revision;
    return plan;
}

int IpoEditSession::applyPlan(const SourcePatchPlan& plan)
{
    if (!m_isOpen)
        throw std::runtime_error("no file open");
    if (!plan.errors.empty())
        throw std::runtime_error("the plan has problems");
    // Undo and redo raise the revision too, so a plan made before an edit is refused even after
    // that edit has been undone.
    if (plan.revision != m_revision)
        throw std::runtime_error("the file changed since the preview; apply again");
    if (plan.changes.empty())
        return 0;
    const std::vector<std::string> oldLines = splitTextLines(m_sourceText);
    commit([&plan](IpoEditSnapshot& s) {
        s.model = plan.model;
        s.names = plan.names;
    });
    const std::vector<std::string> newLines = splitTextLines(m_sourceText);
    for (std::size_t i = 0; i < newLines.size(); ++i) {
        if (i >= oldLines.size() || trimLine(oldLines[i]) != trimLine(newLines[i]))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

void IpoEditSession::setConstant(std::size_t index, const QString& text)
{
    commit([index, &text](IpoEditSnapshot& s) {
        IpoPatcher(s.model).setConstantFromText(index, text);
    });
}

std::vector<IpoEditFinding> IpoEditSession::check() const
{
    const IpoFileModel& model = m_current.model;
    std::vector<IpoEditFinding> out;
    bool anyError = false;
    for (const IpoFinding& finding : IpoValidator::validate(model)) {
        IpoEditFinding line;
        line.kind = finding.severity == 0 ? IpoEditFinding::kError : IpoEditFinding::kWarning;
        anyError = anyError || finding.severity == 0;
        if (finding.block >= 0 && static_cast<std::size_t>(finding.block) < model.blocks.size()
            && model.blocks[static_cast<std::size_t>(finding.block)].kind() == IpoBlockKind::Code) {
            line.line = finding.index < 0
                ? blockLine(finding.block)
                : instructionLine(finding.block, static_cast<std::size_t>(finding.index));
        }
        line.text = IpoValidator::formatFinding(model, finding);
        out.push_back(std::move(line));
    }
    // Warnings alone do not prevent the summary, which goes in front of them.
    if (!anyError) {
        out.insert(out.begin(),
                   { IpoEditFinding::kValiditySummary, 0,
                     "Valid for INPA.exe (" + std::to_string(model.toBytes().size()) + " bytes)" });
    }
    return out;
}

void IpoEditSession::saveAs(const std::string& path)
{
    // Writing comes first: if it throws, the path and the saved depth still describe the last
    // successful save.
    m_current.model.writeFile(path);
    m_path = path;
    m_savedUndoDepth = static_cast<int>(m_undoStack.size());
}

// The saved depth stays fixed while the stacks move. After a save at depth 3, one undo makes the
// document modified and a redo makes it unmodified again.
void IpoEditSession::undo()
{
    if (m_undoStack.empty())
        return;
    m_redoStack.push_back(std::move(m_current));
    m_current = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    ++m_revision;
    rebuildView();
}

void IpoEditSession::redo()
{
    if (m_redoStack.empty())
        return;
    m_undoStack.push_back(std::move(m_current));
    m_current = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    ++m_revision;
    rebuildView();
}

// The binary search relies on the map being sorted by ascending line.
const LineMapEntry* IpoEditSession::lineEntry(int line) const
{
    if (line < 1)
        return nullptr;
    const auto wanted = static_cast<std::uint32_t>(line);
    const auto it = std::lower_bound(
        m_lineMap.begin(), m_lineMap.end(), wanted,
        [](const LineMapEntry& entry, std::uint32_t value) { return entry.line < value; });
    return it != m_lineMap.end() && it->line == wanted ? &*it : nullptr;
}

// Prefers the block's start entry, then its first entry of another kind, and gives 0 when the
// block is not in the map.
int IpoEditSession::blockLine(int block) const
{
    const LineMapEntry* any = nullptr;
    for (const LineMapEntry& entry : m_lineMap) {
        if (entry.block != static_cast<std::uint32_t>(block))
            continue;
        if (entry.kind == LineMapEntry::kBlockStart)
            return static_cast<int>(entry.line);
        if (!any)
            any = &entry;
    }
    return any ? static_cast<int>(any->line) : 0;
}

// For statements [4,7) and [9,12), instruction 5 gives the first, 7 gives the second as the next
// one behind it, and 12 falls back to the block's line. This keeps a line available after a
// deletion.
int IpoEditSession::instructionLine(int block, std::size_t ip) const
{
    const LineMapEntry* behind = nullptr;
    for (const LineMapEntry& entry : m_lineMap) {
        if (entry.block != static_cast<std::uint32_t>(block)
            || entry.kind != LineMapEntry::kStatement)
            continue;
        if (entry.first <= ip && ip < entry.end)
            return static_cast<int>(entry.line);
        if (!behind && entry.first >= ip)
            behind = &entry;
    }
    return behind ? static_cast<int>(behind->line) : blockLine(block);
}

// Replace and Delete take the statement's whole range, while an insert gets an empty range with
// first equal to end. On a block's start line both insert modes land at the same position.
LineEditTarget resolveLineEdit(const IpoFileModel& model, const std::vector<LineMapEntry>& lineMap,
                               int line, int mode)
{
    const auto found = std::find_if(lineMap.begin(), lineMap.end(), [line](const LineMapEntry& e) {
        return static_cast<long long>(e.line) == line;
    });
    const std::string number = std::to_string(line);
    if (found == lineMap.end())
        throw IpoPatchError("line " + number
                            + " has no code (blank, brace, else or declaration line)");
    const LineMapEntry& entry = *found;
    LineEditTarget target;
    target.block = entry.block;
    if (mode == Replace || mode == Delete) {
        if (entry.kind != LineMapEntry::kStatement)
            throw IpoPatchError("line " + number + " is not a statement");
        target.first = entry.first;
        target.end = entry.end;
        return target;
    }
    std::size_t position = 0;
    if (entry.kind == LineMapEntry::kBlockStart) {
        // Behind the frame's prologue, so new code finds the locals it may use.
        position = blockCodeStart(model,
                                  std::make_shared<const IpoSnippetCompiler::Symbols>(
                                      IpoSnippetCompiler::Symbols::build(model)),
                                  target.block);
    } else if (entry.kind == LineMapEntry::kBlockEnd) {
        if (mode == InsertAfter)
            throw IpoPatchError("cannot add code after the end of a block");
        const IpoFileBlock& block = model.blocks.at(target.block);
        // The empty test guards the size minus one. Code appended after a final Ret would not be
        // reached by running on from it.
        if (!block.code.empty()
            && opcodeAt(model, block, block.code.size() - 1) == Inpa::Opcode::Ret) {
            throw IpoPatchError("line " + number
                                + " ends the block after 'return;': insert before the return "
                                  "line instead");
        }
        position = block.code.size();
    } else if (mode == InsertBefore) {
        position = entry.first;
    } else {
        // For a statement [5,8) without a jump, the insert goes to 8 and a jump that aimed at 8
        // still reaches the old instruction there, past the new code. A statement holding a jump
        // keeps ForwardToNew.
        position = entry.end;
        // The jump closing an if body aims here; code put behind a statement without a jump
        // must still be skipped when the condition is false.
        if (!rangeHoldsJump(model, target.block, entry.first, entry.end))
            target.jumpMode = InsertJumpMode::KeepOld;
    }
    target.first = position;
    target.end = position;
    return target;
}

// "a\n\nb" gives "a", "" and "b". Inner empty lines must stay, since an index plus one serves as
// line number.
std::vector<std::string> splitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Baseline and comparison both trim this way, so a change of indentation alone does not mark a
// line.
std::string trimLine(const std::string& line)
{
    return trimSourceLine(line);
}
