#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/tools/ipo_edit_finding.h"
#include "inpaengine/src/tools/snippet_names.h"

#include <cstdint>
#include <string>
#include <vector>

// One line of the preview of a free edit.
struct SourceChange
{
    // 1-based line of the edited text.
    int line = 0;
    std::string kind;
    std::string before;
    std::string after;

    bool operator==(const SourceChange&) const = default;
};

// What a free edit of the reconstructed source would change. A plan with any error is never
// applied; without one, model and names hold the patched copies to install as one undo step.
struct SourcePatchPlan
{
    std::vector<SourceChange> changes;
    std::vector<IpoEditFinding> errors;
    std::vector<std::string> notes;
    // The notes are warnings: the text may be incomplete.
    bool manyDeletions = false;
    // Empty (version bytes 0, no magic) until a plan without errors is patched.
    IpoFileModel model{ 0, 0, std::string(), {} };
    SnippetNames names;
    // Set by the edit session so that a stale plan can be refused.
    std::uint64_t revision = 0;
};
