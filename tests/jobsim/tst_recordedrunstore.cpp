/*
 * Checks RecordedRunStore, which reads one JSON file per ECU and an index.json from a folder and
 * answers questions about recorded jobs, results and job families. Each test gets a fresh
 * temporary folder, writes its files there and only then asks a store. Several tests change or
 * delete a file after the first question, because the store keeps what it read, failures included,
 * for its lifetime. Many comparisons are on pointers, so they demand the very object the store
 * holds and not just an equal one.
 */
#include "jobsim/recordedrunstore.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets addColumn() and QFETCH carry the struct as a test column in readsStatistics(). The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(SimValueStats)

namespace {

// A job with one result that carries statistics for the given modes.
QByteArray ecuWithStats(const QString& job, const QString& result, const QStringList& modes)
{
    // The figures are the same for every mode, so a test can tell two such results apart only by
    // pointer, ECU name or set of modes.
    QJsonObject stats;
    for (const QString& mode : modes)
        stats.insert(mode, QJsonObject{ { "n", 3 }, { "min", 1 }, { "max", 2 } });
    const QJsonObject root{
        { "jobs",
          QJsonObject{ { job,
                         QJsonObject{ { "results",
                                        QJsonArray{ QJsonObject{ { "name", result },
                                                                 { "stats", stats } } } } } } } }
    };
    return QJsonDocument(root).toJson();
}

// The result as the store keeps it, to compare the pointers it answers with.
const RecordedResult* kept(RecordedRunStore& store, const QString& ecu, const QString& job,
                           const QString& result)
{
    // Null when the store has no such job or the job no such result. The call reads the ECU's file
    // if that has not happened yet, so in a test about what was read it belongs after the search.
    const RecordedJob* recorded = store.job(ecu, job);
    return recorded ? recorded->result(result) : nullptr;
}

QByteArray indexOf(const QStringList& ecus, const QJsonObject& families = {})
{
    // Only the names matter to these tests, so each ECU gets an empty object. The order of the
    // list is lost, because QJsonObject keeps its keys sorted.
    QJsonObject listed;
    for (const QString& ecu : ecus)
        listed.insert(ecu, QJsonObject{});
    return QJsonDocument(QJsonObject{ { "ecus", listed }, { "families", families } }).toJson();
}

// Mixes good entries with ones of the wrong type or length, and readsJobsLeniently() checks what
// becomes of each. "IDENT" and "ident" differ only in case, and " PADDED " has blanks in its key.
// Other tests use it simply as a file that loads.
constexpr char kJobFile[] = R"json({
  "ecu": "msd80",
  "jobs": {
    "STATUS_LESEN": {
      "family": "STATUS_LESEN",
      "runs": 2.5,
      "jobStatus": {"OKAY": 9, "ERROR_ECU_NACK": 1, "HALF": 1.5, "WORD": "x"},
      "apiErrors": {"IFH-0009": 2},
      "results": [
        {"name": "STAT_TEXT", "type": "string", "unit": "-",
         "texts": {"A": 2, "B": 5, "C": 2}},
        "not an object",
        {"name": "STAT_WERT", "type": "real",
         "stats": {"running": {"n": 4, "min": 1, "max": 9}, "off": {"n": 1, "value": 0}}}
      ],
      "sample": {"setCount": 3, "sets": [
        [["A", "1", "int"], ["B", "2"], ["C", "3", "real", "ignored"]],
        [["too", "short"]],
        "not a set"
      ]}
    },
    "IDENT": {"durationMs": {"median": 12.5}, "runs": 4},
    "ident": {"runs": 7},
    " PADDED ": {"runs": 1}
  }
})json";

} // namespace

// The helpers stand outside the private slots, since Qt Test would otherwise treat them as tests.
class TestRecordedRunStore : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void ecuKeyNormalisesTheName_data();
    void ecuKeyNormalisesTheName();
    void readsEachEcuFileOnce();
    void emptyNameReadsNothing();
    void missingOrBrokenFileIsTriedOnce_data();
    void missingOrBrokenFileIsTriedOnce();
    void namesThatAreNoBareFileNameAreNeverOpened_data();
    void namesThatAreNoBareFileNameAreNeverOpened();
    void readsStatistics_data();
    void readsStatistics();
    void readsJobsLeniently();
    void findResultFallsBackToAnotherJob();
    void siblingSearchPrefersTheLongestPrefix();
    void siblingSearchPrefersRunningStatistics();
    void siblingSearchSkipsPathLikeIndexNames();
    void siblingMissesAreCached();
    void familyStatsFromTheIndex();
    void brokenIndexIsReadOnce();

private:
    QString writeEcu(const QString& key, const QByteArray& bytes) const;
    // One level below the temporary folder, so that a name with "../" leads to a place the test
    // can fill and that is removed with it.
    QString folder() const { return m_dir->filePath(QStringLiteral("recorded")); }

    // Held by pointer so that init() can replace it; the old folder is deleted when its
    // QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before every test function and again for each data row, so no file written by
// one row is seen by the next.
void TestRecordedRunStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder()));
}

// The key is used as the file name unchanged, so callers pass the upper-case form that the store
// looks for; on a case-sensitive file system "msd80" would make a different file.
QString TestRecordedRunStore::writeEcu(const QString& key, const QByteArray& bytes) const
{
    const QString path = QDir(folder()).filePath(key + QStringLiteral(".json"));
    // QVERIFY cannot be used here because it returns without a value, and this function returns
    // the path. A failed write is therefore only a warning.
    if (!testsupport::writeBytes(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestRecordedRunStore::ecuKeyNormalisesTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("extension") << "msd80.prg"
                               << "MSD80";
    QTest::newRow("blanks") << " MSD80 "
                            << "MSD80";
    QTest::newRow("mixed case extension") << "Msd80.PRG"
                                          << "MSD80";
    // The extension is cut once, so a second ".prg" stays as part of the key.
    QTest::newRow("extension once") << "msd80.prg.prg"
                                    << "MSD80.PRG";
    // Blanks are trimmed before the extension is cut. The one in front of ".prg" is not at the end
    // at that point and survives.
    QTest::newRow("blank before extension kept") << "msd80 .prg"
                                                 << "MSD80 ";
    QTest::newRow("blank") << "   "
                           << "";
}

void TestRecordedRunStore::ecuKeyNormalisesTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(RecordedRunStore::ecuKey(name), key);
}

void TestRecordedRunStore::readsEachEcuFileOnce()
{
    const QString path = writeEcu(QStringLiteral("MSD80"), kJobFile);
    RecordedRunStore store(folder());
    const auto first = store.ecu(QStringLiteral("msd80.prg"));
    QVERIFY(first);
    // The name is the "ecu" value as spelled in the file, not the upper-case key MSD80.
    QCOMPARE(first->name, QStringLiteral("msd80"));
    // With the file gone, the calls below can succeed only from memory, and they must find the
    // same object under every spelling that gives the key MSD80.
    QVERIFY(QFile::remove(path));
    QCOMPARE(store.ecu(QStringLiteral(" MSD80 ")), first);
    QCOMPARE(store.ecu(QStringLiteral("Msd80.PRG")), first);
    QVERIFY(store.job(QStringLiteral("MSD80"), QStringLiteral("status_lesen")));
}

void TestRecordedRunStore::emptyNameReadsNothing()
{
    // A file named ".json" would be the key's file if the empty key were looked up.
    writeEcu(QString(), kJobFile);
    RecordedRunStore store(folder());
    QVERIFY(!store.ecu(QString()));
    QVERIFY(!store.ecu(QStringLiteral("  ")));
    QVERIFY(!store.job(QStringLiteral(" "), QStringLiteral("STATUS_LESEN")));
}

void TestRecordedRunStore::missingOrBrokenFileIsTriedOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("broken JSON") << QByteArray("{\"jobs\": {");
    QTest::newRow("array") << QByteArray("[1, 2]");
}

void TestRecordedRunStore::missingOrBrokenFileIsTriedOnce()
{
    QFETCH(QByteArray, bytes);
    // Empty bytes stand for the "missing" row, where no file is written at all.
    if (!bytes.isEmpty())
        writeEcu(QStringLiteral("MSD80"), bytes);
    RecordedRunStore store(folder());
    QVERIFY(!store.ecu(QStringLiteral("MSD80")));
    // A good file now lies in place, yet the store must go on answering with nothing: a failed
    // read is remembered like a successful one. Picking up a new file takes a new store.
    writeEcu(QStringLiteral("MSD80"), kJobFile);
    QVERIFY(!store.ecu(QStringLiteral("msd80")));
    QVERIFY(!store.findResult(QStringLiteral("MSD80"), QStringLiteral("STATUS_LESEN"),
                              QStringLiteral("STAT_WERT")));
}

void TestRecordedRunStore::namesThatAreNoBareFileNameAreNeverOpened_data()
{
    QTest::addColumn<QString>("name");
    // The paths are in upper case because the store upper-cases the name: "../x" asked in the
    // folder recorded would lead to X.json beside it.
    QTest::addColumn<QString>("fileBeside"); // where the name would lead, from the temp folder
    QTest::newRow("parent") << "../x"
                            << "X.json";
    QTest::newRow("sub-folder") << "sub/x"
                                << "recorded/SUB/X.json";
    // On Unix a backslash and a colon are ordinary characters in a file name, so these last two
    // rows create real files inside the folder, and only a check of the name keeps them from being
    // read.
    QTest::newRow("backslash") << "..\\x"
                               << "recorded/..\\X.json";
    QTest::newRow("drive") << "c:x"
                           << "recorded/C:X.json";
}

void TestRecordedRunStore::namesThatAreNoBareFileNameAreNeverOpened()
{
    QFETCH(QString, name);
    QFETCH(QString, fileBeside);
    const QString path = m_dir->filePath(fileBeside);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The file is valid, so a store that followed the name would find STATUS_LESEN and fail the
    // checks below.
    QVERIFY(testsupport::writeBytes(path, kJobFile));
    RecordedRunStore store(folder());
    QVERIFY(!store.ecu(name));
    QVERIFY(!store.job(name, QStringLiteral("STATUS_LESEN")));
}

void TestRecordedRunStore::readsStatistics_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<SimValueStats>("expected");

    // When "value" is present, all figures of the range take it and only n is read besides. The
    // min of 1 and stepMax of 9 in the JSON have no effect.
    SimValueStats constant;
    constant.n = 5;
    constant.constant = true;
    constant.value = constant.min = constant.max = constant.median = constant.p10 = constant.p90
        = 3;
    QTest::newRow("constant ignores the rest")
        << QByteArray(R"({"n":5,"value":3,"min":1,"stepMax":9})") << constant;

    // p10 falls back to min and p90 to max, here 1 and 9. The median has no such fallback and
    // keeps its default, as does n.
    SimValueStats range;
    range.min = range.p10 = 1;
    range.max = range.p90 = 9;
    QTest::newRow("percentiles default to the range")
        << QByteArray(R"({"min":1,"max":9})") << range;

    SimValueStats full;
    full.n = 10;
    full.min = -2;
    full.max = 8;
    full.median = 3;
    full.std = 1.5;
    full.p10 = -1;
    full.p90 = 7;
    full.stepMedian = 0.5;
    full.stepMax = 4;
    QTest::newRow("every figure") << QByteArray(
        R"({"n":10,"min":-2,"max":8,"median":3,"std":1.5,"p10":-1,"p90":7,)"
        R"("stepMedian":0.5,"stepMax":4})")
                                  << full;

    // Each field is judged on its own: 2.5 is no whole number, "1" is a string and null is no
    // number, so those three keep their defaults, while max is read and also supplies p90.
    SimValueStats wrongTypes;
    wrongTypes.max = wrongTypes.p90 = 4;
    QTest::newRow("wrong types keep defaults")
        << QByteArray(R"({"n":2.5,"min":"1","max":4,"stepMedian":null})") << wrongTypes;

    // The presence of the key decides, not its type. The figures keep their defaults, and the max
    // of 4 is ignored as for any constant.
    SimValueStats nullValue;
    nullValue.constant = true;
    QTest::newRow("null value still constant")
        << QByteArray(R"({"value":null,"max":4})") << nullValue;
}

void TestRecordedRunStore::readsStatistics()
{
    QFETCH(QByteArray, json);
    QFETCH(SimValueStats, expected);
    QCOMPARE(SimValueStats::fromJson(QJsonDocument::fromJson(json).object()), expected);
}

void TestRecordedRunStore::readsJobsLeniently()
{
    QString error;
    QVERIFY(!RecordedEcu::fromJson("{", &error));
    QVERIFY(!error.isEmpty());

    const auto ecu = RecordedEcu::fromJson(kJobFile, &error);
    QVERIFY(ecu);
    const RecordedJob& job = ecu->jobs.value(QStringLiteral("STATUS_LESEN"));
    QCOMPARE(job.family, QStringLiteral("STATUS_LESEN"));
    // 2.5 is not a whole number and reads as 0. The missing duration gives -1, which keeps "not
    // recorded" apart from a duration of zero.
    QCOMPARE(job.runs, 0);
    QCOMPARE(job.durationMedianMs, -1.0);
    // Counts that are no whole number become 0, but their status names stay in the map.
    QCOMPARE(job.jobStatus,
             (QMap<QString, int>{
                 { "OKAY", 9 }, { "ERROR_ECU_NACK", 1 }, { "HALF", 0 }, { "WORD", 0 } }));
    QCOMPARE(job.apiErrors.value(QStringLiteral("IFH-0009")), 2);

    // The string between the two objects is kept as a result without a name, so later results hold
    // the same position as in the file.
    QCOMPARE(job.results.size(), 3);
    QStringList order;
    // Texts come with the highest count first; A and C, both seen twice, stay in key order.
    for (const RecordedText& text : job.results.at(0).texts)
        order << text.text + QString::number(text.count);
    QCOMPARE(order, QStringList({ "B5", "A2", "C2" }));
    QCOMPARE(job.results.at(0).unit, QStringLiteral("-"));
    QVERIFY(job.results.at(1).name.isEmpty());
    QCOMPARE(job.results.at(2).stats.value(QStringLiteral("running")).p90, 9.0);
    QVERIFY(job.results.at(2).stats.value(QStringLiteral("off")).constant);
    // The lookup ignores case but needs the whole name, so "STAT" finds nothing although two
    // results begin with it.
    QCOMPARE(job.result(QStringLiteral("stat_wert")), &job.results.at(2));
    QVERIFY(!job.result(QStringLiteral("STAT")));

    // Of the three entries in the first set, B has only two fields and is dropped, which moves C
    // to index 1; C's fourth field is ignored. Sets without a usable entry stay as empty ones, so
    // set numbers still agree with the file.
    QCOMPARE(job.setCount, 3);
    QCOMPARE(job.sets.size(), 3);
    QCOMPARE(job.sets.at(0).size(), 2);
    QCOMPARE(job.sets.at(0).at(1).name, QStringLiteral("C"));
    QCOMPARE(job.sets.at(0).at(1).value, QStringLiteral("3"));
    QCOMPARE(job.sets.at(0).at(1).type, QStringLiteral("real"));
    QVERIFY(job.sets.at(1).isEmpty());
    QVERIFY(job.sets.at(2).isEmpty());

    // Of two names differing only in case the later in key order wins.
    QCOMPARE(ecu->jobs.value(QStringLiteral("IDENT")).runs, 7);
    QCOMPARE(ecu->jobs.value(QStringLiteral("IDENT")).name, QStringLiteral("ident"));

    writeEcu(QStringLiteral("MSD80"), kJobFile);
    RecordedRunStore store(folder());
    // A job whose key in the file has outer blanks can be reached by neither spelling. Blanks are
    // forgiven in the name a caller asks for, as " c_job " shows in the next test, but not in the
    // file.
    QVERIFY(!store.job(QStringLiteral("MSD80"), QStringLiteral(" PADDED ")));
    QVERIFY(!store.job(QStringLiteral("MSD80"), QStringLiteral("PADDED")));
    QVERIFY(!store.job(QStringLiteral("MSD80"), QStringLiteral("NOSUCH")));
}

void TestRecordedRunStore::findResultFallsBackToAnotherJob()
{
    writeEcu(QStringLiteral("MSD80"), R"json({"jobs": {
        "A_JOB": {"results": [{"name": "STAT_X", "stats": {"running": {"n": 1}}},
                              {"name": "STAT_Y", "stats": {"off": {"n": 1}}}]},
        "B_JOB": {"results": [{"name": "STAT_X"}, {"name": "stat_x", "texts": {"t": 1}},
                              {"name": "STAT_T", "texts": {"only": 1}}]},
        "C_JOB": {"results": [{"name": "STAT_Y", "texts": {"c": 1}}]}
    }})json");
    RecordedRunStore store(folder());
    // The pointer is held across the searches below, which relies on the store not moving its jobs
    // while it answers.
    const RecordedJob* a = store.job("MSD80", "A_JOB");
    QVERIFY(a);

    // Texts alone are enough for the named job.
    QCOMPARE(store.findResult("MSD80", "B_JOB", "stat_t"), kept(store, "MSD80", "B_JOB", "STAT_T"));
    // B's first STAT_X has neither, so the search takes A's; B's second STAT_X never counts.
    QCOMPARE(store.findResult("MSD80", "B_JOB", "STAT_X"), &a->results.at(0));
    // The named job answers before others that come earlier.
    QCOMPARE(store.findResult("MSD80", " c_job ", "STAT_Y"),
             kept(store, "MSD80", "C_JOB", "STAT_Y"));
    // An unknown job name does not end the search; the other jobs of the ECU are still tried.
    // A_JOB comes before C_JOB, and its "off" statistics are enough. An unknown ECU, however,
    // yields nothing.
    QCOMPARE(store.findResult("MSD80", "NO_JOB", "STAT_Y"), &a->results.at(1));
    QVERIFY(!store.findResult("MSD80", "A_JOB", "STAT_NONE"));
    QVERIFY(!store.findResult("OTHER", "A_JOB", "STAT_X"));
}

void TestRecordedRunStore::siblingSearchPrefersTheLongestPrefix()
{
    const QStringList running{ QStringLiteral("running") };
    testsupport::writeBytes(QDir(folder()).filePath("index.json"),
                            indexOf({ "MSD81", "msd70", "MSD80", "MSV80", "MSV70C" }));
    writeEcu("MSD80", ecuWithStats("JOB", "STAT_OWN", running));
    writeEcu("MSD81", ecuWithStats("JOB", "STAT_X", running));
    const QString msd70 = writeEcu("MSD70", ecuWithStats("JOB", "STAT_X", running));
    writeEcu("MSV80", ecuWithStats("JOB", "STAT_X", running));
    writeEcu("MSV70C", ecuWithStats("JOB", "STAT_X", running));

    RecordedRunStore store(folder());
    // Starts with a leftover text, so that the comparison below proves the call wrote the name.
    QString sibling = QStringLiteral("stale");
    // The key MSD80 is shortened one character at a time. "MSD8" is tried first and fits MSD81, so
    // the shorter "MSD", which MSD70 would also fit, is not needed.
    const RecordedResult* hit = store.findSiblingResult("msd80.prg", "stat_x", &sibling);
    QCOMPARE(sibling, QStringLiteral("MSD81"));
    QCOMPARE(hit, kept(store, "MSD81", "JOB", "STAT_X"));
    // Found at MSD8, so MSD70 was never read: with its file gone it now reads as missing.
    QVERIFY(QFile::remove(msd70));
    QVERIFY(!store.ecu("MSD70"));

    // The asked ECU needs neither a file nor an index entry. "MSV7" fits MSV70C but not MSV80.
    QCOMPARE(store.findSiblingResult("MSV70", "STAT_X", &sibling),
             kept(store, "MSV70C", "JOB", "STAT_X"));
    QCOMPARE(sibling, QStringLiteral("MSV70C"));

    // The asked ECU itself never answers.
    QVERIFY(!store.findSiblingResult("MSD80", "STAT_OWN", &sibling));
    QVERIFY(sibling.isEmpty());
}

void TestRecordedRunStore::siblingSearchPrefersRunningStatistics()
{
    testsupport::writeBytes(QDir(folder()).filePath("index.json"),
                            indexOf({ "ABC1", "ABC2", "ABC3" }));
    writeEcu("ABC1", ecuWithStats("JOB", "STAT_X", { "off" }));
    writeEcu("ABC2", ecuWithStats("JOB", "STAT_X", { "running" }));
    writeEcu("ABC3", ecuWithStats("JOB", "STAT_X", { "unknown", "running" }));

    RecordedRunStore store(folder());
    QString sibling;
    // All three ECUs share the prefix "ABC" with ABC9. ABC1 comes first but has only "off", so it
    // is passed over, and ABC2 wins over ABC3 by coming earlier.
    QCOMPARE(store.findSiblingResult("ABC9", "STAT_X", &sibling),
             kept(store, "ABC2", "JOB", "STAT_X"));
    QCOMPARE(sibling, QStringLiteral("ABC2"));
}

void TestRecordedRunStore::siblingSearchSkipsPathLikeIndexNames()
{
    // The name resolves to a real file outside the folder.
    QVERIFY(QDir().mkpath(m_dir->filePath("MSD8X")));
    // This folder has to exist, because Unix resolves "MSD8/.." only through a real directory. The
    // index name then leads from recorded/MSD8 up two levels to MSD8X/Y.json, and it begins with
    // "MSD8", so the prefix test alone would let it through.
    QVERIFY(QDir().mkpath(QDir(folder()).filePath("MSD8")));
    testsupport::writeBytes(m_dir->filePath("MSD8X/Y.json"),
                            ecuWithStats("JOB", "STAT_X", { "running" }));
    testsupport::writeBytes(QDir(folder()).filePath("index.json"),
                            indexOf({ "MSD8/../../MSD8X/Y" }));
    RecordedRunStore store(folder());
    QVERIFY(!store.findSiblingResult("MSD80", "STAT_X"));
}

void TestRecordedRunStore::siblingMissesAreCached()
{
    testsupport::writeBytes(QDir(folder()).filePath("index.json"), indexOf({ "MSD1", "MSD80" }));
    writeEcu("MSD1", ecuWithStats("JOB", "STAT_X", { "running" }));
    RecordedRunStore store(folder());
    QString sibling = QStringLiteral("stale");
    // Three characters leave no prefix to try.
    QVERIFY(!store.findSiblingResult("MSD", "STAT_X", &sibling));
    QVERIFY(sibling.isEmpty());
    sibling = QStringLiteral("stale");
    // Another spelling of the same question must give the same miss, and the name must be cleared
    // this time too.
    QVERIFY(!store.findSiblingResult("msd", "stat_x", &sibling));
    QVERIFY(sibling.isEmpty());

    // MSD80 is left out as the asked ECU, so nothing fits "MSD8" and the search goes on to "MSD",
    // which is three characters long and finds MSD1.
    const RecordedResult* hit = store.findSiblingResult("MSD80", "STAT_X", &sibling);
    QVERIFY(hit);
    QCOMPARE(sibling, QStringLiteral("MSD1"));
    // Emptied so that the repeated question has to fill in the sibling's name again along with the
    // same pointer.
    sibling.clear();
    QCOMPARE(store.findSiblingResult("MSD80", "Stat_X", &sibling), hit);
    QCOMPARE(sibling, QStringLiteral("MSD1"));
}

void TestRecordedRunStore::familyStatsFromTheIndex()
{
    // One family is written in lower case and one suffix count is 2.5, to show that names are
    // upper-cased and that a count which is no whole number becomes 0.
    const QJsonObject families{
        { "STATUS_LESEN",
          QJsonObject{ { "runs", 10 },
                       { "values", 20 },
                       { "valueWert", 8 },
                       { "suffixes", QJsonObject{ { "einh", 8 }, { "INFO", 2.5 } } },
                       { "extras", QJsonObject{ { "_RESPONSE", 6 } } } } },
        { "status_block_lesen", QJsonObject{ { "runs", 4 }, { "values", 0 } } },
    };
    testsupport::writeBytes(QDir(folder()).filePath("index.json"), indexOf({}, families));
    RecordedRunStore store(folder());

    const RecordedFamilyStats status = store.familyStats("status_lesen");
    QVERIFY(status.usable);
    QCOMPARE(status.runs, 10);
    QCOMPARE(status.values, 20);
    QCOMPARE(status.valueWert, 8);
    QCOMPARE(status.suffixes, (QHash<QString, int>{ { "EINH", 8 }, { "INFO", 0 } }));
    QCOMPARE(status.extras, (QMap<QString, int>{ { "_RESPONSE", 6 } }));

    const RecordedFamilyStats block = store.familyStats("STATUS_BLOCK_LESEN");
    // Without any values a family is not usable, even though its runs are still read.
    QVERIFY(!block.usable);
    QCOMPARE(block.runs, 4);
    // Job names are upper-cased but not trimmed.
    QCOMPARE(store.familyStats(" STATUS_LESEN").runs, 0);
    QVERIFY(!store.familyStats("MW_SELECT_LESEN").usable);
}

void TestRecordedRunStore::brokenIndexIsReadOnce()
{
    const QString index = QDir(folder()).filePath("index.json");
    testsupport::writeBytes(index, "this is not JSON");
    writeEcu("MSD81", ecuWithStats("JOB", "STAT_X", { "running" }));
    RecordedRunStore store(folder());
    QVERIFY(!store.familyStats("STATUS_LESEN").usable);
    // MSD81 has a fitting file, but siblings are taken from the index and not by listing the
    // folder, so a broken index means no sibling.
    QVERIFY(!store.findSiblingResult("MSD80", "STAT_X"));

    // The index is valid from here on, but the store has already tried it and must not read it
    // again.
    testsupport::writeBytes(
        index,
        indexOf({ "MSD81" },
                { { "STATUS_LESEN", QJsonObject{ { "runs", 1 }, { "values", 1 } } } }));
    QVERIFY(!store.familyStats("STATUS_LESEN").usable);
    QVERIFY(!store.findSiblingResult("MSD80", "STAT_Y"));
}

QTEST_GUILESS_MAIN(TestRecordedRunStore)
#include "tst_recordedrunstore.moc"
