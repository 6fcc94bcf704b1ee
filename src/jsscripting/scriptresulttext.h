#pragma once

#include <QString>

#include <QtGlobal>

// Texts of a finished run as the result window shows and exports them. Free functions without
// state; any thread.

// In a namespace: other subsystems have free text functions of the same names.
namespace ScriptResults {

// A JSON object or array in Qt's indented form; any other text unchanged.
QString prettyJson(const QString& text);
// A small UTF-8 page: the title made HTML-safe, the body as it is (the script's own HTML), one
// final LF.
QString htmlPage(const QString& title, const QString& body);
// "999 ms" below a second, else seconds with one decimal ("1.5 s").
QString formatDuration(qint64 milliseconds);

} // namespace ScriptResults
