#pragma once

#include <QString>

// The naming rules of the script library: ECU folder names and script file names that are safe
// on every file system the program runs on. Free functions without state; any thread.

// The folder of the scripts offered for every ECU; compared case-sensitively.
inline constexpr char kSharedScriptFolder[] = "_global";

// 1 to 64 ASCII characters: a letter or digit, then letters, digits, "_" or "-". The whole text
// as passed, without trimming.
bool isValidEcuName(const QString& text);
// The trimmed text in upper case when it is a valid ECU name, else empty.
QString normalizeEcuName(const QString& text);
// A user-typed script name made a file base name (without ".js"): no control or reserved
// characters, no ".js" of its own, no trailing points or blanks, at most 80 characters, and no
// device name. Empty when nothing usable is left.
QString sanitizeScriptName(const QString& name);
