/*
 * Checks how a typed language name becomes a code: the name is normalised, then resolved through
 * the caller's table, the aliases and a few built-in names, and a name that fits none gives an
 * error text with suggestions. Most cases are data rows that compare both the code and the
 * message. The functions share no state, since each builds the table it needs.
 */
#include "translation/languagenames.h"

#include <QTest>

namespace {

// The table of the worked examples.
LanguageTable exampleTable()
{
    // Two keys share the word chinese, which the word-match and suggestion rows rely on.
    // Portuguese is left out so that the built-in name can show through.
    return { { "german", "de" },
             { "english", "en" },
             { "chinese simplified", "zh-Hans" },
             { "chinese traditional", "zh-Hant" } };
}

} // namespace

class TestLanguageNames : public QObject
{
    Q_OBJECT
private slots:
    void normalisesBracketsCaseAndSpaces();
    void resolvesNames_data();
    void resolvesNames();
    void emptyNameSuggestsAtMostFiveSortedKeys();
    void emptyTableResolvesOnlyTheBuiltInNames_data();
    void emptyTableResolvesOnlyTheBuiltInNames();
    void aliasTableHoldsEveryCountry();
};

void TestLanguageNames::normalisesBracketsCaseAndSpaces()
{
    QCOMPARE(normalizeLanguageName(QStringLiteral("  Portuguese (Brazil) ")),
             QStringLiteral("portuguese brazil"));
    // Two tabs shrink to one space, and the empty pair of brackets leaves no blank at the end.
    QCOMPARE(normalizeLanguageName(QStringLiteral("Chinese\t\tSimplified()")),
             QStringLiteral("chinese simplified"));
}

void TestLanguageNames::resolvesNames_data()
{
    QTest::addColumn<LanguageTable>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");

    const LanguageTable table = exampleTable();
    // Germany is no key, and merely containing one is not enough, as the Swiss German row shows,
    // so the alias has to lead to german.
    QTest::newRow("country alias") << table << "Germany"
                                   << "de"
                                   << "";
    QTest::newRow("table name") << table << "English"
                                << "en"
                                << "";
    QTest::newRow("words in other order") << table << "Simplified Chinese"
                                          << "zh-Hans"
                                          << "";
    QTest::newRow("alias to a table name") << table << "Taiwan"
                                           << "zh-Hant"
                                           << "";
    // The table has no plain chinese key and two longer ones hold that word, so the built-in name
    // decides.
    QTest::newRow("alias to a built-in name") << table << "China"
                                              << "zh-Hans"
                                              << "";
    // One of the two words in chinese traditional is enough here, because no other key holds it.
    QTest::newRow("one word of a key") << table << "Traditional"
                                       << "zh-Hant"
                                       << "";
    // The message quotes the name as typed, not in its normalised form, and leaves out the
    // question when no key is near.
    QTest::newRow("unknown, no key near it") << table << "Klingon"
                                             << ""
                                             << "Unknown language: 'Klingon'.";
    QTest::newRow("auto-detect any case") << table << "Auto-Detect"
                                          << "auto-detect"
                                          << "";
    QTest::newRow("auto with blanks") << table << " AUTO "
                                      << "auto-detect"
                                      << "";
    QTest::newRow("detect") << table << "detect"
                            << "auto-detect"
                            << "";
    // The hyphen matters: with a space instead, the text is treated as an unknown language.
    QTest::newRow("auto detect is no auto word") << table << "auto detect"
                                                 << ""
                                                 << "Unknown language: 'auto detect'.";
    // Chin is a part of a word and not a whole one, so both chinese keys are suggested but neither
    // is chosen.
    QTest::newRow("suggestions sorted")
        << table << "Chin"
        << ""
        << "Unknown language: 'Chin'. Did you mean: chinese simplified, chinese traditional?";
    // The reverse case: a key inside a longer name earns a suggestion, not a match.
    QTest::newRow("name containing a key")
        << table << "Swiss German dialect"
        << ""
        << "Unknown language: 'Swiss German dialect'. Did you mean: german?";

    QTest::newRow("portuguese built in") << table << "Portuguese"
                                         << "pt"
                                         << "";
    // The same name now has a table entry, which must win over the built-in one: pt-PT instead of
    // pt.
    LanguageTable withPortuguese = table;
    withPortuguese.insert("portuguese", "pt-PT");
    withPortuguese.insert("portuguese brazil", "pt-BR");
    QTest::newRow("portuguese from the table") << withPortuguese << "Portuguese"
                                               << "pt-PT"
                                               << "";
    QTest::newRow("brackets") << withPortuguese << "Portuguese (Brazil)"
                              << "pt-BR"
                              << "";
    QTest::newRow("brazil alias") << withPortuguese << "brazil"
                                  << "pt-BR"
                                  << "";

    // Serbian is one of two words in both keys, a tie at 1/2. The key with 13 characters then
    // beats the one with 16.
    const LanguageTable scripts{ { "serbian cyrillic", "sr-Cyrl" },
                                 { "serbian latin", "sr-Latn" } };
    QTest::newRow("equal ratio takes the shorter key") << scripts << "Serbian"
                                                       << "sr-Latn"
                                                       << "";
    // Sami covers 1/3 of the first key and 1/2 of the second, so the second wins although it has
    // 17 characters against 8.
    const LanguageTable wordCounts{ { "sami a b", "three" }, { "sami northernmost", "two" } };
    QTest::newRow("fewer words beat a shorter key") << wordCounts << "Sami"
                                                    << "two"
                                                    << "";
}

void TestLanguageNames::resolvesNames()
{
    QFETCH(LanguageTable, table);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, error);

    // The marker text shows that a successful call leaves the message alone, while a failed one
    // replaces it.
    QString message = QStringLiteral("untouched");
    QCOMPARE(resolveLanguage(name, table, &message), code);
    QCOMPARE(message, error.isEmpty() ? QStringLiteral("untouched") : error);
    // The error target is optional: a null pointer must give the same code.
    QCOMPARE(resolveLanguage(name, table, nullptr), code);
}

void TestLanguageNames::emptyNameSuggestsAtMostFiveSortedKeys()
{
    // Four keys plus french make five, which is exactly the limit, so an empty name lists them
    // all.
    LanguageTable five = exampleTable();
    five.insert("french", "fr");
    QString message;
    QCOMPARE(resolveLanguage(QString(), five, &message), QString());
    QCOMPARE(message,
             QStringLiteral("Unknown language: ''. Did you mean: chinese simplified, "
                            "chinese traditional, english, french, german?"));

    // With seven keys the test fixes only the number and the order of the suggestions, not which
    // five are picked.
    LanguageTable seven = five;
    seven.insert("italian", "it");
    seven.insert("dutch", "nl");
    QCOMPARE(resolveLanguage(QString(), seven, &message), QString());
    const QString prefix = QStringLiteral("Unknown language: ''. Did you mean: ");
    QVERIFY(message.startsWith(prefix) && message.endsWith(QLatin1Char('?')));
    // Cuts off the fixed opening and the closing question mark, which leaves the bare list of
    // keys.
    const QStringList suggested = message.mid(prefix.size()).chopped(1).split(", ");
    QCOMPARE(suggested.size(), 5);
    QStringList sorted = suggested;
    sorted.sort();
    QCOMPARE(suggested, sorted);
}

void TestLanguageNames::emptyTableResolvesOnlyTheBuiltInNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("auto") << "auto"
                          << "auto-detect";
    QTest::newRow("chinese") << "Chinese"
                             << "zh-Hans";
    QTest::newRow("china") << "china"
                           << "zh-Hans";
    QTest::newRow("mandarin") << "Mandarin"
                              << "zh-Hans";
    QTest::newRow("portuguese") << "portuguese"
                                << "pt";
    QTest::newRow("portugal") << "Portugal"
                              << "pt";
    QTest::newRow("german") << "German"
                            << "";
    // A code is not accepted in place of a name.
    QTest::newRow("code") << "de"
                          << "";
    // Brazil must not fall back to plain pt: its alias asks for the Brazilian entry, which only a
    // table can supply.
    QTest::newRow("brazil") << "Brazil"
                            << "";
}

void TestLanguageNames::emptyTableResolvesOnlyTheBuiltInNames()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QString message;
    QCOMPARE(resolveLanguage(name, LanguageTable(), &message), code);
    QCOMPARE(message,
             code.isEmpty() ? QStringLiteral("Unknown language: '%1'.").arg(name) : QString());
}

void TestLanguageNames::aliasTableHoldsEveryCountry()
{
    const auto& aliases = languageAliases();
    // Pins the size of the table, so adding or removing an alias means changing this number too.
    QCOMPARE(aliases.size(), 61);
    QCOMPARE(aliases.value("south korea"), QStringLiteral("korean"));
    QCOMPARE(aliases.value("great britain"), QStringLiteral("english"));
    // The alias target keeps its brackets while table keys are written without them, so it needs
    // normalising before it can match portuguese brazil.
    QCOMPARE(aliases.value("brazilian"), QStringLiteral("portuguese (brazil)"));
    // Only the aliases are keys, never the language names.
    QVERIFY(!aliases.contains("german"));
}

QTEST_GUILESS_MAIN(TestLanguageNames)
#include "tst_languagenames.moc"
