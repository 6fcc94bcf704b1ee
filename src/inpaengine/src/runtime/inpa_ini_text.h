#pragma once

#include <QString>

#include <optional>

namespace Inpa {

// The line rules INPA.INI and the script-select files share. Lines are trimmed first.

// Empty lines and lines beginning with ';' or "//".
bool isIniCommentLine(const QString& line);
// The name of a line beginning with '[': the text up to the first ']' (all of it without one),
// trimmed; what follows the ']' is ignored.
QString iniHeaderName(const QString& line);
// The whole file decoded as Windows-1252; nullopt when it cannot be opened.
std::optional<QString> readWindows1252File(const QString& path);

} // namespace Inpa
