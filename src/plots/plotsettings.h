#pragma once

// INI keys of the plot widgets and the plot window.
namespace PlotSettings {
inline constexpr char kGroup[] = "plotwindow";
// A colour name ("#rrggbb" or an SVG name); anything else gives black.
inline constexpr char kCanvasKey[] = "plotWidgetCanvas";
inline constexpr char kDefaultCanvas[] = "#000000";
// Whether a plot window shows translated result names; read when it opens.
inline constexpr char kTranslateKey[] = "translate";
inline constexpr bool kDefaultTranslate = false;

inline constexpr char kGraphGroup[] = "graph";
// Whether each plot area of a plot window gets a thread of its own.
inline constexpr char kThreadsKey[] = "threads";
inline constexpr bool kDefaultThreads = false;
// The plot window's view refresh rate: "realtime" (any letter case) or a rate in Hz of the
// refresh-rate box; anything else counts as not stored.
inline constexpr char kFpsKey[] = "FPS";
inline constexpr char kRealtimeFps[] = "realtime";

// The result names the 2D map chart re-selects in its X, Y and cell lists; written when a chart
// that has a cell result closes.
inline constexpr char kChart2DGroup[] = "chart2D";
inline constexpr char kLastXResultKey[] = "lastXresult";
inline constexpr char kLastYResultKey[] = "lastYresult";
inline constexpr char kLastZResultKey[] = "lastZresult";
} // namespace PlotSettings
