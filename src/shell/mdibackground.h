#pragma once

#include "shell/theme.h"

#include <QColor>

#include <optional>

// The colour behind the documents area's sub-windows. Stateless.
namespace MdiBackground {

// Black without a theme. A light theme gives the first valid of crust, mantle and base darkened
// by 115; a dark theme gives its base moved 14 % towards its text (white when the text colour is
// missing). A theme without those colours gives black too. Always opaque, as a six-digit
// colour.
QColor colourFor(const std::optional<qt_themes::Theme>& theme);

} // namespace MdiBackground
