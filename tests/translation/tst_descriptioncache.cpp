/*
 * Checks DescriptionCache, which maps German texts to English entries and keeps them in a JSON
 * file. Tests usually change one cache object, save it, and read the file back through a second
 * object, so that only what reached the disk counts. Two rules run through them: keys are
 * simplified, with outer spaces removed and inner runs collapsed, and save() writes only when
 * something has changed since loading or the last successful save. The last test leaves the file
 * aside and uses one cache from two threads.
 */
#include "translation/descriptioncache.h"

#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// An entry as a translation service would leave it. The fixed time is not zero, because setEntry()
// replaces zero with the current time and the tests could then not compare it.
DescriptionCache::Entry machine(const QString& english)
{
    DescriptionCache::Entry entry;
    entry.english = english;
    entry.backend = QStringLiteral("mymemory-tm");
    entry.time = 1767225600000;
    return entry;
}

// Differs from machine() only in its backend, and that word alone protects the entry from being
// overwritten by a machine translation.
DescriptionCache::Entry manual(const QString& english)
{
    DescriptionCache::Entry entry = machine(english);
    entry.backend = QStringLiteral("manual");
    return entry;
}

} // namespace

class TestDescriptionCache : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savesAndLoadsEntries();
    void failedSaveKeepsTheOldFileAndStaysDirty();
    void outOfRangeTimeReadsAsUnset();
    void looksUpBySimplifiedText();
    void storingFollowsItsRules();
    void timeZeroBecomesNow();
    void removeSignalsAnEmptyEnglish();
    void unchangedLoadWritesNothing();
    void malformedFilesLoadEmpty_data();
    void malformedFilesLoadEmpty();
    void emptyEnglishIsDroppedAndExamplesOnlyWhenThere();
    void readersOnAnotherThreadSeeWholeEntries();

private:
    // The translations folder does not exist in a fresh temporary directory. save() creates it by
    // itself, but tests that write the file by hand have to call mkpath() first.
    QString path() const
    {
        return m_dir->filePath(QStringLiteral("translations/descriptions_de_en.json"));
    }

    // Replaced before every test and data row; the assignment deletes the previous directory with
    // its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDescriptionCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDescriptionCache::savesAndLoadsEntries()
{
    {
        // The block ends this cache before the file is loaded again.
        DescriptionCache cache(path());
        QSignalSpy changed(&cache, &DescriptionCache::entryChanged);
        QVERIFY(cache.save()); // nothing changed: no file
        QVERIFY(!QFile::exists(path()));
        // Both sides are cleaned on the way in: the key becomes "Motor drehzahl" and the English
        // text "Engine speed". The signal carries the cleaned key, not the text as passed.
        QVERIFY(cache.setEntry(QStringLiteral("  Motor   drehzahl "),
                               machine(QStringLiteral(" Engine speed "))));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().value(0).toString(), QStringLiteral("Motor drehzahl"));
        QVERIFY(cache.save());
    }
    const DescriptionCache loaded(path());
    QCOMPARE(loaded.english(QStringLiteral("Motor drehzahl")), QStringLiteral("Engine speed"));
    // JSON numbers are doubles, which hold whole numbers of this size exactly, so the milliseconds
    // survive the round trip.
    QCOMPARE(loaded.entry(QStringLiteral("Motor drehzahl")).time, qint64(1767225600000));
}

// A save that fails halfway must leave the previous file byte for byte as it was and the cache
// still marked as changed.
void TestDescriptionCache::failedSaveKeepsTheOldFileAndStaysDirty()
{
    DescriptionCache cache(path());
    QVERIFY(cache.setEntry(QStringLiteral("Drehzahl"), machine(QStringLiteral("Speed"))));
    QVERIFY(cache.save());
    const QByteArray before = testsupport::readBytes(path());
    // A hundred more entries make the new content far larger than the 300 bytes allowed below.
    for (int i = 0; i < 100; ++i)
        QVERIFY(cache.setEntry(QStringLiteral("Text %1").arg(i), machine(QStringLiteral("x"))));
    {
        // The limit has to end with this block, because the save after it must succeed.
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        // A stub of 300 bytes replaced the whole cache while save() returned true.
        QVERIFY(!cache.save());
    }
    QCOMPARE(testsupport::readBytes(path()), before);
    // Still unsaved, so the next save writes everything.
    QVERIFY(cache.save());
    // 101 is the first entry plus the hundred from the loop.
    QCOMPARE(DescriptionCache(path()).keys().size(), 101);
}

// A time that does not fit a qint64 is read as 0, the value for no time, while the rest of the
// entry is kept. A fraction is cut off, not rounded: 12.75 gives 12.
void TestDescriptionCache::outOfRangeTimeReadsAsUnset()
{
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // A cast of 1e300 to an integer is undefined; it gave the smallest qint64 here.
    QVERIFY(testsupport::writeBytes(path(),
                                    R"({ "version": 1, "entries": {
              "Huge": { "en": "huge", "backend": "manual", "time": 1e300 },
              "Negative": { "en": "negative", "backend": "manual", "time": -1e300 },
              "Fraction": { "en": "fraction", "backend": "manual", "time": 12.75 } } })"));
    const DescriptionCache cache(path());
    QCOMPARE(cache.entry(QStringLiteral("Huge")).english, QStringLiteral("huge"));
    QCOMPARE(cache.entry(QStringLiteral("Huge")).time, qint64(0));
    QCOMPARE(cache.entry(QStringLiteral("Negative")).time, qint64(0));
    QCOMPARE(cache.entry(QStringLiteral("Fraction")).time, qint64(12));
}

// Lookups simplify their text just as storing does, so any spacing finds the entry; a tab counts
// as a space too.
void TestDescriptionCache::looksUpBySimplifiedText()
{
    DescriptionCache cache(path());
    QVERIFY(cache.setEntry(QStringLiteral("Status lesen"), machine(QStringLiteral("Read status"))));
    QCOMPARE(cache.entry(QStringLiteral("  Status   lesen ")).english,
             QStringLiteral("Read status"));
    QVERIFY(cache.hasTranslation(QStringLiteral("Status\tlesen")));
    // Keys compare case-sensitively.
    QVERIFY(!cache.hasTranslation(QStringLiteral("status lesen")));
    // An unknown text gives an entry with empty fields, so callers tell a miss by its empty
    // English text.
    const DescriptionCache::Entry none = cache.entry(QStringLiteral("Unbekannt"));
    QVERIFY(none.english.isEmpty() && none.backend.isEmpty() && none.time == 0);
}

void TestDescriptionCache::storingFollowsItsRules()
{
    DescriptionCache cache(path());
    QSignalSpy changed(&cache, &DescriptionCache::entryChanged);
    const QString key = QStringLiteral("Status lesen");

    // A blank translation or a blank key is refused: the call returns false and no signal goes
    // out.
    QVERIFY(!cache.setEntry(key, machine(QStringLiteral("   "))));
    QVERIFY(!cache.setEntry(QStringLiteral("  "), machine(QStringLiteral("x"))));
    QCOMPARE(changed.size(), 0);

    QVERIFY(cache.setEntry(key, machine(QStringLiteral(" Read status "))));
    // takeFirst() empties the spy, so the count at the end covers only the stores that follow.
    QCOMPARE(changed.takeFirst(), (QList<QVariant>{ key, QStringLiteral("Read status") }));
    QCOMPARE(cache.english(key), QStringLiteral("Read status"));

    // From here the order of precedence is tested: manual replaces machine, machine does not
    // replace manual, and manual replaces manual.
    QVERIFY(cache.setEntry(key, manual(QStringLiteral("Status read"))));
    QVERIFY(!cache.setEntry(key, machine(QStringLiteral("Reading status"))));
    QCOMPARE(cache.english(key), QStringLiteral("Status read"));
    QVERIFY(cache.setEntry(key, manual(QStringLiteral("Show status"))));
    QCOMPARE(cache.english(key), QStringLiteral("Show status"));
    // The two manual stores; the refused machine translation sent nothing.
    QCOMPARE(changed.size(), 2);
}

// Time 0 means unset, and storing fills it in. The stored value must lie between clock readings
// taken before and after the call; a time that is already set is left alone.
void TestDescriptionCache::timeZeroBecomesNow()
{
    DescriptionCache cache(path());
    DescriptionCache::Entry entry = machine(QStringLiteral("Read status"));
    entry.time = 0;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(cache.setEntry(QStringLiteral("Status lesen"), entry));
    const qint64 stored = cache.entry(QStringLiteral("Status lesen")).time;
    QVERIFY(stored >= before && stored <= QDateTime::currentMSecsSinceEpoch());

    QVERIFY(cache.setEntry(QStringLiteral("Kept"), machine(QStringLiteral("kept"))));
    QCOMPARE(cache.entry(QStringLiteral("Kept")).time, qint64(1767225600000));
}

void TestDescriptionCache::removeSignalsAnEmptyEnglish()
{
    DescriptionCache cache(path());
    QVERIFY(cache.setEntry(QStringLiteral("Status lesen"), machine(QStringLiteral("Read"))));
    // Saved first, so that the removal is the only change left for the later save to write.
    QVERIFY(cache.save());
    QSignalSpy changed(&cache, &DescriptionCache::entryChanged);

    // Removing an unknown text returns false and stays silent.
    QVERIFY(!cache.remove(QStringLiteral("Unbekannt")));
    QCOMPARE(changed.size(), 0);
    QVERIFY(cache.remove(QStringLiteral(" Status  lesen")));
    // Listeners get no separate signal for a removal: it is entryChanged with an empty English
    // text, and with the simplified key.
    QCOMPARE(changed.takeFirst(), (QList<QVariant>{ QStringLiteral("Status lesen"), QString() }));
    QVERIFY(!cache.hasTranslation(QStringLiteral("Status lesen")));
    // A removal is a change the next save writes.
    QVERIFY(cache.save());
    QVERIFY(DescriptionCache(path()).keys().isEmpty());
}

// Loading does not count as a change, even when the file lacks a version, backend and time. save()
// then returns true without touching the file, so its bytes stay as they were written by hand.
void TestDescriptionCache::unchangedLoadWritesNothing()
{
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    const QByteArray byHand = R"({"entries":{"Status lesen":{"en":"Read status"}}})";
    QVERIFY(testsupport::writeBytes(path(), byHand));
    DescriptionCache cache(path());
    QVERIFY(cache.save());
    QCOMPARE(testsupport::readBytes(path()), byHand);
}

void TestDescriptionCache::malformedFilesLoadEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    // This row and the last are valid JSON of the wrong shape; the middle one does not parse at
    // all.
    QTest::newRow("entries as an array") << QByteArray(R"({"entries":[{"en":"x"}]})");
    QTest::newRow("not JSON") << QByteArray("Status lesen = Read status");
    QTest::newRow("root an array") << QByteArray(R"([{"entries":{}}])");
}

void TestDescriptionCache::malformedFilesLoadEmpty()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    QVERIFY(testsupport::writeBytes(path(), content));
    DescriptionCache cache(path());
    QVERIFY(cache.keys().isEmpty());
    // The next save replaces the malformed file with what this run made.
    QVERIFY(cache.setEntry(QStringLiteral("Neu"), machine(QStringLiteral("New"))));
    QVERIFY(cache.save());
    QCOMPARE(DescriptionCache(path()).keys(), QStringList{ "Neu" });
}

void TestDescriptionCache::emptyEnglishIsDroppedAndExamplesOnlyWhenThere()
{
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // "Leer" has no English text and is dropped while loading. The second example of "Mit" has no
    // q, which then reads as 0.
    QVERIFY(testsupport::writeBytes(path(), R"({"version":1,"entries":{
        "Leer": {"en": "", "backend": "manual"},
        "Ohne": {"en": "without", "backend": "mymemory-tm", "time": 5},
        "Mit": {"en": "with", "backend": "mymemory-tm", "time": 6,
                "examples": [{"de": "Mit", "en": "with", "q": 74}, {"de": "mit", "en": "by"}]}}})"));
    {
        DescriptionCache cache(path());
        QCOMPARE(cache.entry(QStringLiteral("Mit")).examples.size(), 2);
        QCOMPARE(cache.entry(QStringLiteral("Mit")).examples.last().q, 0);
        // Without this new entry nothing would have changed and save() would write nothing to
        // inspect.
        QVERIFY(cache.setEntry(QStringLiteral("Neu"), machine(QStringLiteral("new"))));
        QVERIFY(cache.save());
    }
    const QJsonObject entries = QJsonDocument::fromJson(testsupport::readBytes(path()))
                                    .object()
                                    .value("entries")
                                    .toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in the
    // order of storing.
    QCOMPARE(entries.keys(), (QStringList{ "Mit", "Neu", "Ohne" }));
    // An entry without examples gets no such field at all, not an empty array.
    QVERIFY(!entries.value("Ohne").toObject().contains("examples"));
    QCOMPARE(entries.value("Ohne").toObject().value("time").toDouble(), 5.0);
    QCOMPARE(entries.value("Mit").toObject().value("examples").toArray().at(0).toObject(),
             (QJsonObject{ { "de", "Mit" }, { "en", "with" }, { "q", 74 } }));
}

void TestDescriptionCache::readersOnAnotherThreadSeeWholeEntries()
{
    // The result labels read the cache on the data logger's thread while the GUI thread
    // stored translations; the unguarded hash could rehash under a reader and crash it.
    DescriptionCache cache(path());
    std::atomic_bool done{ false };
    // torn and lookups need no atomics: only the reader writes them, and this thread reads them
    // after join().
    int torn = 0;
    qint64 lookups = 0;
    std::thread reader([&] {
        while (!done) {
            // The reader asks for the first 50 texts over and over while the writer goes on adding
            // thousands of others, which makes the table grow under it.
            for (int i = 0; i < 50; ++i) {
                const DescriptionCache::Entry entry = cache.entry(QStringLiteral("Text %1").arg(i));
                // An empty entry is allowed, as the text may not be stored yet or may have been
                // removed. Any other English text must carry the same number as its key.
                if (!entry.english.isEmpty()
                    && entry.english != QStringLiteral("English %1").arg(i))
                    ++torn;
                ++lookups;
            }
        }
    });
    for (int i = 0; i < 10000; ++i) {
        const QString key = QStringLiteral("Text %1").arg(i);
        cache.setEntry(key, machine(QStringLiteral("English %1").arg(i)));
        if (i % 3 == 0)
            cache.remove(key);
    }
    // Must be set before join(), since the reader loops until it sees this.
    done = true;
    reader.join();
    QCOMPARE(torn, 0);
    // Makes sure the reader did run; with no lookups, zero torn entries would prove nothing.
    QVERIFY(lookups > 0);
    // The multiples of 3 from 0 to 9999 were removed, 9999 / 3 + 1 = 3334 of them, which leaves
    // 6666.
    QCOMPARE(cache.keys().size(), 10000 - 3334);
}

QTEST_GUILESS_MAIN(TestDescriptionCache)
#include "tst_descriptioncache.moc"
