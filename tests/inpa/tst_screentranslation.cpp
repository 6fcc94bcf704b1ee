/*
 * Checks how a German screen text becomes a cache key and how a cached English text is put back in
 * its place. A table of texts is split into prefix, key, numbers and suffix and then rebuilt
 * through translateScreenText; further tests cover the unit words that keep a key from being
 * translated, a complete frame, the view title and the list of keys a frame asks for. The tests
 * share one description cache, which init() replaces with an empty one in a new temporary folder,
 * so a test has to store the entries it expects to see.
 */
#include "inpa/screentranslation.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "translation/descriptioncache.h"

#include "support/descriptionentries.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Built from the code point, so the value does not depend on the encoding the compiler assumes for
// this source.
const QString kDegree(QChar(0x00B0));

} // namespace

class TestScreenTranslation : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void splitsAndRebuildsScreenTexts_data();
    void splitsAndRebuildsScreenTexts();
    void unitWordsAreLowerCased();
    void frameTextsAreTranslatedAndTheRestKept();
    void viewTitleOnlyInViewMode();
    void keysComeOnceInOrderOfFirstOccurrence();

private:
    // Declared before the cache, so at destruction the cache goes first and the folder holding its
    // file afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DescriptionCache> m_cache;
};

// Qt Test calls this before each test function and again before each row of a data table, so a
// translation stored for one row cannot answer the next.
void TestScreenTranslation::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cache = std::make_unique<DescriptionCache>(m_dir->filePath("descriptions.json"));
}

// The columns from key to suffix are the expected result of the split; cached is the translation
// stored under the key, and shown is the final text. An empty cached column stores nothing, so
// those rows expect the source text back unchanged.
void TestScreenTranslation::splitsAndRebuildsScreenTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<bool>("translatable");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QString>("shown");

    const QStringList none;
    // The number is cut out as "12,5" with its decimal comma, which leaves a single letter beside
    // the #: too little to translate.
    QTest::newRow("voltage: too few letters") << "12,5 V"
                                              << "# V" << QStringList{ "12,5" } << false << ""
                                              << ""
                                              << ""
                                              << "12,5 V";
    QTest::newRow("degree sign with C") << kDegree + "C" << kDegree + "C" << none << false << ""
                                        << ""
                                        << "" << kDegree + "C";
    // Four letters would be enough, as other rows show, but what remains without the # is a known
    // unit word.
    QTest::newRow("unit word once # is gone") << "12 mbar"
                                              << "# mbar" << QStringList{ "12" } << false << ""
                                              << ""
                                              << ""
                                              << "12 mbar";
    QTest::newRow("per minute without blank") << "850/min"
                                              << "#/min" << QStringList{ "850" } << false << ""
                                              << ""
                                              << ""
                                              << "850/min";
    // The blank makes 850 and 1 two separate numbers, so the key is "# #/min". Numbers return in
    // their original order: in "# rpm #" the first # takes 850 and the second takes 1, which gives
    // "850 rpm 1".
    QTest::newRow("per minute with blank") << "850 1/min"
                                           << "# #/min" << QStringList{ "850", "1" } << true << ""
                                           << ""
                                           << "# rpm #"
                                           << "850 rpm 1";
    QTest::newRow("short upper-case code") << "ABS"
                                           << "ABS" << none << false << ""
                                           << ""
                                           << ""
                                           << "ABS";
    QTest::newRow("long word with lower case") << "Motordrehzahl"
                                               << "Motordrehzahl" << none << true << ""
                                               << ""
                                               << "Engine speed"
                                               << "Engine speed";
    // Digits attached to a letter belong to the word, so 46 is not taken out and the key equals
    // the text.
    QTest::newRow("type code keeps its digits") << "E46 Motor"
                                                << "E46 Motor" << none << true << ""
                                                << ""
                                                << "E46 engine"
                                                << "E46 engine";
    // The whole hexadecimal literal counts as one number; otherwise the x and F would be left
    // behind in the key.
    QTest::newRow("hexadecimal value") << "0x1F"
                                       << "#" << QStringList{ "0x1F" } << false << ""
                                       << ""
                                       << ""
                                       << "0x1F";
    // The minus sign travels with the number, so the translation needs just the # and gets "-5,5"
    // back.
    QTest::newRow("signed decimal") << "Temperatur -5,5 Grad"
                                    << "Temperatur # Grad" << QStringList{ "-5,5" } << true << ""
                                    << ""
                                    << "Temperature # degrees"
                                    << "Temperature -5,5 degrees";
    // The two leading blanks appear neither in the key nor in the prefix column, yet the rebuilt
    // text has them again. Screen columns would shift if they were lost.
    QTest::newRow("leading blanks kept") << "  Spannung 12,5 V"
                                         << "Spannung # V" << QStringList{ "12,5" } << true << ""
                                         << ""
                                         << "Voltage # V"
                                         << "  Voltage 12,5 V";
    // One number was taken out, but the translation has no # to receive it. Showing "Voltage V"
    // would drop the measured value, so the source text is kept.
    QTest::newRow("other # count keeps the German")
        << "Spannung 12,5 V"
        << "Spannung # V" << QStringList{ "12,5" } << true << ""
        << ""
        << "Voltage V"
        << "Spannung 12,5 V";
    // The prefix includes the blank after the tag, so prefix plus translation needs no extra
    // separator. The key is the same as for the text without a tag, and both share one cache
    // entry.
    QTest::newRow("key tag in front") << "<F1> Fehlerspeicher lesen"
                                      << "Fehlerspeicher lesen" << none << true << "<F1> "
                                      << ""
                                      << "Read fault memory"
                                      << "<F1> Read fault memory";
    // The plus sign between two tags belongs to the prefix as well, not to the key.
    QTest::newRow("key combination in front") << "<Shift> + <F1> Fehler lesen"
                                              << "Fehler lesen" << none << true << "<Shift> + <F1> "
                                              << ""
                                              << "Read faults"
                                              << "<Shift> + <F1> Read faults";
    // Here the blanks on both sides of the tags go into the suffix, so the key ends at "mit".
    QTest::newRow("key tags behind") << "Weiter mit <F2> + <F3> "
                                     << "Weiter mit" << none << true << ""
                                     << " <F2> + <F3> "
                                     << "Continue with"
                                     << "Continue with <F2> + <F3> ";
    // A # in the source itself could not be told from a placeholder, so no number is taken out and
    // 12 stays in the key. The translation's # is counted against the empty number list, 1 against
    // 0, and the source text stays.
    QTest::newRow("own # takes no placeholders") << "Wert # 12 lesen"
                                                 << "Wert # 12 lesen" << none << true << ""
                                                 << ""
                                                 << "Read value # 12"
                                                 << "Wert # 12 lesen";
    // Same source with no # in the translation: the counts are 0 and 0, so it is accepted.
    QTest::newRow("own # with a translation free of #") << "Wert # 12 lesen"
                                                        << "Wert # 12 lesen" << none << true << ""
                                                        << ""
                                                        << "Read value no. 12"
                                                        << "Read value no. 12";
    // The en dash, the curly quotes and the ellipsis come out as "-", plain quotes and three dots.
    QTest::newRow("typography folded")
        << "Status lesen"
        << "Status lesen" << none << true << ""
        << "" << QString::fromUtf8("Status \u2013 \u201cread\u201d\u2026")
        << "Status - \"read\"...";
    // A text of blanks gives an empty key, which is not translatable, and the blanks are shown as
    // they were.
    QTest::newRow("blank") << "   "
                           << "" << none << false << ""
                           << ""
                           << ""
                           << "   ";
}

// Checks the split first and then the rebuilt text, so a failing row tells which of the two steps
// went wrong.
void TestScreenTranslation::splitsAndRebuildsScreenTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QStringList, numbers);
    QFETCH(bool, translatable);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, cached);
    QFETCH(QString, shown);

    const TranslationPieces pieces = splitForTranslation(text);
    QCOMPARE(pieces.key, key);
    QCOMPARE(pieces.numbers, numbers);
    QCOMPARE(pieces.translatable, translatable);
    QCOMPARE(pieces.prefix, prefix);
    QCOMPARE(pieces.suffix, suffix);
    // Stored under the expected key rather than pieces.key; the comparison above has already shown
    // that they are equal.
    if (!cached.isEmpty())
        QVERIFY(m_cache->setEntry(key, testsupport::manualEntry(cached)));
    QCOMPARE(translateScreenText(m_cache.get(), text), shown);
}

void TestScreenTranslation::unitWordsAreLowerCased()
{
    const QSet<QString>& units = screenUnitWords();
    // Counts distinct entries after lower-casing, so a change to the list of unit words needs this
    // number changed too.
    QCOMPARE(units.size(), 41); // "KW" and "kW" fall together
    QVERIFY(units.contains(QStringLiteral("kw")));
    QVERIFY(units.contains(kDegree + QStringLiteral("crk")));
    QVERIFY(units.contains(QStringLiteral("grad kw")));
    // The set holds lower-case words, while screens also write units in capitals; the key has to
    // be lower-cased before the lookup for these two to be recognised.
    QVERIFY(!isTranslatableKey(QStringLiteral("# KOHM")));
    QVERIFY(!isTranslatableKey(QStringLiteral("# GRAD C")));
    // A unit followed by another word is ordinary text again: the whole remainder must be a unit,
    // not just its beginning.
    QVERIFY(isTranslatableKey(QStringLiteral("# Grad C Kuehlmittel")));
}

// Fills the frame's different kinds of text and stores a translation even for those that must stay
// German. An unchanged text therefore shows that the field is skipped, not that its translation
// was lacking.
void TestScreenTranslation::frameTextsAreTranslatedAndTheRestKept()
{
    Inpa::InpaFrame frame;
    frame.title = QStringLiteral("Motor Steuergerät");
    frame.menuTitle = QStringLiteral("Hauptmenue wählen");
    frame.menuItems = { { 1, QStringLiteral("<F1> Fehler lesen"), true, false },
                        { 2, QString(), true, false } };
    frame.textItems = { { 3, 4, QStringLiteral("Drehzahl 850 1/min"), 1, 0, 2, 0 } };
    // "Spannung" has an entry below, yet the analog item is expected to keep it.
    frame.analogItems = { { 5, 6, 12.5, 0, 20, 0, 20, QStringLiteral("Spannung"), 1 } };
    frame.digitalItems
        = { { 7, 8, true, QStringLiteral("Motor laeuft"), QStringLiteral("Motor steht") } };
    Inpa::UserBox box;
    box.number = 2;
    box.title = QStringLiteral("Hinweis lesen");
    box.text = QStringLiteral("Zuendung einschalten");
    box.lines = { { 0, 0, QStringLiteral("Bitte warten"), 1, 0, 0, 0 } };
    frame.userBoxes = { box };
    frame.cells = { Inpa::CellRow(3, Inpa::Cell{ QLatin1Char('M'), 1, 0 }) };
    frame.viewLines = { QStringLiteral("Fehler lesen") };
    frame.viewTitle = QStringLiteral("Fehler lesen");
    frame.cyclicHalted = true;
    frame.haltReason = QStringLiteral("Fehler lesen");

    // These are keys, not screen texts: "Drehzahl 850 1/min" is found under "Drehzahl # #/min",
    // and the menu item is found without its <F1> tag.
    const QHash<QString, QString> english{
        { "Motor Steuergerät", "Engine control unit" },
        { "Hauptmenue wählen", "Choose main menu" },
        { "Fehler lesen", "Read faults" },
        { "Drehzahl # #/min", "Speed # #/min" },
        { "Spannung", "Voltage" },
        { "Motor laeuft", "Engine running" },
        { "Motor steht", "Engine stopped" },
        { "Hinweis lesen", "Read note" },
        { "Zuendung einschalten", "Switch ignition on" },
        { "Bitte warten", "Please wait" },
    };
    for (auto it = english.constBegin(); it != english.constEnd(); ++it)
        QVERIFY(m_cache->setEntry(it.key(), testsupport::manualEntry(it.value())));

    // Starts as a copy, so whatever is not overwritten below is expected to come through
    // unchanged.
    Inpa::InpaFrame expected = frame;
    expected.title = QStringLiteral("Engine control unit");
    expected.menuTitle = QStringLiteral("Choose main menu");
    expected.menuItems[0].text = QStringLiteral("<F1> Read faults");
    expected.textItems[0].text = QStringLiteral("Speed 850 1/min");
    expected.digitalItems[0].trueText = QStringLiteral("Engine running");
    expected.digitalItems[0].falseText = QStringLiteral("Engine stopped");
    expected.userBoxes[0].title = QStringLiteral("Read note");
    expected.userBoxes[0].text = QStringLiteral("Switch ignition on");
    expected.userBoxes[0].lines[0].text = QStringLiteral("Please wait");
    // Analog items, the view's lines and title out of view mode, and the halt reason stay.
    QCOMPARE(translateFrame(frame, m_cache.get()), expected);
    // The source frame is untouched.
    QCOMPARE(frame.title, QStringLiteral("Motor Steuergerät"));
}

// Translating and collecting must follow the same condition. If they differed, a title could be
// sent for translation without being shown in English, or be waiting for a translation nobody
// requested.
void TestScreenTranslation::viewTitleOnlyInViewMode()
{
    QVERIFY(m_cache->setEntry("Fehler lesen", testsupport::manualEntry("Read faults")));
    Inpa::InpaFrame frame;
    frame.viewTitle = QStringLiteral("Fehler lesen");
    frame.viewMode = true;
    QCOMPARE(translateFrame(frame, m_cache.get()).viewTitle, QStringLiteral("Read faults"));
    QCOMPARE(collectTranslationKeys(frame), QStringList{ "Fehler lesen" });
    frame.viewMode = false;
    QCOMPARE(translateFrame(frame, m_cache.get()).viewTitle, QStringLiteral("Fehler lesen"));
    QVERIFY(collectTranslationKeys(frame).isEmpty());
}

// The title, the tagged menu item and the box title share one key, and 12 V and 13 V both become
// "Spannung # V". "ABS" and the empty item give no key. The expected order is title, menu, text
// items, digital items, user boxes.
void TestScreenTranslation::keysComeOnceInOrderOfFirstOccurrence()
{
    Inpa::InpaFrame frame;
    frame.title = QStringLiteral("Fehler lesen");
    frame.menuItems = { { 1, QStringLiteral("<F1> Fehler lesen"), true, false },
                        { 2, QStringLiteral("ABS"), true, false },
                        { 3, QString(), true, false } };
    frame.textItems = { { 0, 0, QStringLiteral("Spannung 12 V"), 1, 0, 0, 0 },
                        { 1, 0, QStringLiteral("Spannung 13 V"), 1, 0, 0, 0 } };
    // Both texts give a key although the item's flag is false, true text first.
    frame.digitalItems
        = { { 0, 0, false, QStringLiteral("Ventil offen"), QStringLiteral("Ventil zu") } };
    Inpa::UserBox box;
    box.title = QStringLiteral("Fehler lesen");
    box.lines = { { 0, 0, QStringLiteral("Bitte warten"), 1, 0, 0, 0 } };
    frame.userBoxes = { box };
    QCOMPARE(collectTranslationKeys(frame),
             (QStringList{ "Fehler lesen", "Spannung # V", "Ventil offen", "Ventil zu",
                           "Bitte warten" }));
}

// Needs no display: the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(TestScreenTranslation)
#include "tst_screentranslation.moc"
