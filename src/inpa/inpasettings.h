#pragma once

// Settings of the INPA engine window and its script dialogs in kovra.ini.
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

} // namespace InpaSettings
