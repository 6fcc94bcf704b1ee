/*
 * Takes the texts of a screen frame apart into cache keys and puts the cached English back in
 * their place. splitForTranslation() strips the tags in angle brackets and masks numbers, so that
 * one cache entry serves a text whatever values it shows; rebuildTranslated() reverses that.
 * translateFrame() and collectTranslationKeys() walk a frame through the same
 * rewriteScreenTexts(), so the keys collected are the ones the translation looks up. Nothing here
 * asks a translator: a text the cache does not know comes back as it was.
 */
#include "inpa/screentranslation.h"

#include "inpaengine/src/runtime/inpa_frame.h"
#include "jobservices/foldtolatin1.h"
#include "translation/descriptioncache.h"

#include <QRegularExpression>

#include <utility>

namespace {

// No pattern options: \d and \s stay ASCII, \p{L} is any letter.
const QRegularExpression& leadingTags()
{
    // A tag holds 1 to 10 characters besides its padding, none of them an angle bracket, and a "+"
    // may join tags: "< F1 > + <F2> Start" gives "< F1 > + <F2> ", the blank before "Start"
    // included.
    static const QRegularExpression s_pattern(
        QStringLiteral(R"(^\s*(?:<\s*[^<>]{1,10}?\s*>\s*(?:\+\s*)?)+)"));
    return s_pattern;
}

const QRegularExpression& trailingTags()
{
    // The mirror image: the "+" stands before a tag here, and the white space in front belongs to
    // the match, so "Ende <F10>" gives " <F10>".
    static const QRegularExpression s_pattern(
        QStringLiteral(R"((?:\s*(?:\+\s*)?<\s*[^<>]{1,10}?\s*>)+\s*$)"));
    return s_pattern;
}

const QRegularExpression& numberPattern()
{
    // The look-behind leaves digits inside names alone: "MSD80" has no match, while "-12,5 V"
    // gives "-12,5". Hexadecimal comes first, or "0x1F" would be cut down to "0".
    static const QRegularExpression s_pattern(
        QStringLiteral(R"((?<![\p{L}\d#])(0[xX][0-9A-Fa-f]+|[-+]?\d+(?:[.,]\d+)*))"));
    return s_pattern;
}

constexpr QChar kDegree(0x00B0);

// Hands each translated place of the frame to visit and stores what it returns where that
// differs; lists are written only where an item changed, so they stay shared otherwise.
template<typename Visit> void rewriteScreenTexts(Inpa::InpaFrame& frame, Visit&& visit)
{
    // Tells whether the text changed, which eachOf needs to decide on writing the item back. Empty
    // texts do not reach visit.
    const auto rewrite = [&visit](QString& text) {
        if (text.isEmpty())
            return false;
        QString changed = visit(std::as_const(text));
        if (changed == text)
            return false;
        text = std::move(changed);
        return true;
    };
    // Each item is rewritten as a copy read through as_const; the non-const list[i] detaches a
    // shared list, so it is touched only after a change.
    const auto eachOf = [](auto& list, auto&& rewriteItem) {
        bool any = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            auto item = std::as_const(list).at(i);
            if (rewriteItem(item)) {
                list[i] = std::move(item);
                any = true;
            }
        }
        return any;
    };

    rewrite(frame.title);
    rewrite(frame.menuTitle);
    eachOf(frame.menuItems, [&](Inpa::MenuItem& item) { return rewrite(item.text); });
    eachOf(frame.textItems, [&](Inpa::TextItem& item) { return rewrite(item.text); });
    eachOf(frame.digitalItems, [&](Inpa::OutputItem& item) {
        // Both texts are rewritten before the results are joined; a direct "||" of the two calls
        // would skip falseText whenever trueText changed.
        const bool trueText = rewrite(item.trueText);
        const bool falseText = rewrite(item.falseText);
        return trueText || falseText;
    });
    eachOf(frame.userBoxes, [&](Inpa::UserBox& box) {
        const bool title = rewrite(box.title);
        const bool text = rewrite(box.text);
        const bool lines
            = eachOf(box.lines, [&](Inpa::TextItem& line) { return rewrite(line.text); });
        return title || text || lines;
    });
    // Outside view mode the view title is neither translated nor collected as a key.
    if (frame.viewMode)
        rewrite(frame.viewTitle);
}

} // namespace

const QSet<QString>& screenUnitWords()
{
    // Built once, at the first call. Spellings that differ only in case, such as "kW" and "KW",
    // fall together, so a lookup has to lower-case its word first.
    static const QSet<QString> s_words = [] {
        const QString degree(kDegree);
        const QStringList words{
            "V",           "mV",           "A",    "mA",     "Ohm",     "kOhm",  "W",
            "kW",          "PS",           "Nm",   "bar",    "mbar",    "hPa",   "kPa",
            "Pa",          "ms",           "us",   "s",      "sec",     "min",   "h",
            "Hz",          "kHz",          "km",   "m",      "mm",      "kg",    "g",
            "l",           "ml",           "Grad", "Grad C", "Grad KW", "GradC", degree + "C",
            degree + "KW", degree + "CRK", "KW",   "deg",    "%",       "[1]",   "[-]"
        };
        QSet<QString> set;
        for (const QString& word : words)
            set.insert(word.toLower());
        return set;
    }();
    return s_words;
}

TranslationPieces splitForTranslation(const QString& text)
{
    TranslationPieces pieces;
    if (text.trimmed().isEmpty())
        return pieces;
    pieces.prefix = leadingTags().match(text).captured(0);
    // The suffix is sought only in what the prefix left over, so a tag is not taken twice: "<F1>"
    // alone is all prefix, the core is empty and the text is not translatable.
    const QString rest = text.mid(pieces.prefix.size());
    pieces.suffix = trailingTags().match(rest).captured(0);
    const QString core = rest.left(rest.size() - pieces.suffix.size());

    if (core.contains(QLatin1Char('#'))) {
        // A "#" of its own would be taken for a number on the way back.
        pieces.key = core.simplified();
    } else {
        // "Spannung 12.5 V" becomes "Spannung # V" with "12.5" in numbers; from marks the end of
        // the last number copied.
        QString masked;
        qsizetype from = 0;
        auto numbers = numberPattern().globalMatch(core);
        while (numbers.hasNext()) {
            const QRegularExpressionMatch number = numbers.next();
            masked += QStringView(core).mid(from, number.capturedStart(0) - from);
            masked += QLatin1Char('#');
            pieces.numbers.append(number.captured(0));
            from = number.capturedEnd(0);
        }
        // The rest behind the last number, or the whole core when it has none.
        masked += QStringView(core).mid(from);
        pieces.key = masked.simplified();
    }
    pieces.translatable = isTranslatableKey(pieces.key);
    return pieces;
}

bool isTranslatableKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    int letters = 0;
    bool lower = false;
    for (const QChar c : key) {
        if (c.isLetter())
            ++letters;
        if (c.isLower())
            lower = true;
    }
    if (letters < 3)
        return false;
    // A number with its unit has nothing to translate: "# mbar" is stripped to "mbar", which is a
    // unit word.
    QString stripped = key;
    stripped.remove(QLatin1Char('#'));
    if (screenUnitWords().contains(stripped.trimmed().toLower()))
        return false;
    if (key.contains(QLatin1Char(' ')))
        return true;
    // From here on the key is a single word. "Drehzahl/min" with 12 characters passes because it
    // has lower-case letters; "Nm/Grad" with 7 goes on to the check below and is rejected for its
    // slash.
    if (key.size() > 10)
        return lower;
    for (const QChar c : { QChar(u'/'), QChar(u'%'), kDegree, QChar(u'['), QChar(u']') }) {
        if (key.contains(c))
            return false;
    }
    return lower;
}

QString rebuildTranslated(const QString& english, const TranslationPieces& pieces,
                          const QString& text)
{
    // This also guards the loop below, which takes one number for each "#" and would otherwise
    // read past the end of the list.
    if (english.count(QLatin1Char('#')) != pieces.numbers.size())
        return text;
    QString body;
    body.reserve(english.size());
    qsizetype next = 0;
    for (const QChar c : english) {
        if (c == QLatin1Char('#'))
            body += pieces.numbers.at(next++);
        else
            body += c;
    }
    // The prefix already carries the white space in front. Without one, the leading blanks that
    // simplified() dropped from the key are counted in the original, so "  Motor aus" keeps its
    // indent of two.
    if (!pieces.prefix.isEmpty())
        return pieces.prefix + body + pieces.suffix;
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead) == QLatin1Char(' '))
        ++lead;
    return QString(lead, QLatin1Char(' ')) + body + pieces.suffix;
}

QString translateScreenText(const DescriptionCache* cache, const QString& text)
{
    // The cache is read for every translatable key, so it must not be null.
    const TranslationPieces pieces = splitForTranslation(text);
    if (!pieces.translatable)
        return text;
    const QString english = cache->entry(pieces.key).english;
    if (english.isEmpty())
        return text;
    return foldToLatin1(rebuildTranslated(english, pieces, text));
}

Inpa::InpaFrame translateFrame(const Inpa::InpaFrame& frame, const DescriptionCache* cache)
{
    Inpa::InpaFrame translated = frame;
    rewriteScreenTexts(translated,
                       [cache](const QString& text) { return translateScreenText(cache, text); });
    return translated;
}

QStringList collectTranslationKeys(const Inpa::InpaFrame& frame)
{
    QStringList keys;
    QSet<QString> seen;
    Inpa::InpaFrame visited = frame; // shared; nothing is written
    // The walk is used for reading only: the visitor hands each text back unchanged, so rewrite
    // finds no difference to store.
    rewriteScreenTexts(visited, [&](const QString& text) {
        const TranslationPieces pieces = splitForTranslation(text);
        if (pieces.translatable && !seen.contains(pieces.key)) {
            seen.insert(pieces.key);
            keys.append(pieces.key);
        }
        return text;
    });
    return keys;
}
