#pragma once

#include <string>

// Measured-value-block jobs define a block of values in the ECU with their argument and read it.
// Repeating the same argument lets the definition run three times, then switches to the form
// that only reads the block defined before, sparing the bus the definition on every run.

// Per job: the previous argument, consecutive runs with it (0 before the first, at most 4).
struct MWBlockState
{
    std::string argument;
    int runs = 0;
    bool warned = false;
};

struct MWBlockStep
{
    enum Event : int {
        Nothing = 0,
        NewArgument = 1, // runs 1 to 3 define the block
        ChangedWhileDefining = 2,
        ReadOnlyFromNow = 3,
    };

    std::string argument; // the argument to run now
    int event = Nothing;
};

inline constexpr int kMWBlockDefiningRuns = 3;

bool isMWBlockJob(const std::string& jobName);
// Advances the state by one run with the given argument.
MWBlockStep nextMWBlockArgument(MWBlockState& state, const std::string& jobName,
                                const std::string& argument);
// The argument that reads the block without defining it; unchanged when it has no such form.
std::string readOnlyMWBlockArgument(const std::string& jobName, const std::string& argument);
