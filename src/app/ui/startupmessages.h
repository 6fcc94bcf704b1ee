#pragma once

#include <QString>

// The few boxes start-up shows before the main window exists (no parent, one OK button).
namespace StartupMessages {

void warn(const QString& title, const QString& text);

} // namespace StartupMessages
