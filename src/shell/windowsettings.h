#pragma once

// The INI group "windows", where windows keep their layout between runs. These are the main
// window's keys, saved when it closes; other windows name their keys in their own settings
// headers, in this group.
namespace WindowSettings {
inline constexpr char kGroup[] = "windows";
inline constexpr char kGeometryKey[] = "geometry";
inline constexpr char kWindowStateKey[] = "windowState";
inline constexpr int kWindowStateVersion = 2;
// Written and never read back.
inline constexpr char kMdiGeometryKey[] = "MDIgeometry";
// ECU of the last plot window's job; the ECU job list preselects it.
inline constexpr char kLastPlotEcuKey[] = "lastPlotEcu";
// The rest of the last plot window: its job name, geometry (QRect) and whole job (a CJob
// QVariant). Kept for the record; nothing reopens the plot from them.
inline constexpr char kLastPlotJobKey[] = "lastPlotJob";
inline constexpr char kLastPlotGeomKey[] = "lastPlotGeom";
inline constexpr char kLastJobKey[] = "lastJob";
} // namespace WindowSettings
