/*
 * Resolves a language name typed by a user to a code, going from the strictest test to the
 * loosest. The name is normalised, checked for automatic detection, replaced when it is an alias,
 * looked up exactly, and at last matched word by word; when all of that fails, a message with
 * similar names is built. The language table is shared by the whole process and has to be filled
 * before names can be found in it, while the alias table builds itself on first use.
 */
#include "translation/languagenames.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kAutoDetect[] = "auto-detect";
constexpr int kMaxSuggestions = 5;

// The groups are turned round, so that each alias becomes a key: "austria" gives "german". Aliases
// must be written in normalised form, since they are looked up that way; the language names may
// keep brackets, as resolveLanguage normalises them. A word listed twice would keep its later
// language.
QHash<QString, QString> buildAliases()
{
    // Language name first, then the aliases that stand for it.
    const QList<QPair<const char*, QList<const char*>>> groups = {
        { "polish", { "poland" } },
        { "german", { "germany", "austria" } },
        { "finnish", { "finland" } },
        { "swedish", { "sweden" } },
        { "norwegian", { "norway" } },
        { "danish", { "denmark" } },
        { "french", { "france" } },
        { "spanish", { "spain", "mexico" } },
        { "italian", { "italy" } },
        { "portuguese", { "portugal" } },
        { "portuguese (brazil)", { "brazil", "brazilian" } },
        { "dutch", { "netherlands", "holland", "belgium" } },
        { "russian", { "russia" } },
        { "ukrainian", { "ukraine" } },
        { "greek", { "greece" } },
        { "turkish", { "turkey" } },
        { "chinese", { "china", "mandarin" } },
        { "chinese traditional", { "taiwan" } },
        { "japanese", { "japan" } },
        { "korean", { "korea", "south korea" } },
        { "vietnamese", { "vietnam" } },
        { "thai", { "thailand" } },
        { "indonesian", { "indonesia" } },
        { "hindi", { "india" } },
        { "persian", { "iran", "persia" } },
        { "arabic", { "egypt", "saudi arabia" } },
        { "hebrew", { "israel" } },
        { "czech", { "czech republic", "czechia" } },
        { "slovak", { "slovakia" } },
        { "hungarian", { "hungary" } },
        { "romanian", { "romania" } },
        { "bulgarian", { "bulgaria" } },
        { "croatian", { "croatia" } },
        { "serbian", { "serbia" } },
        { "slovenian", { "slovenia" } },
        { "estonian", { "estonia" } },
        { "latvian", { "latvia" } },
        { "lithuanian", { "lithuania" } },
        { "icelandic", { "iceland" } },
        { "irish", { "ireland" } },
        { "welsh", { "wales" } },
        { "scottish gaelic", { "scotland" } },
        { "english",
          { "usa", "uk", "britain", "great britain", "england", "australia", "canada" } },
        { "filipino", { "philippines" } },
        { "malay", { "malaysia" } },
    };
    QHash<QString, QString> aliases;
    for (const auto& [language, words] : groups) {
        for (const char* word : words)
            aliases.insert(QLatin1String(word), QLatin1String(language));
    }
    return aliases;
}

QSet<QString> wordSet(const QString& normalised)
{
    const QStringList words = normalised.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

// The tolerance is relative, so zero equals nothing but zero. That lets the first match, compared
// with the starting ratio 0.0, win by being greater.
bool nearlyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The key whose words hold every word of the name with the fewest words to spare; at equal
// ratio the shorter key. Empty when no key holds them all.
QString bestWordMatch(const QString& normalised, const LanguageTable& table)
{
    const QSet<QString> words = wordSet(normalised);
    // Every set contains the empty set, so an empty name would otherwise match every key.
    if (words.isEmpty())
        return {};
    QString bestCode;
    double bestRatio = 0.0;
    qsizetype bestLength = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QSet<QString> keyWords = wordSet(it.key());
        if (!keyWords.contains(words))
            continue;
        const double ratio = double(words.size()) / double(keyWords.size());
        // For "serbian", the keys "serbian cyrillic" and "serbian latin" both give 1/2, and the
        // second wins with 13 characters against 16. Equal lengths keep the key met first, and a
        // hash has no fixed order.
        const bool better
            = nearlyEqual(ratio, bestRatio) ? it.key().size() < bestLength : ratio > bestRatio;
        if (better) {
            bestCode = it.value();
            bestRatio = ratio;
            bestLength = it.key().size();
        }
    }
    return bestCode;
}

QString unknownLanguageMessage(const QString& name, const QString& normalised,
                               const LanguageTable& table)
{
    QStringList suggestions;
    // The loop stops at five hits in hash order, so the sort below arranges the five found and
    // does not pick the best ones. An empty name is contained in every key and so suggests the
    // first five.
    for (auto it = table.constBegin();
         it != table.constEnd() && suggestions.size() < kMaxSuggestions; ++it) {
        const QString& key = it.key();
        if (key.contains(normalised) || (!normalised.isEmpty() && normalised.contains(key)))
            suggestions.append(key);
    }
    suggestions.sort(Qt::CaseSensitive);
    suggestions.removeDuplicates();

    QString message
        = QCoreApplication::translate("BingTranslator", "Unknown language: '%1'.").arg(name);
    // The suggestions are filled into a text of their own, so a "%1" typed in the name is not
    // taken for their place.
    if (!suggestions.isEmpty())
        message += QCoreApplication::translate("BingTranslator", " Did you mean: %1?")
                       .arg(suggestions.join(QLatin1String(", ")));
    return message;
}

} // namespace

QString normalizeLanguageName(const QString& name)
{
    QString text = name.toLower();
    // Brackets become blanks instead of vanishing, so "Chinese(Traditional)" still gives two
    // words, "chinese traditional".
    text.replace(QLatin1Char('('), QLatin1Char(' '));
    text.replace(QLatin1Char(')'), QLatin1Char(' '));
    return text.simplified();
}

LanguageTable& languageTable()
{
    static LanguageTable s_table;
    return s_table;
}

const QHash<QString, QString>& languageAliases()
{
    // C++ runs this initialiser once, even when several threads arrive together; afterwards the
    // table is only read.
    static const QHash<QString, QString> s_aliases = buildAliases();
    return s_aliases;
}

QString resolveLanguage(const QString& name, QString* error)
{
    return resolveLanguage(name, languageTable(), error);
}

QString resolveLanguage(const QString& name, const LanguageTable& table, QString* error)
{
    QString normalised = normalizeLanguageName(name);
    if (normalised == QLatin1String("auto") || normalised == QLatin1String(kAutoDetect)
        || normalised == QLatin1String("detect"))
        return QLatin1String(kAutoDetect);

    const auto& aliases = languageAliases();
    // Aliases go before the table and are followed once, not in a chain. "Brazil" becomes
    // "portuguese (brazil)" and then, normalised, "portuguese brazil".
    if (const auto alias = aliases.constFind(normalised); alias != aliases.constEnd())
        normalised = normalizeLanguageName(*alias);

    if (const auto known = table.constFind(normalised); known != table.constEnd())
        return *known;
    // Names the table may lack but that users type most.
    if (normalised == QLatin1String("chinese"))
        return QStringLiteral("zh-Hans");
    // These fixed names must stand before the word match, which could turn "portuguese" into the
    // code of a longer key such as "portuguese brazil".
    if (normalised == QLatin1String("portuguese"))
        return QStringLiteral("pt");

    if (QString code = bestWordMatch(normalised, table); !code.isEmpty())
        return code;

    // Written on failure only; after a success *error still holds what the caller had in it.
    if (error)
        *error = unknownLanguageMessage(name, normalised, table);
    return {};
}
