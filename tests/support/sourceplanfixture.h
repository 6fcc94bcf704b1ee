#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/snippet_names.h"
#include "inpaengine/src/tools/source_patch_planner.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace testsupport {

// An assembled IPO file as the edit session holds it for a free edit: the model, its
// reconstructed source and line map, and an empty name table.
struct SourcePlanFixture
{
    IpoFileModel model;
    std::string source;
    std::vector<Inpa::LineMapEntry> map;
    SnippetNames names;
    // Set when the reconstruction failed or broke its line map.
    QString fault;

    // The assembler's text form, statements separated by '|' or line feeds.
    static SourcePlanFixture assemble(const QString& text);
};

// One planned free edit: the plan and what the planner recorded for plan application.
struct PlannedEdit
{
    SourcePatchPlan plan;
    std::vector<StatementEdit> statements;
    std::vector<LabelEdit> labels;
    std::vector<NewChildBlock> newChildren;
    std::vector<DeletedChildBlock> deletedChildren;
    int deletions = 0;

    // "line: text" of each error.
    QStringList errors() const;
    // "line kind" of each change.
    QStringList changes() const;
    QStringList notes() const;
    // "kind block [first,end) line L jumps J: text" of each statement edit; J is the jump mode.
    QStringList statementEdits() const;
};

PlannedEdit planEdit(const SourcePlanFixture& fixture, const std::string& edited);

// The text with the n-th line (1-based count) whose trimmed form is trimmed replaced by
// replacement, which may hold several lines; an empty replacement removes the line. The text
// comes back unchanged when there is no such line.
std::string replaceLine(const std::string& text, const std::string& trimmed,
                        const std::string& replacement, int occurrence = 1);
// The 1-based line of the n-th line whose trimmed form is trimmed; 0 when there is none.
int lineOf(const std::string& text, const std::string& trimmed, int occurrence = 1);

} // namespace testsupport
