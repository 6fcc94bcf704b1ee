#pragma once

#include <QHash>
#include <QString>

// Language names as people write them ("German", "Portuguese (Brazil)", "Germany", "de") turned
// into the web translator's language codes. GUI thread only, except the alias table's first build.

using LanguageTable = QHash<QString, QString>;

// Lower case, brackets as spaces, white space simplified.
QString normalizeLanguageName(const QString& name);

// Normalised name to code, filled from the translator's language list; one for the process,
// never cleared.
LanguageTable& languageTable();

// Countries and other words, as normalised names, to the language name they stand for.
const QHash<QString, QString>& languageAliases();

// A code, "auto-detect", or empty with the reason in *error (when error is not null).
QString resolveLanguage(const QString& name, QString* error);
// The same over a given table; resolveLanguage(name, error) uses languageTable().
QString resolveLanguage(const QString& name, const LanguageTable& table, QString* error);
