#pragma once

#include <string>

// One line of a check of the edited IPO file, and one refusal of a source patch plan.
struct IpoEditFinding
{
    static constexpr int kError = 0;
    static constexpr int kWarning = 1;
    static constexpr int kValiditySummary = 2;

    int kind = kError;
    // 1-based line of the source text; 0 when no line applies.
    int line = 0;
    // UTF-8.
    std::string text;

    bool operator==(const IpoEditFinding&) const = default;
};
