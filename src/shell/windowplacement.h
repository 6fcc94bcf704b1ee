#pragma once

#include <QRect>

// Where a top-level window opens when it has no saved geometry.
namespace WindowPlacement {

// Share of the screen's available area, per side, that the main window takes at a first start.
inline constexpr int kFirstStartPercent = 80;

// Centred on the available area, each side kFirstStartPercent of it; never larger than the area.
QRect firstStartFrame(const QRect& available);

} // namespace WindowPlacement
