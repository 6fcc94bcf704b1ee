#pragma once

namespace CustomJobsSettings {
// The table browser's "Compact" button.
inline constexpr char kPrgTableGroup[] = "prgtable";
inline constexpr char kCompactKey[] = "compact";
inline constexpr bool kDefaultCompact = false;
} // namespace CustomJobsSettings
