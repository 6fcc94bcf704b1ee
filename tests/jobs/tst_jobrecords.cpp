/*
 * Checks the value types that carry jobs and results: number conversion, copy and move rules,
 * keys, copies of a CPRGFile, meta type registration and streaming. fullJob() builds a job with
 * its fields filled, which the streaming tests write out and read back, once through an INI file
 * and once from damaged bytes. Several rules here are easy to break by accident, such as copy
 * assignment leaving the target's error text alone. JobKey is the looser identity next to CJob's
 * own ==, as it ignores the case of the ECU name.
 */
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobs/jobkey.h"
#include "jobs/jobmetatypes.h"
#include "jobs/resultlist.h"
#include "plots/cjobresultpair.h"

#include <QDataStream>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

class TestJobRecords : public QObject
{
    Q_OBJECT
private slots:
    void toDoubleFollowsFormatCode_data();
    void toDoubleFollowsFormatCode();
    void copyAssignmentKeepsTargetErrorText();
    void copyAndMoveConstructionKeepErrorText();
    void movedFromJobIsEmpty();
    void keyIsVirtualNameWhenSet();
    void jobKeyForVirtualJob();
    void jobKeyMatching_data();
    void jobKeyMatching();
    void equalKeysWorkInHashesAndSets();
    void prgFileCopyOutlivesOriginal();
    void metaTypesAreRegisteredByName();
    void jobKeepsEveryFieldThroughTheIni();
    void damagedJobStreamLeavesTargetAlone_data();
    void damagedJobStreamLeavesTargetAlone();
};

namespace {

// Every field set, each to a value no default has.
CJob fullJob()
{
    // A new field of CJob or CJobResult should be set here and compared below, or its loss in the
    // stream goes unnoticed.
    CJob job("MSD80", "STATUS_LESEN");
    job.ecuDescription = "Motor";
    job.displayName = "Status lesen";
    // A line break and a two-byte UTF-8 character, both of which must survive the stream and the
    // escaping in the INI file.
    job.comment = "Zeile 1\nZeile 2 \xc3\xa4";
    job.endTime = 1772546709000;
    job.duration = 37;
    job.serialWait = 12;
    job.status = -5;
    job.errorText = "IFH-0009";
    job.argument = "0x10;A";
    job.telegram = "12 05 22";
    job.virtualName = "Boost";
    job.virtualDescription = "Ladedruck";
    job.requestorId = "phone-7";
    // Two results that differ in name, format and real value, so swapped or repeated entries are
    // noticed.
    for (int i = 0; i < 2; ++i) {
        CJobResult r;
        r.name = "R" + std::to_string(i);
        r.displayName = "Result " + std::to_string(i);
        r.comment = "c";
        r.formatName = "real";
        r.format = CJobResult::FormatReal + i;
        r.intValue = -300;
        r.longValue = -70000;
        r.realValue = 1.25 + i;
        r.byteValue = 250;
        // Unsigned values are chosen above the signed range of their width: 250 is over 127, 65000
        // over 32767 and 4000000000 over 2147483647. Storing one through the signed type of the
        // same width would bring it back negative.
        r.wordValue = 65000;
        r.charValue = -3;
        r.dwordValue = 4000000000u;
        r.text = QStringLiteral("1,25 \u00b0C");
        r.unit = "mbar";
        r.numberFormat = "5.1";
        job.addResult(r);
    }
    return job;
}

// QCOMPARE returns only from this helper when it fails. The test is still marked as failed, but
// the caller's loop goes on to the next result.
void compareResults(const CJobResult& a, const CJobResult& b)
{
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.displayName, b.displayName);
    QCOMPARE(a.comment, b.comment);
    QCOMPARE(a.formatName, b.formatName);
    QCOMPARE(a.format, b.format);
    QCOMPARE(a.intValue, b.intValue);
    QCOMPARE(a.longValue, b.longValue);
    QCOMPARE(a.realValue, b.realValue);
    QCOMPARE(a.byteValue, b.byteValue);
    QCOMPARE(a.wordValue, b.wordValue);
    QCOMPARE(a.charValue, b.charValue);
    QCOMPARE(a.dwordValue, b.dwordValue);
    QCOMPARE(a.text, b.text);
    QCOMPARE(a.unit, b.unit);
    QCOMPARE(a.numberFormat, b.numberFormat);
}

// Gives the bytes of one job as its stream operator writes them, with the default settings of
// QDataStream that the reading side uses as well.
QByteArray streamed(const CJob& job)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << job;
    return bytes;
}

} // namespace

void TestJobRecords::toDoubleFollowsFormatCode_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<double>("expected");

    // A binary result yields the character code of the first character of its text, not the hex
    // value: "F00A" starts with F, code 70, and "0A11" starts with the digit 0, code 48. Empty
    // text gives 0.
    QTest::newRow("binary F") << 7 << "F00A" << qint64(0) << 70.0;
    QTest::newRow("binary empty") << 7 << "" << qint64(0) << 0.0;
    QTest::newRow("binary 0A") << 7 << "0A11" << qint64(0) << 48.0;
    // Must go through the unsigned field; the same bits read as a signed 32-bit number would give
    // -1.
    QTest::newRow("dword max") << 5 << "" << qint64(4294967295LL) << 4294967295.0;
    QTest::newRow("integer -1") << 2 << "" << qint64(-1) << -1.0;
    QTest::newRow("char -5") << 0 << "" << qint64(-5) << -5.0;
    QTest::newRow("byte 200") << 1 << "" << qint64(200) << 200.0;
    QTest::newRow("word 65535") << 3 << "" << qint64(65535) << 65535.0;
    QTest::newRow("long min") << 4 << "" << qint64(-2147483648LL) << -2147483648.0;
    // Text is not parsed as a number, even when it looks like one.
    QTest::newRow("text") << 6 << "12.5" << qint64(0) << 0.0;
    // Codes outside the known range give 0, although the typed fields all hold 3 in these rows.
    QTest::newRow("code 9") << 9 << "1" << qint64(3) << 0.0;
    QTest::newRow("code -1") << -1 << "1" << qint64(3) << 0.0;
}

void TestJobRecords::toDoubleFollowsFormatCode()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(double, expected);

    CJobResult r;
    r.format = format;
    r.text = text;
    // The same value goes into each numeric field, cut to its width, so reading the wrong field
    // shows up. For 65535 the word field holds 65535, but the byte field holds 255 and the 16-bit
    // signed field -1.
    r.charValue = static_cast<int8_t>(value);
    r.byteValue = static_cast<uint8_t>(value);
    r.intValue = static_cast<int16_t>(value);
    r.wordValue = static_cast<uint16_t>(value);
    r.longValue = static_cast<int32_t>(value);
    r.dwordValue = static_cast<uint32_t>(value);
    r.realValue = static_cast<double>(value);
    QCOMPARE(r.toDouble(), expected);
}

void TestJobRecords::copyAssignmentKeepsTargetErrorText()
{
    CJob source("MSV70", "STATUS_LESEN");
    source.errorText = "IFH-0009";
    source.argument = "ARG";
    source.addResult(CJobResult());

    CJob fresh;
    // Copy assignment takes over argument and results but skips errorText, so the fresh job keeps
    // its empty one.
    fresh = source;
    QCOMPARE(fresh.errorText, std::string());
    QCOMPARE(fresh.argument, std::string("ARG"));
    QCOMPARE(fresh.resultCount(), 1);

    CJob withError;
    withError.errorText = "old";
    withError = source;
    // The target's own text survives, so code that needs the source's error text after an
    // assignment has to copy it separately.
    QCOMPARE(withError.errorText, std::string("old"));
}

void TestJobRecords::copyAndMoveConstructionKeepErrorText()
{
    CJob source("MSV70", "IDENT");
    source.errorText = "busy";
    const CJob copy(source);
    // Copy construction, move construction and move assignment all carry the error text; only copy
    // assignment leaves it out. Changing "CJob b; b = a;" into "CJob b(a);" therefore changes the
    // result.
    QCOMPARE(copy.errorText, std::string("busy"));
    CJob moved(std::move(source));
    QCOMPARE(moved.errorText, std::string("busy"));
    CJob assigned;
    assigned = std::move(moved);
    QCOMPARE(assigned.errorText, std::string("busy"));
}

void TestJobRecords::movedFromJobIsEmpty()
{
    CJob source("MSV70", "IDENT");
    source.endTime = 1234;
    source.duration = 56;
    source.addResult(CJobResult());
    CJob target(std::move(source));
    // A plain member-wise move would leave 1234 and 56 behind, since moving an integer only copies
    // it. The source has to be reset explicitly, and reading it after the move is part of what is
    // tested.
    QCOMPARE(source.endTime, int64_t(0));
    QCOMPARE(source.duration, int64_t(0));
    QVERIFY(source.jobName.empty());
    QCOMPARE(target.endTime, int64_t(1234));
    QCOMPARE(target.resultCount(), 1);

    CJob other;
    // Move assignment has to empty its source in the same way as the move constructor.
    other = std::move(target);
    QCOMPARE(target.endTime, int64_t(0));
    QCOMPARE(target.resultCount(), 0);
    QCOMPARE(other.duration, int64_t(56));
}

void TestJobRecords::keyIsVirtualNameWhenSet()
{
    CJob job("MSV70", "STATUS_LESEN");
    QCOMPARE(job.key(), QStringLiteral("STATUS_LESEN"));
    job.virtualName = "V_TEMP";
    // Once set, the virtual name replaces the job name completely; the ECU is in neither form.
    QCOMPARE(job.key(), QStringLiteral("V_TEMP"));
}

void TestJobRecords::jobKeyForVirtualJob()
{
    CJob job("msv70", "STATUS_LESEN");
    job.argument = "ARG;1";
    // The key stores the ECU in upper case. For a virtual job the argument follows a # sign, so
    // the same job with two arguments gives two keys.
    const JobKey v = JobKey::forVirtualJob(job);
    QCOMPARE(v.prg, QStringLiteral("MSV70"));
    QCOMPARE(v.toString(), QStringLiteral("STATUS_LESEN.MSV70#ARG;1"));
    // Made from the same job, but the plain key drops the argument.
    const JobKey plain = JobKey::forJob(job);
    QCOMPARE(plain.toString(), QStringLiteral("STATUS_LESEN.MSV70"));
    QVERIFY(plain.argument.isEmpty());
    QVERIFY(!plain.isVirtual);
}

void TestJobRecords::jobKeyMatching_data()
{
    QTest::addColumn<QString>("keyJob");
    QTest::addColumn<QString>("keyPrg");
    QTest::addColumn<bool>("isVirtual");
    QTest::addColumn<QString>("keyArgument");
    QTest::addColumn<QString>("jobEcu");
    QTest::addColumn<QString>("jobArgument");
    QTest::addColumn<bool>("matches");

    // Empty job and ECU fields in the key act as wildcards, so this key accepts any job, here one
    // with ECU "X" and argument "a".
    QTest::newRow("empty key matches all") << ""
                                           << "" << false << ""
                                           << "X"
                                           << "a" << true;
    QTest::newRow("ecu case ignored") << "IDENT"
                                      << "MSV70" << false << ""
                                      << "msv70"
                                      << "" << true;
    QTest::newRow("other ecu") << "IDENT"
                               << "MSV70" << false << ""
                               << "DME"
                               << "" << false;
    // The ECU check is also skipped when the job itself names no ECU.
    QTest::newRow("job empty ecu passes") << "IDENT"
                                          << "MSV70" << false << ""
                                          << ""
                                          << "" << true;
    QTest::newRow("other job") << "FS_LESEN"
                               << "MSV70" << false << ""
                               << "MSV70"
                               << "" << false;
    QTest::newRow("virtual same arg") << "IDENT"
                                      << "MSV70" << true << "1"
                                      << "MSV70"
                                      << "1" << true;
    // The argument counts only for a virtual key: "1" against "2" fails here, while the plain key
    // in the next row accepts a job with argument "2".
    QTest::newRow("virtual other arg") << "IDENT"
                                       << "MSV70" << true << "1"
                                       << "MSV70"
                                       << "2" << false;
    QTest::newRow("plain ignores arg") << "IDENT"
                                       << "MSV70" << false << ""
                                       << "MSV70"
                                       << "2" << true;
}

void TestJobRecords::jobKeyMatching()
{
    QFETCH(QString, keyJob);
    QFETCH(QString, keyPrg);
    QFETCH(bool, isVirtual);
    QFETCH(QString, keyArgument);
    QFETCH(QString, jobEcu);
    QFETCH(QString, jobArgument);
    QFETCH(bool, matches);

    // The members are filled in the order ECU, job, argument, virtual flag, whereas the table
    // lists the job before the ECU. Two neighbouring strings swapped here would still compile.
    JobKey key{ keyPrg, keyJob, keyArgument, isVirtual };
    // The job name is IDENT in each row, so "FS_LESEN" in the key is what makes the "other job"
    // row fail.
    CJob job(jobEcu.toStdString(), "IDENT");
    job.argument = jobArgument.toStdString();
    QCOMPARE(key.matches(job), matches);
}

void TestJobRecords::equalKeysWorkInHashesAndSets()
{
    CJob upper("MSV70", "IDENT");
    CJob lower("msv70", "IDENT");
    // CJob's own == respects the case of the ECU name, while keys made from the two jobs are
    // equal.
    QVERIFY(!(upper == lower));
    QVERIFY(JobKey::forJob(upper).matches(lower));

    QSet<JobKey> set;
    set.insert(JobKey::forJob(upper));
    set.insert(JobKey::forJob(lower));
    QCOMPARE(set.size(), 1);
    set.insert(JobKey::forVirtualJob(upper));
    QCOMPARE(set.size(), 2);
    QHash<JobKey, int> hash;
    hash[JobKey::forJob(upper)] = 7;
    QCOMPARE(hash.value(JobKey::forJob(lower)), 7);
    // Equal keys must hash equally under the same seed, or lookups in QHash and QSet would miss
    // them.
    QCOMPARE(qHash(JobKey::forJob(upper), 11), qHash(JobKey::forJob(lower), 11));
    // No argument is set on either key, so the difference has to come from the virtual flag.
    QVERIFY(qHash(JobKey::forJob(upper), 11) != qHash(JobKey::forVirtualJob(upper), 11));
}

void TestJobRecords::prgFileCopyOutlivesOriginal()
{
    auto original = std::make_unique<CPRGFile>();
    original->ecu = "MSV70";
    original->addJob(new CJob("MSV70", "IDENT"));
    // Inserting at index 0 puts FS_LESEN ahead of the job added first, so the copy must keep the
    // order as well as the jobs.
    original->insertJob(0, new CJob("MSV70", "FS_LESEN"));
    const CPRGFile copy(*original);
    // The original is destroyed before the copy is read. A copy that merely took over raw pointers
    // to jobs the original deletes would be left with dangling ones.
    original.reset();
    QCOMPARE(copy.jobCount(), 2);
    QCOMPARE(copy.jobAt(0)->jobName, std::string("FS_LESEN"));
    QCOMPARE(copy.jobAt(1)->jobName, std::string("IDENT"));
    // The copy starts without a parent, so its lifetime is up to whoever made it.
    QVERIFY(copy.parent() == nullptr);
}

void TestJobRecords::metaTypesAreRegisteredByName()
{
    registerJobMetaTypes();
    // The names are looked up as exact text, so the spelling matters down to the missing space
    // after the comma in the QHash type.
    for (const char* name :
         { "CJob", "QList<CJob>", "JobPtr", "CJobResult", "QHash<int,QList<CJobResult>>",
           "CPRGFile", "CJobResultPair", "QList<CJobResultPair>" })
        QVERIFY2(QMetaType::fromName(name).isValid(), name);

    CJob job("MSV70", "IDENT");
    const QVariant v = QVariant::fromValue(job);
    QCOMPARE(v.value<CJob>().jobName, std::string("IDENT"));
    // Two separately built jobs are equal as variants, so the comparison goes through CJob's ==
    // and not through object identity.
    QVERIFY(v == QVariant::fromValue(CJob("MSV70", "IDENT")));
}

void TestJobRecords::jobKeepsEveryFieldThroughTheIni()
{
    // QSettings stores a custom type under its type name, and reading it back needs that name to
    // be registered.
    registerJobMetaTypes();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("kovra.ini");
    const CJob job = fullJob();
    {
        // The writer goes out of scope before the file is opened again, so the job is read through
        // a second QSettings object.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("windows/lastJob", QVariant::fromValue(job));
        // Forces the write now, so that status() reports whether it worked.
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    QSettings ini(path, QSettings::IniFormat);
    const QVariant stored = ini.value("windows/lastJob");
    QVERIFY(stored.canConvert<CJob>());
    const CJob read = stored.value<CJob>();
    QCOMPARE(read.ecu, job.ecu);
    QCOMPARE(read.ecuDescription, job.ecuDescription);
    QCOMPARE(read.jobName, job.jobName);
    QCOMPARE(read.displayName, job.displayName);
    QCOMPARE(read.comment, job.comment);
    QCOMPARE(read.endTime, job.endTime);
    QCOMPARE(read.duration, job.duration);
    QCOMPARE(read.serialWait, job.serialWait);
    QCOMPARE(read.status, job.status);
    QCOMPARE(read.errorText, job.errorText);
    QCOMPARE(read.argument, job.argument);
    QCOMPARE(read.telegram, job.telegram);
    QCOMPARE(read.virtualName, job.virtualName);
    QCOMPARE(read.virtualDescription, job.virtualDescription);
    QCOMPARE(read.requestorId, job.requestorId);
    // Must come before the loop: a mismatch ends the test here, so resultAt() is not asked for an
    // index that the read job lacks.
    QCOMPARE(read.resultCount(), job.resultCount());
    for (int i = 0; i < job.resultCount(); ++i)
        compareResults(read.resultAt(i), job.resultAt(i));
}

void TestJobRecords::damagedJobStreamLeavesTargetAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = streamed(fullJob());
    // The first two rows cut the stream short at different depths, in the middle and only three
    // bytes before the end, so nearly all fields can be read before the second one fails.
    QTest::newRow("cut in the results") << whole.left(whole.size() / 2);
    QTest::newRow("cut before the last text") << whole.left(whole.size() - 3);
    QByteArray otherVersion = whole;
    // QDataStream writes numbers big-endian by default, so byte 3 is the low byte of the leading
    // 32-bit version number.
    otherVersion[3] = 9;
    QTest::newRow("unknown version") << otherVersion;
}

void TestJobRecords::damagedJobStreamLeavesTargetAlone()
{
    QFETCH(QByteArray, bytes);
    CJob target("D_MOTOR", "IDENT");
    // The target gets a result of its own, so that clearing the list before a failed read would be
    // noticed.
    target.addResult(CJobResult());
    QDataStream in(bytes);
    in >> target;
    // Damage must show in the stream status, as that is how the caller learns that the target was
    // not updated.
    QVERIFY(in.status() != QDataStream::Ok);
    // Reading straight into the target would already have put "MSD80" here before the stream ran
    // out. The new job may replace the old one only after it has been read completely.
    QCOMPARE(target.ecu, std::string("D_MOTOR"));
    QCOMPARE(target.jobName, std::string("IDENT"));
    QCOMPARE(target.resultCount(), 1);
}

QTEST_GUILESS_MAIN(TestJobRecords)
#include "tst_jobrecords.moc"
