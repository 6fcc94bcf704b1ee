#pragma once

#include <QFont>
#include <QString>

// The built-in dark look: the Fusion style, the dark palette of the start-up and a style sheet
// in the same colours. GUI thread.
namespace DarkLook {

// The first rule gives every widget the font's family and point size.
QString styleSheet(const QFont& font);

// The item views' check boxes alone, for the start-up look's otherwise empty style sheet.
QString itemIndicatorStyleSheet();

// Style, palette and style sheet for the whole application, the sheet with its current font.
void applyToApplication();

} // namespace DarkLook
