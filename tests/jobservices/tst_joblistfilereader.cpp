/*
 * Checks how a reader turns ECU description files, BIV job lists and comma-separated lists into
 * job objects. Before each test a fresh work directory is created and the ECU path is pointed into
 * it; the test then writes its input files, builds a reader and compares the resulting names,
 * descriptions, jobs and log messages. Description files are produced by a helper that wraps plain
 * text in the encoded layout, so the same text can be fed through both formats. Input files are
 * written before the call that reads them, and the returned job lists are owned by the test.
 */
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobservices/joblistfilereader.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// An ECU description file reduced to what the info block needs: the pointer at byte 144, then
// the block's length and its bytes XOR 0xF7.
QByteArray handMadePrg(const QByteArray& info)
{
    // The block follows directly on its pointer: 144 plus 4 bytes is 148. The length then fills
    // bytes 148 to 151 and the text starts at 152.
    constexpr int kBlockAt = 148;
    QByteArray file(kBlockAt + 4, '\0');
    qToLittleEndian<qint32>(kBlockAt, file.data() + 144);
    qToLittleEndian<qint32>(static_cast<qint32>(info.size()), file.data() + kBlockAt);
    // XOR with the same value undoes itself, so a reader applies 0xF7 again: 'E' is 0x45, is
    // stored as 0xB2 and comes back as 0x45.
    for (const char c : info)
        file.append(static_cast<char>(c ^ 0xF7));
    return file;
}

QStringList jobNames(const CPRGFile& prg)
{
    QStringList names;
    for (const CJob* job : prg.jobs)
        names << QString::fromStdString(job->jobName);
    return names;
}

// Empty parts keep their separators, so a result with just a name reads "A||" and a missing type
// cannot be mistaken for a missing comment.
QString resultsText(const CJob& job)
{
    QStringList parts;
    for (const CJobResult& r : job.results)
        parts << QString::fromStdString(r.name + "|" + r.formatName + "|" + r.comment);
    return parts.join(u';');
}

QString field(const CJob& job, const QString& name)
{
    if (name == u"name")
        return QString::fromStdString(job.jobName);
    if (name == u"comment")
        return QString::fromStdString(job.comment);
    if (name == u"argument")
        return QString::fromStdString(job.argument);
    if (name == u"virtual")
        return QString::fromStdString(job.virtualName);
    if (name == u"telegram")
        return QString::fromStdString(job.telegram);
    // Any other name, such as the "results" used in the data rows, ends up here.
    return resultsText(job);
}

constexpr char kSerialFolder[] = "jobs/serialjobs";

// The names differ in case and in where "status" stands, which lets the filter rows tell anchored
// from unanchored and case-blind matching.
const QByteArray kBivJobs = "ECU:Serial DME:extra\n"
                            "JOBNAME:STATUS_A\n"
                            "JOBNAME:status_b\n"
                            "JOBNAME:IDENT_STATUS\n";

// The job name repeats one from the list above, so a merged list shows STATUS_A twice: once for
// this virtual job and once for the plain one.
const QByteArray kCustomJobs = "JOBNAME:STATUS_A\nVIRTUALNAME:VIRT\nJOBCOMMENT:virtual one\n";

} // namespace

class TestJobListFileReader : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files written by another.
    void init();
    void cleanup();

    void readsPrgJobsInTextOrder();
    void missingPrgGivesNamedEmptyList();
    void appliesLineRules_data();
    void appliesLineRules();
    void warnsAboutLinesItCannotUse();
    void jobNameInsideTextDoesNotSplitTheJob();
    void includeFilterDecidesWhichJobsStay_data();
    void includeFilterDecidesWhichJobsStay();
    void displayTextComesFromTranslationCommentOrName();
    void customJobsComeFirstInReverseOrder();
    void missingBivGivesNullAndNoCustomJobs();
    void refusesBivNamesOutsideTheFolder_data();
    void refusesBivNamesOutsideTheFolder();
    void bivListingStoresEcuLines();
    void prgListStoresAndReplacesEcuLines();
    void commaJobListsBuildOwnPrgFiles();

private:
    QString writePrg(const QString& name, const QByteArray& info);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestJobListFileReader::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // This relative path and the absolute one below must name the same folder, so the work
    // directory has to be the current directory by now.
    QVERIFY(QDir().mkpath(QStringLiteral("ecu")));
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = m_work->filePath(QStringLiteral("ecu"));
    // createPrgFromPrg receives no folder, so the path must be resolved before a test reads a
    // description file.
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), inputs.lastResortFolder);
}

void TestJobListFileReader::cleanup()
{
    // Dropping the directory here keeps two from overlapping: the assignment in init would build
    // the new one before destroying the old.
    m_work.reset();
}

QString TestJobListFileReader::writePrg(const QString& name, const QByteArray& info)
{
    return m_work->writeFile(QStringLiteral("ecu/") + name, handMadePrg(info));
}

void TestJobListFileReader::readsPrgJobsInTextOrder()
{
    // The file is written as MOTOR.prg but requested as "Motor": the lookup ignores case, and the
    // result keeps the spelling of the request.
    QVERIFY(!writePrg(QStringLiteral("MOTOR.prg"),
                      "ECU: Motor DME:more\nORIGIN:test\n"
                      "JOBNAME:IDENT\nJOBCOMMENT:K\xfchlmittel\nRESULT:ID\nRESULTTYPE:string\n"
                      "RESULTCOMMENT:the id\n"
                      "JOBNAME:STATUS_LESEN\nRESULT:A\nRESULT:B\n")
                 .isEmpty());
    JobListFileReader reader;
    std::unique_ptr<CPRGFile> prg(reader.createPrgFromPrg(QStringLiteral("Motor"), true));
    QVERIFY(prg);
    QCOMPARE(prg->ecu, std::string("Motor"));
    // The text after the first colon is kept up to the next one, including its leading blank. Job
    // values, by contrast, are trimmed.
    QCOMPARE(prg->ecuDescription, std::string(" Motor DME"));
    QCOMPARE(jobNames(*prg), QStringList({ "IDENT", "STATUS_LESEN" }));

    const CJob& ident = *prg->jobAt(0);
    QCOMPARE(ident.ecu, std::string("Motor"));
    QCOMPARE(ident.ecuDescription, std::string(" Motor DME"));
    // The file holds the single byte 0xFC, which must be read as Latin-1 to give this letter.
    QCOMPARE(QString::fromStdString(ident.comment), QStringLiteral("K\u00fchlmittel"));
    // Without a translation the comment becomes the display text; the second job has no comment
    // either and shows its name.
    QCOMPARE(ident.displayName, ident.comment);
    QCOMPARE(resultsText(ident), QStringLiteral("ID|string|the id"));
    QVERIFY(ident.results.front().text.isEmpty());
    QCOMPARE(resultsText(*prg->jobAt(1)), QStringLiteral("A||;B||"));
    QCOMPARE(prg->jobAt(1)->displayName, std::string("STATUS_LESEN"));
}

void TestJobListFileReader::missingPrgGivesNamedEmptyList()
{
    JobListFileReader reader;
    std::unique_ptr<CPRGFile> prg(reader.createPrgFromPrg(QStringLiteral("NOPE"), true));
    // A missing description file still yields an object with the requested name, unlike a missing
    // BIV file, which yields null.
    QVERIFY(prg);
    QCOMPARE(prg->ecu, std::string("NOPE"));
    QVERIFY(prg->ecuDescription.empty());
    QCOMPARE(prg->jobCount(), 0);
}

void TestJobListFileReader::appliesLineRules_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // The value ends at the second colon and is trimmed, so " A: B" becomes "A".
    QTest::newRow("value cut at colon") << "JOBNAME:X\nJOBCOMMENT: A: B"
                                        << "comment"
                                        << "A";
    QTest::newRow("name trimmed, cut") << "JOBNAME:  X :y"
                                       << "name"
                                       << "X";
    QTest::newRow("first comment wins") << "JOBNAME:X\nJOBCOMMENT:one\nJOBCOMMENT:two"
                                        << "comment"
                                        << "one";
    QTest::newRow("first argument wins") << "JOBNAME:X\nJOBARGUMENT:1\nJOBARGUMENT:2"
                                         << "argument"
                                         << "1";
    QTest::newRow("first virtual wins") << "JOBNAME:X\nVIRTUALNAME:V1\nVIRTUALNAME:V2"
                                        << "virtual"
                                        << "V1";
    // The telegram is overwritten by each later line, whereas comment, argument and virtual name
    // keep their first value.
    QTest::newRow("last telegram wins") << "JOBNAME:X\nTELEGRAM:12 34\nTELEGRAM:56"
                                        << "telegram"
                                        << "56";
    // parseJob takes the whole text as one job, so a second JOBNAME renames it. Splitting a list
    // into jobs happens before this step.
    QTest::newRow("later name wins") << "JOBNAME:X\nJOBNAME:Y"
                                     << "name"
                                     << "Y";
    QTest::newRow("comment line skipped") << "JOBNAME:X\n//JOBCOMMENT:hidden"
                                          << "comment"
                                          << "";
    // This line has a colon, so it is split like any other, but its key "//JOBCOMMENT" matches
    // nothing and no comment is set.
    QTest::newRow("indented // is no key") << "JOBNAME:X\n  //JOBCOMMENT:hidden\n"
                                           << "comment"
                                           << "";
    QTest::newRow("indented key counts") << "JOBNAME:X\n  JOBCOMMENT :shown"
                                         << "comment"
                                         << "shown";
    QTest::newRow("keys case-sensitive") << "JOBNAME:X\njobcomment:lower"
                                         << "comment"
                                         << "";
    // Type and comment lines apply to the latest RESULT. For R1 the type goes from int to real, as
    // the last one wins; R2 gets no type, hence the empty middle part.
    QTest::newRow("results in order") << "JOBNAME:X\nRESULT:R1\nRESULTTYPE:int\nRESULTTYPE:real\n"
                                         "RESULTCOMMENT:c1\nRESULT:R2\nRESULTCOMMENT:c2"
                                      << "results"
                                      << "R1|real|c1;R2||c2";
    QTest::newRow("CRLF lines") << "JOBNAME:X\r\nRESULT:R\r\nRESULTTYPE:int\r\n"
                                << "results"
                                << "R|int|";
}

void TestJobListFileReader::appliesLineRules()
{
    QFETCH(QString, block);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    JobListFileReader reader;
    std::unique_ptr<CJob> job(reader.parseJob(block));
    QVERIFY(job);
    // The local variable hides the helper of the same name, so the call needs the leading "::".
    QCOMPARE(::field(*job, field), expected);
}

void TestJobListFileReader::warnsAboutLinesItCannotUse()
{
    JobListFileReader reader;
    // The collector must exist before parseJob runs, or the warnings would be missed.
    testsupport::LogCollector log(QStringLiteral("filereader"));
    QString block
        = QStringLiteral("JOBNAME:X\nRESULTTYPE:int\nRESULTCOMMENT:lonely\ngarbage\n\nRESULT:R\n"
                         "// top comment\n  // indented note\n");
    std::unique_ptr<CJob> job(reader.parseJob(block));

    QCOMPARE(log.count(QStringLiteral("tried to add resulttype int to null result"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    QCOMPARE(log.count(QStringLiteral("tried to add resultcomment lonely to null result"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    QCOMPARE(log.count(QStringLiteral("Skipping malformed line (no colon): garbage"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    // The text ends in a line feed, yet the empty piece after it adds no fourth warning.
    QCOMPARE(log.count(QStringLiteral("Skipping malformed line (no colon): "),
                       log4cplus::WARN_LOG_LEVEL),
             3); // "garbage", the blank line and the indented note
    // Only a "//" in the first two characters makes a comment.
    QCOMPARE(log.count(QStringLiteral("(no colon):   // indented note"), log4cplus::WARN_LOG_LEVEL),
             1);
    QVERIFY(!log.contains(QStringLiteral("top comment"), log4cplus::WARN_LOG_LEVEL));
    // The type and comment that came before any RESULT are dropped, not saved for the first result
    // that follows.
    QCOMPARE(resultsText(*job), QStringLiteral("R||"));

    // An empty block still gives a job object, just one without a name.
    QString empty;
    std::unique_ptr<CJob> nameless(reader.parseJob(empty));
    QVERIFY(nameless && nameless->jobName.empty());
}

void TestJobListFileReader::jobNameInsideTextDoesNotSplitTheJob()
{
    // The word JOBNAME inside a comment used to cut the job there and hand its results to a
    // nameless job.
    m_work->writeFile(QStringLiteral("jobs/serialjobs/S.biv"),
                      "ECU:s\nJOBNAME:A\nJOBCOMMENT:see JOBNAME list\nRESULT:R\n"
                      "//JOBNAME:commented\nJOBNAMES:x\n  JOBNAME : B\n");
    JobListFileReader reader;
    std::unique_ptr<CPRGFile> prg(
        reader.createPrgFromCustomJobBIV(QStringLiteral("S.biv"), false, kSerialFolder));
    QVERIFY(prg);
    // A job starts where the trimmed key is exactly JOBNAME. The indented "JOBNAME : B" qualifies;
    // "//JOBNAME", "JOBNAMES" and the word inside the comment do not.
    QCOMPARE(jobNames(*prg), QStringList({ "A", "B" }));
    QCOMPARE(prg->jobAt(0)->comment, std::string("see JOBNAME list"));
    QCOMPARE(resultsText(*prg->jobAt(0)), QStringLiteral("R||"));
}

void TestJobListFileReader::includeFilterDecidesWhichJobsStay_data()
{
    QTest::addColumn<bool>("hasFilterFile");
    QTest::addColumn<QByteArray>("filterFile");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QStringList>("jobs");

    // The first STATUS_A is the custom job; the other three come from the list itself.
    const QStringList all{ "STATUS_A", "STATUS_A", "status_b", "IDENT_STATUS" };
    QTest::newRow("no filter file") << false << QByteArray() << true << all;
    QTest::newRow("empty filter file") << true << QByteArray() << true << all;
    // IDENT_STATUS is missing although the second line would match it, so just the first line of
    // the file serves as the pattern.
    QTest::newRow("anchored, any case") << true << QByteArray("^status\nIDENT\n") << true
                                        << QStringList{ "STATUS_A", "STATUS_A", "status_b" };
    // The custom STATUS_A stays although "ident" does not match it: the filter does not apply to
    // custom jobs.
    QTest::newRow("unanchored") << true << QByteArray("ident") << true
                                << QStringList{ "STATUS_A", "IDENT_STATUS" };
    // A lone "(" is not a valid expression. The list's own jobs are then all dropped, not all
    // kept, and the custom job remains.
    QTest::newRow("invalid keeps only custom")
        << true << QByteArray("(") << true << QStringList{ "STATUS_A" };
    // With the flag off even an invalid pattern has no effect.
    QTest::newRow("filter flag off") << true << QByteArray("(") << false << all;
}

void TestJobListFileReader::includeFilterDecidesWhichJobsStay()
{
    QFETCH(bool, hasFilterFile);
    QFETCH(QByteArray, filterFile);
    QFETCH(bool, filter);
    QFETCH(QStringList, jobs);

    if (hasFilterFile)
        m_work->writeFile(QString::fromLatin1(JobListFileReader::kIncludeFilterFile), filterFile);
    m_work->writeFile(QStringLiteral("jobs/serialjobs/DME_SERIAL.biv"), kBivJobs);
    m_work->writeFile(QStringLiteral("jobs/customjobs/DME_SERIAL_CUSTOMJOBS.BIV"), kCustomJobs);
    // The same text goes into a description file, so both readers can be held against one expected
    // list.
    writePrg(QStringLiteral("DME.prg"), kBivJobs);

    JobListFileReader reader;
    std::unique_ptr<CPRGFile> biv(
        reader.createPrgFromCustomJobBIV(QStringLiteral("DME_SERIAL.biv"), filter, kSerialFolder));
    QVERIFY(biv);
    QCOMPARE(jobNames(*biv), jobs);

    // The same filter governs the description file's list, which has no custom jobs.
    std::unique_ptr<CPRGFile> prg(reader.createPrgFromPrg(QStringLiteral("DME"), filter));
    // mid(1) removes the custom job at the front. For the invalid pattern this leaves an empty
    // list.
    QCOMPARE(jobNames(*prg), jobs.mid(1));
}

void TestJobListFileReader::displayTextComesFromTranslationCommentOrName()
{
    // Each line tests one rule: a second "=" ends the value, an empty value counts as no
    // translation, keys are case-sensitive, and a later line replaces an earlier one, even with an
    // empty value.
    m_work->writeFile(QString::fromLatin1(JobListFileReader::kTranslationsFile),
                      "IDENT=Identification=ignored\nSTATUS=\nNOEQUALS\nident=lower\n"
                      "TWICE=first\nTWICE=second\nGONE=yes\nGONE=\n");
    m_work->writeFile(QStringLiteral("jobs/serialjobs/T.biv"),
                      "JOBNAME:IDENT\nJOBCOMMENT:c ident\n"
                      "JOBNAME:STATUS\nJOBCOMMENT:c status\n"
                      "JOBNAME:PLAIN\n"
                      "JOBNAME:TWICE\n"
                      "JOBNAME:GONE\n");
    JobListFileReader reader;
    QCOMPARE(reader.translation(QStringLiteral("IDENT")), QStringLiteral("Identification"));
    QVERIFY(reader.translation(QStringLiteral("NOEQUALS")).isEmpty());

    std::unique_ptr<CPRGFile> prg(
        reader.createPrgFromCustomJobBIV(QStringLiteral("T.biv"), true, kSerialFolder));
    QVERIFY(prg);
    QStringList shown;
    for (const CJob* job : prg->jobs)
        shown << QString::fromStdString(job->displayName);
    // The order of choice is translation, comment, name. STATUS has an empty translation and shows
    // its comment; GONE lost its translation and has no comment, so its name is shown.
    QCOMPARE(shown, QStringList({ "Identification", "c status", "PLAIN", "second", "GONE" }));
    QCOMPARE(prg->jobAt(0)->comment, std::string("c ident"));
}

void TestJobListFileReader::customJobsComeFirstInReverseOrder()
{
    m_work->writeFile(QStringLiteral("jobs/serialjobs/DME_SERIAL.biv"),
                      "ECU:Serial DME\nJOBNAME:OWN1\nJOBNAME:OWN2\n");
    // Lower-case on disk: the files are found as on Windows.
    m_work->writeFile(QStringLiteral("jobs/customjobs/dme_serial_customjobs.biv"),
                      "JOBNAME:STATUS\nVIRTUALNAME:A\nJOBARGUMENT:1;2\nJOBCOMMENT:first\n"
                      "JOBNAME:STATUS\nVIRTUALNAME:B\n"
                      "JOBNAME:STATUS\nVIRTUALNAME:C\nJOBCOMMENT:third\n");
    m_work->writeFile(QString::fromLatin1(JobListFileReader::kTranslationsFile),
                      "STATUS=translated\n");
    JobListFileReader reader;
    // The folder may be given with backslashes; the other tests pass the same folder with a
    // forward slash.
    std::unique_ptr<CPRGFile> prg(reader.createPrgFromCustomJobBIV(
        QStringLiteral("DME_SERIAL.biv"), true, QStringLiteral("jobs\\serialjobs")));
    QVERIFY(prg);
    // The ECU name comes from the file name, while the ECU line supplies the description.
    QCOMPARE(prg->ecu, std::string("DME_SERIAL"));
    QCOMPARE(prg->jobCount(), 5);
    QStringList keys;
    for (const CJob* job : prg->jobs)
        keys << job->key();
    // Custom jobs stand in reverse file order ahead of the list's own: A, B, C in the file become
    // C, B, A. The key is the virtual name where there is one, otherwise the job name.
    QCOMPARE(keys, QStringList({ "C", "B", "A", "OWN1", "OWN2" }));

    const CJob& a = *prg->jobAt(2);
    QCOMPARE(a.ecu, std::string("DME_SERIAL"));
    QCOMPARE(a.ecuDescription, std::string("Serial DME"));
    QCOMPARE(a.argument, std::string("1;2"));
    // Custom jobs ignore the translation "translated" and show their comment.
    QCOMPARE(a.displayName, std::string("first"));
    // A custom job without a comment keeps an empty display name; there is no fallback to the job
    // name as for ordinary jobs.
    QVERIFY(prg->jobAt(1)->displayName.empty());
}

void TestJobListFileReader::missingBivGivesNullAndNoCustomJobs()
{
    // A matching custom-job file is present on purpose, so the missing log message shows that the
    // reader gives up before it adds any custom job.
    m_work->writeFile(QStringLiteral("jobs/customjobs/NONE_CUSTOMJOBS.BIV"), kCustomJobs);
    JobListFileReader reader;
    testsupport::LogCollector log(QStringLiteral("filereader"));
    QCOMPARE(reader.createPrgFromCustomJobBIV(QStringLiteral("NONE.biv"), true, kSerialFolder),
             nullptr);
    QVERIFY2(!log.contains(QStringLiteral("add virtual job")),
             qPrintable(log.messages().join('\n')));
}

void TestJobListFileReader::refusesBivNamesOutsideTheFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("parent folder") << "../outside.biv";
    QTest::newRow("sub folder") << "sub/inner.biv";
    // With the backslash read as a separator, this is the same file as in the first row.
    QTest::newRow("backslash") << "..\\outside.biv";
    QTest::newRow("empty") << "";
}

void TestJobListFileReader::refusesBivNamesOutsideTheFolder()
{
    // A name with folder parts used to open files anywhere and pick a custom-job file
    // outside jobs/customjobs.
    QFETCH(QString, fileName);
    // The targets really exist, so for names with folder parts the null result stems from the
    // refusal and not from a missing file.
    m_work->writeFile(QStringLiteral("jobs/outside.biv"), kBivJobs);
    m_work->writeFile(QStringLiteral("jobs/serialjobs/sub/inner.biv"), kBivJobs);
    JobListFileReader reader;
    QCOMPARE(reader.createPrgFromCustomJobBIV(fileName, false, kSerialFolder), nullptr);
}

void TestJobListFileReader::bivListingStoresEcuLines()
{
    // Both lookups must also work on a reader that has not read anything.
    JobListFileReader fresh;
    QVERIFY(fresh.ecuNames().isEmpty());
    QVERIFY(fresh.ecuDescription(QStringLiteral("X")).isEmpty());

    // The first ECU line counts, even when it is not the first line of the file, and its value
    // ends at the second colon: "alpha".
    m_work->writeFile(QStringLiteral("biv/a.biv"), "ORIGIN:x\nECU:alpha:beta\nECU:later\n");
    // The literal is split after the byte order mark because "E" and "C" are hex digits and would
    // otherwise be taken into the \xBF escape. The mark itself must not hide the ECU key.
    m_work->writeFile(QStringLiteral("biv/X.BIV"),
                      "\xEF\xBB\xBF"
                      "ECU: desc\n");
    // Here the key must start the line in upper case. An indented ECU does not count, although an
    // indented JOBNAME does.
    m_work->writeFile(QStringLiteral("biv/b.biv"), " ECU: blank first\necu:lower\n");
    // The name ends at the first dot, so this file is listed as "C". "ECU" without a colon is
    // passed over, while "ECU:" stores an empty description.
    m_work->writeFile(QStringLiteral("biv/C.two.biv"), "ECU\nECU:\n");
    m_work->writeFile(QStringLiteral("biv/d.txt"), "ECU:not a biv\n");
    // A folder with a matching extension must not turn up among the ECU names.
    QVERIFY(QDir().mkpath(QStringLiteral("biv/dir.biv")));

    JobListFileReader reader;
    testsupport::LogCollector log(QStringLiteral("filereader"));
    reader.readBIVsFromdir(QStringLiteral("biv"), true);
    // The names are sorted by character code, which puts upper case before lower case.
    QCOMPARE(reader.ecuNames(), QStringList({ "C", "X", "a" }));
    QCOMPARE(reader.ecuDescription(QStringLiteral("a")), QStringLiteral("alpha"));
    QCOMPARE(reader.ecuDescription(QStringLiteral("X")), QStringLiteral(" desc"));
    QCOMPARE(reader.ecuDescription(QStringLiteral("C")), QString());
    // An empty description alone does not tell an unknown name from a stored empty one; the name
    // list above shows that "b" is unknown and "C" is known.
    QVERIFY(reader.ecuDescription(QStringLiteral("b")).isEmpty());
    QVERIFY(log.contains(QStringLiteral("File not found")));
}

void TestJobListFileReader::prgListStoresAndReplacesEcuLines()
{
    writePrg(QStringLiteral("MOTOR.prg"), "ECU: Motor DME:x\nJOBNAME:A\n");
    // The line end used to stay in a description without a second colon.
    writePrg(QStringLiteral("gm.prg"), "ECU:Getriebe\r\nJOBNAME:A\n");
    // For description files the ECU line must be the first line of the block, so this one
    // contributes no entry.
    writePrg(QStringLiteral("NOECU.prg"), "ORIGIN:x\nECU:second line\n");
    m_work->writeFile(QStringLiteral("jobs/serialjobs/MOTOR.biv"), "ECU:from biv\n");
    m_work->writeFile(QStringLiteral("jobs/serialjobs/ZZ.biv"), "ECU:serial only\n");
    // The list mixes in a blank line, padding around "gm", a name without a file and a bare dot;
    // none of these may add an entry of its own or stop the reading.
    m_work->writeFile(QStringLiteral("jobs/eculist.txt"), "MOTOR\n\n  gm  \nNOECU\nMISSING\n.\n");

    JobListFileReader reader;
    // The BIV folder is read first so that the second pass has an entry to replace.
    reader.readBIVsFromdir(QStringLiteral("jobs\\serialjobs"), true);
    QCOMPARE(reader.ecuDescription(QStringLiteral("MOTOR")), QStringLiteral("from biv"));
    reader.readFromPrg(QStringLiteral("jobs\\eculist.txt"));
    // The second pass adds to the stored entries: MOTOR gets a new description, gm is added, and
    // ZZ stays although the list does not name it.
    QCOMPARE(reader.ecuNames(), QStringList({ "MOTOR", "ZZ", "gm" }));
    QCOMPARE(reader.ecuDescription(QStringLiteral("MOTOR")), QStringLiteral(" Motor DME"));
    QCOMPARE(reader.ecuDescription(QStringLiteral("gm")), QStringLiteral("Getriebe"));
    QCOMPARE(reader.ecuDescription(QStringLiteral("ZZ")), QStringLiteral("serial only"));
}

void TestJobListFileReader::commaJobListsBuildOwnPrgFiles()
{
    m_work->writeFile(QStringLiteral("lists/a.txt"), "ecu0,first\n");
    // The number of fields decides what a line is: two start an ECU, four describe a job, three or
    // five are skipped. "ident,,," has four fields, three of them empty, and so counts as a job.
    m_work->writeFile(QStringLiteral("lists/b.txt"),
                      "orphan,r,f,before any ecu\n"
                      "dme,motor dme\n"
                      "status,rpm,real,Engine speed\n"
                      "three,fields,only\n"
                      "five,f,i,e,lds\n"
                      "ident,,,\n");
    m_work->writeFile(QStringLiteral("lists/c.biv"), "ecu9,not a list\n");

    JobListFileReader reader;
    // With the flag off, .txt files are read as comma lists, and the .biv file in the same folder
    // is left alone.
    reader.readBIVsFromdir(QStringLiteral("lists"), false);
    // These lists fill prgFiles() and leave the name table used by the other readers empty.
    QVERIFY(reader.ecuNames().isEmpty());
    QCOMPARE(reader.prgFiles().size(), 2);
    const CPRGFile& first = *reader.prgFiles().at(0);
    QCOMPARE(first.ecu, std::string("ECU0"));
    // The orphan job in b.txt is not added to ECU0, so the current ECU does not carry over from
    // one file to the next.
    QCOMPARE(first.jobCount(), 0);

    const CPRGFile& dme = *reader.prgFiles().at(1);
    QCOMPARE(dme.ecu, std::string("DME"));
    QCOMPARE(dme.ecuDescription, std::string("MOTOR DME"));
    QCOMPARE(jobNames(dme), QStringList({ "STATUS", "IDENT" }));
    const CJob& status = *dme.jobAt(0);
    QCOMPARE(status.ecu, std::string("DME"));
    QCOMPARE(status.ecuDescription, std::string("MOTOR DME"));
    // Names, formats and ECU descriptions are turned into upper case, but the display text keeps
    // its spelling. It serves the job and its result alike.
    QCOMPARE(status.displayName, std::string("Engine speed"));
    QCOMPARE(status.resultCount(), 1);
    QCOMPARE(status.results.front().name, std::string("RPM"));
    QCOMPARE(status.results.front().formatName, std::string("REAL"));
    QCOMPARE(status.results.front().displayName, std::string("Engine speed"));
    // The last ECU line read, here the one in b.txt, determines these two values.
    QCOMPARE(reader.lastEcuName(), QStringLiteral("DME"));
    QCOMPARE(reader.lastEcuDescription(), QStringLiteral("MOTOR DME"));
}

// No widgets are used, so a core application object is enough and the tests can run without a
// display.
QTEST_GUILESS_MAIN(TestJobListFileReader)
#include "tst_joblistfilereader.moc"
