#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_names.h"
#include "inpaengine/src/tools/source_blocks.h"
#include "inpaengine/src/tools/source_patch_plan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The edits a plan records for plan application. Lines are 0-based lines of the edited text.
struct StatementEdit
{
    static constexpr int kInsert = 0;
    static constexpr int kReplace = 1;
    static constexpr int kCondition = 2;

    int kind = kInsert;
    std::uint64_t block = 0;
    // The range to replace; an insert has both at its position.
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    // Source to compile; empty deletes the range.
    std::string text;
    int line = 0;
    // How many statement edits were recorded before this one.
    std::uint64_t sequence = 0;
    // What jumps aimed at an insert's position reach. Code put behind a statement without a
    // jump keeps them on the old target: the jump closing an if body lands there and must still
    // skip the new code when the condition is false.
    InsertJumpMode jumpMode = InsertJumpMode::ForwardToNew;

    bool operator==(const StatementEdit&) const = default;
};

struct LabelEdit
{
    std::uint64_t block = 0;
    std::string label;
    // Empty for an ITEM.
    std::string label2;
    int line = 0;

    bool operator==(const LabelEdit&) const = default;
};

struct NewChildBlock
{
    static constexpr std::uint64_t kAfterLastChild = ~std::uint64_t(0);

    std::uint64_t parent = 0;
    // A LINE's index among the edited SCREEN's children; kAfterLastChild for an ITEM.
    std::uint64_t position = 0;
    std::string label;
    std::string label2;
    // 0 for a LINE.
    std::uint64_t itemNumber = 0;
    // The child's statement lines joined with line feeds.
    std::string body;
    int headerLine = 0;
    // The first statement line, or the header line without one.
    int bodyLine = 0;

    bool operator==(const NewChildBlock&) const = default;
};

struct DeletedChildBlock
{
    std::uint64_t parent = 0;
    std::uint64_t block = 0;
    // The parent's header line.
    int line = 0;

    bool operator==(const DeletedChildBlock&) const = default;
};

// The region of a statement diff that did not match: positions [first, end) in the original
// and in the edited statement line lists.
struct DiffHunk
{
    std::uint64_t originalFirst = 0;
    std::uint64_t originalEnd = 0;
    std::uint64_t editedFirst = 0;
    std::uint64_t editedEnd = 0;

    bool operator==(const DiffHunk&) const = default;
};

// Turns a free edit of the reconstructed source into a plan. It matches the top-level blocks of
// both texts by kind and name, checks what may change and diffs the statements of every
// matched code block; every mapping from a line to code comes from the line map. Lives for one
// call, on the caller's thread; the session's model, names and line map are only read. Bad
// input never throws: every refusal is an error of the plan.
class SourcePatchPlanner
{
public:
    using LineMapEntry = Inpa::LineMapEntry;

    SourcePatchPlanner(const IpoFileModel& model, const SnippetNames& names,
                       const std::string& source, const std::vector<LineMapEntry>& lineMap,
                       const std::string& edited);

    // Plans once and hands the plan out; the recorded edits stay readable.
    SourcePatchPlan makePlan();
    // Patches the plan's copies of model and names with the recorded edits and validates the
    // result. The first failure becomes an error at the edited line most likely to blame and
    // ends the application.
    void applyEdits();

    // Lines are 0-based; -1 gives no line.
    void addError(int line, const std::string& text);
    void addChange(int line, const std::string& kind, const std::string& before,
                   const std::string& after);
    // The entry of the original text's 0-based line, or null.
    const LineMapEntry* lineEntry(int line) const;
    // The model block of a parsed original block's header line, or -1.
    long long blockOfHeader(const SourceBlock& block) const;
    bool hasJump(std::size_t blockIndex, std::size_t first, std::size_t end) const;

    // The statement diff of one code block.
    void diffStatements(std::size_t blockIndex, const std::vector<int>& original,
                        const std::vector<int>& edited, std::size_t lastResort);
    bool compileStatementFor(const LineMapEntry& entry, const std::string& text,
                             std::vector<std::uint32_t>& code);
    bool sameCode(std::size_t blockIndex, std::size_t first, std::size_t end,
                  const std::vector<std::uint32_t>& code) const;

    const std::vector<StatementEdit>& statementEdits() const { return m_statementEdits; }
    const std::vector<LabelEdit>& labelEdits() const { return m_labelEdits; }
    const std::vector<NewChildBlock>& newChildBlocks() const { return m_newChildren; }
    const std::vector<DeletedChildBlock>& deletedChildBlocks() const { return m_deletedChildren; }
    const std::vector<const SourceBlock*>& newBlocks() const { return m_newBlocks; }
    int deletionCount() const { return m_deletions; }

private:
    struct HunkContext;

    std::uint8_t opcodeAt(const IpoFileBlock& block, std::size_t index) const;
    // Where code goes in a block that has no statement to anchor it to.
    std::size_t lastResortPoint(std::size_t blockIndex);
    void checkBlock(const SourceBlock& original, const SourceBlock& edited);
    void planFunction(const SourceBlock& original, const SourceBlock& edited);
    void planScreen(const SourceBlock& original, const SourceBlock& edited);
    void planMenu(const SourceBlock& original, const SourceBlock& edited);
    void planStateMachine(const SourceBlock& original, const SourceBlock& edited);
    // The changed header of a paired LINE or ITEM; false when its labels cannot be rewritten.
    bool planLabels(std::uint64_t block, const SourceBlock& original, const SourceBlock& edited,
                    const char* kind);
    void pairScreenChildren(const std::vector<std::size_t>& original,
                            const std::vector<std::size_t>& edited, const SourceBlock& o,
                            const SourceBlock& e,
                            std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                            std::vector<std::size_t>& deleted, std::vector<std::size_t>& added);
    std::string childText(const SourceBlock& child,
                          const std::vector<std::string>& canonical) const;

    void planHunk(const DiffHunk& hunk, std::size_t blockIndex, const std::vector<int>& original,
                  const std::vector<int>& edited, std::size_t lastResort);
    void planCondition(HunkContext& h);
    void planInsertion(HunkContext& h);
    void planDeletion(HunkContext& h);
    void planReplacement(HunkContext& h);
    void recordEdit(int kind, std::uint64_t block, std::uint64_t first, std::uint64_t end,
                    std::string text, int line,
                    InsertJumpMode jumpMode = InsertJumpMode::ForwardToNew);

    const IpoFileModel* m_model;
    const SnippetNames* m_names;
    const std::vector<LineMapEntry>* m_lineMap;
    SourceLines m_original;
    SourceLines m_edited;
    IpoFileModel m_work;
    Inpa::IpoSnippetCompiler m_compiler;
    SourcePatchPlan m_plan;
    std::vector<StatementEdit> m_statementEdits;
    std::vector<LabelEdit> m_labelEdits;
    std::vector<NewChildBlock> m_newChildren;
    std::vector<DeletedChildBlock> m_deletedChildren;
    std::vector<const SourceBlock*> m_newBlocks;
    std::vector<SourceBlock> m_originalBlocks;
    std::vector<SourceBlock> m_editedBlocks;
    int m_deletions = 0;
};

SourcePatchPlan planSourceEdit(const IpoFileModel& model, const SnippetNames& names,
                               const std::string& source,
                               const std::vector<Inpa::LineMapEntry>& lineMap,
                               const std::string& edited);

// The lines at positions [from, to) of indexes, joined with line feeds; with codeOnly, the
// trimmed forms of the code lines alone.
std::string joinLines(const std::vector<std::string>& lines, const std::vector<int>& indexes,
                      std::size_t from, std::size_t to, bool codeOnly);

// The two-phase line diff of canonical statement lines.
std::vector<DiffHunk> diffLines(const std::vector<std::string>& original,
                                const std::vector<std::string>& edited);
bool containsDeclaration(const std::string& text);
// The edited raw lines of the hunk, each with a line feed.
std::string hunkText(const DiffHunk& hunk, const std::vector<std::string>& editedLines,
                     const std::vector<int>& editedIndexes);
