#pragma once

#include <QString>

// The texts of saved scripts: the first-line "//" comment that describes a script, and the small
// programs a job call is saved as. Free functions without state; any thread.

// The input of buildJobScriptSource. Several arguments are separated by ";" as the job runner
// expects them.
struct JobScriptSpec
{
    QString description;
    QString ecu;
    QString job;
    QString arguments;
};

// The trimmed text after the leading slashes of the first line, when that line begins with
// "//"; else empty. A leading byte-order mark is skipped.
QString scriptDescription(const QString& text);
// The text with its description line set to "// " and the description made one line: an
// existing comment line is replaced (its CR LF kept), else the line goes in front. A blank
// description leaves the text as it is; a leading byte-order mark stays in front.
QString withDescriptionLine(const QString& text, const QString& description);
// The text as a double-quoted JavaScript string literal. Besides quote, backslash, tab, CR and
// LF, U+2028 and U+2029 are escaped too: they end a line in older engines.
QString jsStringLiteral(const QString& text);
// "// description", then one scripting.execJob call; without an ECU the call names the global
// ECU that each run supplies.
QString buildJobScriptSource(const JobScriptSpec& spec);
