#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class DescriptionCache;

namespace Inpa {
struct InpaFrame;
}

// A screen text taken apart for the description cache: key tags kept, numbers as "#".
struct TranslationPieces
{
    QString key; // the cache key, simplified
    QStringList numbers; // the replaced numbers in text order, as they stood
    bool translatable = false;
    QString prefix; // leading key tags with their white space
    QString suffix; // trailing key tags with their white space
};

TranslationPieces splitForTranslation(const QString& text);
// False for empty keys, fewer than three letters, unit words and short upper-case codes.
bool isTranslatableKey(const QString& key);
// The English with the numbers put back, or the text unchanged when the "#" counts differ.
QString rebuildTranslated(const QString& english, const TranslationPieces& pieces,
                          const QString& text);
// The cached English of a screen text, folded to Latin-1, or the text as it is.
QString translateScreenText(const DescriptionCache* cache, const QString& text);
// A copy with every screen, menu, item and box text in English where the cache has it; the
// cell grid, analog items, view lines and all numbers stay as they are.
Inpa::InpaFrame translateFrame(const Inpa::InpaFrame& frame, const DescriptionCache* cache);
// The translatable keys of those texts, each once, in order of first occurrence.
QStringList collectTranslationKeys(const Inpa::InpaFrame& frame);
// The unit words that are never translated alone, lower-cased.
const QSet<QString>& screenUnitWords();
