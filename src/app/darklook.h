#pragma once

#include <QFont>
#include <QString>

// The built-in dark look: the Fusion style, the dark palette of the start-up and a style sheet
// in the same colours. GUI thread.
namespace DarkLook {

// The first rule gives every widget the font's family and point size.
QString styleSheet(const QFont& font);

// Style, palette and style sheet for the whole application, the sheet with its current font.
void applyToApplication();

} // namespace DarkLook
