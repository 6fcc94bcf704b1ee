#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_edit_finding.h"
#include "inpaengine/src/tools/snippet_names.h"
#include "inpaengine/src/tools/source_patch_plan.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One state of the edited document; undo steps hold whole copies.
struct IpoEditSnapshot
{
    IpoFileModel model;
    SnippetNames names;
};

// The editor's numbering of the line edit modes.
enum LineEditMode : int {
    InsertBefore = 0,
    InsertAfter = 1,
    Replace = 2,
    Delete = 3,
};

// Where a line edit lands: instructions [first, end) of the block, and what the block's jumps
// aimed at an insert's position reach afterwards.
struct LineEditTarget
{
    std::size_t block = 0;
    std::size_t first = 0;
    std::size_t end = 0;
    InsertJumpMode jumpMode = InsertJumpMode::ForwardToNew;
};

// The document behind the IPO editor: one open IPO file, its reconstructed source with the line
// map, the lines changed since opening, and undo and redo stacks of whole states. Every change
// is one undo step and all or nothing. The source view always comes from the model's bytes
// through the runtime loader, so what the user reads is what the interpreter loads. Knows no
// widgets; GUI thread only; failures are exceptions whose what() is shown to the user. Texts
// are UTF-8, paths too (QFile opens them, so a path outside the ANSI code page still works).
class IpoEditSession
{
public:
    using LineMapEntry = Inpa::LineMapEntry;

    void open(const std::string& path);
    void loadBytes(const std::vector<std::uint8_t>& bytes, const std::string& path);

    // The source line of the first block the snippet changed or added; 0 for none.
    int addBlocks(const std::string& text);
    // mode is a LineEditMode; returns the source line to show afterwards.
    int applyLineEdit(int line, int mode, const std::string& text);
    // The state does not change; the plan is stamped with the revision.
    SourcePatchPlan previewSourceEdit(const std::string& editedSource) const;
    // The first changed source line; 0 when none.
    int applyPlan(const SourcePatchPlan& plan);
    void setConstant(std::size_t index, const QString& text);
    std::vector<IpoEditFinding> check() const;
    void saveAs(const std::string& path);
    void undo();
    void redo();

    const LineMapEntry* lineEntry(int line) const;
    int blockLine(int block) const;
    int instructionLine(int block, std::size_t ip) const;
    void rebuildView();

    bool isOpen() const { return m_isOpen; }
    const std::string& path() const { return m_path; }
    const IpoFileModel& model() const { return m_current.model; }
    const SnippetNames& names() const { return m_current.names; }
    std::size_t undoDepth() const { return m_undoStack.size(); }
    std::size_t redoDepth() const { return m_redoStack.size(); }
    int savedUndoDepth() const { return m_savedUndoDepth; }
    std::uint64_t revision() const { return m_revision; }
    bool isModified() const
    {
        return static_cast<long long>(m_undoStack.size()) != m_savedUndoDepth;
    }
    const std::string& sourceText() const { return m_sourceText; }
    const std::vector<LineMapEntry>& lineMap() const { return m_lineMap; }
    const std::vector<int>& changedLines() const { return m_changedLines; }

private:
    // Runs change on the current state as one undo step; a throw puts the state back.
    void commit(const std::function<void(IpoEditSnapshot&)>& change);

    bool m_isOpen = false;
    std::string m_path;
    IpoEditSnapshot m_current{ IpoFileModel{ 0, 0, std::string(), {} }, {} };
    std::vector<IpoEditSnapshot> m_undoStack;
    std::vector<IpoEditSnapshot> m_redoStack;
    int m_savedUndoDepth = 0;
    std::uint64_t m_revision = 0;
    std::string m_sourceText;
    std::vector<LineMapEntry> m_lineMap;
    std::vector<int> m_changedLines;
    std::unordered_map<std::string, int> m_originalLineCounts;
};

// The target of a line edit; refusals are Inpa::IpoPatchError.
LineEditTarget resolveLineEdit(const IpoFileModel& model,
                               const std::vector<Inpa::LineMapEntry>& lineMap, int line, int mode);
// The lines as std::getline with LF gives them: no empty last line after a final LF, a CR stays.
std::vector<std::string> splitTextLines(const std::string& text);
// Without leading and trailing blanks, tabs and CRs.
std::string trimLine(const std::string& line);
