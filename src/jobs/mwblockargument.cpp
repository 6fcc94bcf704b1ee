/*
 * Decides, run by run, whether a block job is sent with its defining argument or with the form
 * that only reads. The caller keeps one MWBlockState per job and passes it to each call of
 * nextMWBlockArgument(), which counts equal arguments in a row and rewrites the argument once the
 * count is reached. The rewriting depends on the job name, as the two jobs mark the defining form
 * differently.
 */
#include "jobs/mwblockargument.h"

namespace {
constexpr char kMesswertBlock[] = "STATUS_MESSWERTBLOCK_LESEN";
constexpr char kStatusBlock[] = "STATUS_BLOCK_LESEN";
} // namespace

bool isMWBlockJob(const std::string& jobName)
{
    return jobName == kMesswertBlock || jobName == kStatusBlock;
}

// With one argument repeated, runs goes 1, 2, 3 and the argument passes unchanged; the fourth call
// reports ReadOnlyFromNow and sets runs to 4, where it stays until the argument changes.
MWBlockStep nextMWBlockArgument(MWBlockState& state, const std::string& jobName,
                                const std::string& argument)
{
    MWBlockStep step{ argument, MWBlockStep::Nothing };
    if (state.runs == 0) {
        step.event = MWBlockStep::NewArgument;
        state.warned = false;
        state.argument = argument;
        state.runs = 1;
        return step;
    }
    if (argument != state.argument) {
        // Above 3 the old block was fully defined, so a change is an ordinary new start.
        if (state.runs > kMWBlockDefiningRuns) {
            step.event = MWBlockStep::NewArgument;
            state.warned = false;
        } else if (!state.warned) {
            // Two users of one job key with different arguments: said once, not on every run.
            step.event = MWBlockStep::ChangedWhileDefining;
            state.warned = true;
        }
        state.argument = argument;
        state.runs = 1;
        return step;
    }
    if (state.runs < kMWBlockDefiningRuns) {
        ++state.runs;
        return step;
    }
    step.argument = readOnlyMWBlockArgument(jobName, argument);
    if (state.runs == kMWBlockDefiningRuns) {
        step.event = MWBlockStep::ReadOnlyFromNow;
        state.runs = kMWBlockDefiningRuns + 1;
        state.warned = false;
    }
    return step;
}

std::string readOnlyMWBlockArgument(const std::string& jobName, const std::string& argument)
{
    if (jobName == kMesswertBlock) {
        // "3;ABC" becomes "2;ABC".
        if (argument.size() > 1 && argument[0] == '3' && argument[1] == ';') {
            std::string readOnly = argument;
            readOnly[0] = '2';
            return readOnly;
        }
        return argument;
    }
    if (jobName == kStatusBlock) {
        // The marker sits at index 2: "01JA;X" becomes "01NEIN;X".
        if (argument.size() > 5 && argument.compare(2, 2, "JA") == 0) {
            std::string readOnly = argument;
            readOnly.replace(2, 2, "NEIN");
            return readOnly;
        }
    }
    return argument;
}
