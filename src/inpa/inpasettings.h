#pragma once

// Settings of the INPA session, the engine window and its script dialogs in kovra.ini.
namespace InpaSettings {

inline constexpr char kGroup[] = "inpa";
// The INPA installation folder as typed or picked.
inline constexpr char kFolderKey[] = "folder";
inline constexpr char kDefaultFolder[] = "";
inline constexpr char kSetupVisibleKey[] = "setupVisible";
inline constexpr bool kDefaultSetupVisible = false;
// The last filter text of the script search, stored when a script is started from it.
inline constexpr char kFindScriptKey[] = "findScript";
inline constexpr char kDefaultFindScript[] = "";

// Per script, under its upper-case base name: true shows its screens in English. Stored only
// while on.
inline constexpr char kEnglishGroup[] = "inpaEnglish";

// The bridge of script jobs into the job queue and ring, read at every script start.
inline constexpr char kBridgeGroup[] = "inpa.bridge";
inline constexpr char kBridgeEnabledKey[] = "enabled";
inline constexpr bool kDefaultBridgeEnabled = true;
// "whitelist" (any case) publishes only the jobs of jobFilter; anything else publishes all.
inline constexpr char kBridgeModeKey[] = "mode";
inline constexpr char kDefaultBridgeMode[] = "all";
inline constexpr char kBridgeWhitelistMode[] = "whitelist";
// Job names separated by commas.
inline constexpr char kBridgeJobFilterKey[] = "jobFilter";
inline constexpr char kBridgeIncludeJobStatusKey[] = "includeJobStatus";
inline constexpr bool kDefaultBridgeIncludeJobStatus = false;
inline constexpr char kBridgeSourceCommentKey[] = "sourceComment";
inline constexpr char kDefaultBridgeSourceComment[] = "source=INPA";

} // namespace InpaSettings
