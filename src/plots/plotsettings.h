#pragma once

// INI keys of the plot widgets; read when a plot is built.
namespace PlotSettings {
inline constexpr char kGroup[] = "plotwindow";
// A colour name ("#rrggbb" or an SVG name); anything else gives black.
inline constexpr char kCanvasKey[] = "plotWidgetCanvas";
inline constexpr char kDefaultCanvas[] = "#000000";
// Result labels from the job-text catalogue instead of the shortened result names.
inline constexpr char kTranslateKey[] = "translate";
inline constexpr bool kDefaultTranslate = false;
} // namespace PlotSettings
