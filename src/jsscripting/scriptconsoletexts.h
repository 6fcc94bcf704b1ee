#pragma once

#include <QString>

// The fixed scripts of the script console: the editor's first text (an API reference in
// comments, then a two-line example), the text of a new script, and the tour of the three
// script globals. Not translated: they are JavaScript. Any thread.
namespace ScriptConsoleTexts {
QString apiReference();
QString newScriptTemplate();
QString exampleScript();
} // namespace ScriptConsoleTexts
