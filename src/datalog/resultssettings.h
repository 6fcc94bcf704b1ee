#pragma once

namespace ResultsSettings {
inline constexpr char kGroup[] = "results";
// Newline-separated, case-insensitive regular expressions of result names to hide.
inline constexpr char kHiddenPatternsKey[] = "hiddenPatterns";
} // namespace ResultsSettings
