#include "translation/descriptioncache.h"

#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

DescriptionCache::Entry machine(const QString& english)
{
    DescriptionCache::Entry entry;
    entry.english = english;
    entry.backend = QStringLiteral("mymemory-tm");
    entry.time = 1767225600000;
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

private:
    QString path() const
    {
        return m_dir->filePath(QStringLiteral("translations/descriptions_de_en.json"));
    }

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
        DescriptionCache cache(path());
        QSignalSpy changed(&cache, &DescriptionCache::entryChanged);
        QVERIFY(cache.save()); // nothing changed: no file
        QVERIFY(!QFile::exists(path()));
        QVERIFY(cache.setEntry(QStringLiteral("  Motor   drehzahl "),
                               machine(QStringLiteral(" Engine speed "))));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().value(0).toString(), QStringLiteral("Motor drehzahl"));
        QVERIFY(cache.save());
    }
    const DescriptionCache loaded(path());
    QCOMPARE(loaded.english(QStringLiteral("Motor drehzahl")), QStringLiteral("Engine speed"));
    QCOMPARE(loaded.entry(QStringLiteral("Motor drehzahl")).time, qint64(1767225600000));
}

void TestDescriptionCache::failedSaveKeepsTheOldFileAndStaysDirty()
{
    DescriptionCache cache(path());
    QVERIFY(cache.setEntry(QStringLiteral("Drehzahl"), machine(QStringLiteral("Speed"))));
    QVERIFY(cache.save());
    const QByteArray before = testsupport::readBytes(path());
    for (int i = 0; i < 100; ++i)
        QVERIFY(cache.setEntry(QStringLiteral("Text %1").arg(i), machine(QStringLiteral("x"))));
    {
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        // A stub of 300 bytes replaced the whole cache while save() returned true.
        QVERIFY(!cache.save());
    }
    QCOMPARE(testsupport::readBytes(path()), before);
    // Still unsaved, so the next save writes everything.
    QVERIFY(cache.save());
    QCOMPARE(DescriptionCache(path()).keys().size(), 101);
}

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

QTEST_GUILESS_MAIN(TestDescriptionCache)
#include "tst_descriptioncache.moc"
