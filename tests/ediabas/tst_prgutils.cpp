/*
 * Qt Test cases that check how PRGUtils finds and reads PRG files, using files that PrgFileWriter
 * builds in a temporary folder. A fresh folder is made before each test function and data row, so
 * no stored file carries over. Well-formed input is stored by the writer itself; damaged input
 * starts as the writer's bytes, is cut or patched in memory and is then stored raw. The tests read
 * it back by folder and file name and compare tables, job names and texts. The patch helpers
 * hard-code byte offsets of the layout the writer produces, so a layout change has to reach both.
 */
#include "ediabas/prgutils.h"
#include "prgwriter/prgfilewriter.h"

#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

// Lets Qt's metatype system carry the patch functions, so that a data column can hold a lambda and
// QFETCH can hand it back. The macro specialises a template and must therefore stay at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(std::function<void(QByteArray&)>)

namespace {

constexpr char kFile[] = "MOTOR.prg";

// The table, job and info layout most tests read: one 3x2 table, two jobs, a short info block.
PrgFileWriter standardFile()
{
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:Motor DME:test unit"));
    writer.addTable(
        QStringLiteral("BETRIEBSWTAB"), { "NAME", "ADR", "INFO" },
        { { "RPM", "0x01", "Drehzahl" }, { "TEMP", "0x02", QStringLiteral("K\u00fchlmittel") } });
    writer.addTable(QStringLiteral("SG_FUNKTIONEN"), { "ARG" }, { { "A" } });
    PrgJobInfo job;
    job.name = QStringLiteral("STATUS_LESEN");
    job.comments = { QStringLiteral("reads a status") };
    job.arguments = { { "ARG", "string", "line one\nline two" } };
    job.results = { { "JOB_STATUS", "string", "OKAY when done" } };
    writer.addJob(job);
    // This job gets a directory entry but no info lines, which is why the tests expect two job
    // names but only one job description. The padded name and the fixed address let
    // listsTablesAndJobs() tell raw names from trimmed ones.
    writer.addJobEntry(QStringLiteral("  IDENT  "), 4242);
    return writer;
}

// Reads four bytes without a bounds check, so offset + 4 must not exceed the file size; callers
// pass a file that still has its header. The header fields at 132, 136 and 144 hold the offsets of
// the table directory, the job directory and the info block.
qint32 pointerAt(const QByteArray& file, int offset)
{
    return qFromLittleEndian<qint32>(file.constData() + offset);
}

// Overwrites four bytes in place and never grows the array, so the whole field must already exist.
// The non-const data() detaches first, which keeps other copies of the byte array unchanged.
void putPlain(QByteArray& file, qint64 offset, qint32 value)
{
    qToLittleEndian<qint32>(value, file.data() + offset);
}

// Writes the value as little-endian and then XORs each byte with 0xF7: 3 becomes F4 F7 F7 F7. The
// table count and the fields of a table entry are stored this way, while header pointers, the job
// count and the info length are plain. Using the wrong helper would store another number than the
// one a test row names.
void putScrambled(QByteArray& file, qint64 offset, qint32 value)
{
    putPlain(file, offset, value);
    for (int i = 0; i < 4; ++i)
        file[offset + i] = static_cast<char>(file[offset + i] ^ 0xF7);
}

// Offset of a field of the first table directory entry.
qint64 firstTableField(const QByteArray& file, int field)
{
    // The directory opens with its four-byte table count, hence the + 4 before the first entry.
    // Within that entry the tests patch 64 for the start of the cells, 72 for the column count and
    // 76 for the row count.
    return pointerAt(file, 132) + 4 + field;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data fills the
// rows for the slot of the same name without that ending, so the two must be renamed together.
class TestPrgUtils : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void readsTableAsTabbedLines();
    void tableNameMustMatchExactly_data();
    void tableNameMustMatchExactly();
    void overlongCellKeepsColumnsAligned();
    void listsTablesAndJobs();
    void parsesJobDescriptions();
    void laterJobNameReplacesEarlierOne();
    void readsDescriptions();
    void missingInfoBlockGivesEmptyTexts();
    void findsFileIgnoringCase();
    void readersFindTheFileIgnoringCase();
    void writerKeepsTheOldFileOnAShortWrite();
    void refusesNamesOutsideTheFolder_data();
    void refusesNamesOutsideTheFolder();
    void truncatedFilesGiveWhatFits_data();
    void truncatedFilesGiveWhatFits();
    void garbledCountsAreRejected_data();
    void garbledCountsAreRejected();

private:
    // Stores the bytes unchanged below m_folder, which is how content that the writer would not
    // produce gets onto the disk. Returns the full path, or an empty string on failure.
    QString writeFile(const QByteArray& bytes, const QString& name = QLatin1String(kFile));

    // Owns the directory on disk: replacing or destroying the object deletes the tree, so paths
    // from one test are dead in the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TestPrgUtils::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The ECU folder sits one level below the temporary root, so that
    // refusesNamesOutsideTheFolder() can place a real file beside it that still belongs to this
    // test.
    m_folder = m_dir->filePath(QStringLiteral("ecu"));
    QVERIFY(QDir().mkpath(m_folder));
}

QString TestPrgUtils::writeFile(const QByteArray& bytes, const QString& name)
{
    const QString path = QDir(m_folder).filePath(name);
    QFile f(path);
    // A short write counts as a failure like a failed open, since a test on a partly stored file
    // would check the wrong damage. Callers test the result for being empty.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestPrgUtils::readsTableAsTabbedLines()
{
    QVERIFY(standardFile().write(QDir(m_folder).filePath(kFile)));
    const auto table = PRGUtils::readTable(m_folder, kFile, QStringLiteral("BETRIEBSWTAB"));
    QVERIFY(table);
    // The heading line is not part of the row count: three lines of text, but two rows. In the
    // text every line, the last one included, ends with a newline, and tabs stand only between
    // cells.
    QCOMPARE(table->rowCount, 2);
    QCOMPARE(table->columnCount, 3);
    QCOMPARE(table->name(), QStringLiteral("BETRIEBSWTAB"));
    QCOMPARE(table->ecuName(), QLatin1String(kFile));
    QCOMPARE(table->text,
             QStringLiteral("NAME\tADR\tINFO\nRPM\t0x01\tDrehzahl\n"
                            "TEMP\t0x02\tK\u00fchlmittel\n"));
}

void TestPrgUtils::tableNameMustMatchExactly_data()
{
    QTest::addColumn<QString>("name");
    // Differs from a stored name in case only. File names are matched regardless of case, table
    // names are not.
    QTest::newRow("other case") << "betriebswtab";
    QTest::newRow("empty") << "";
    QTest::newRow("absent") << "MESSWERTETAB";
}

void TestPrgUtils::tableNameMustMatchExactly()
{
    QFETCH(QString, name);
    QVERIFY(standardFile().write(QDir(m_folder).filePath(kFile)));
    QVERIFY(!PRGUtils::readTable(m_folder, kFile, name));
}

void TestPrgUtils::overlongCellKeepsColumnsAligned()
{
    // A cell past 1024 bytes used to spill its rest into the next cell and shift the row.
    PrgFileWriter writer;
    // Of the 1500 characters the first 1024 are expected back and the other 476 are dropped. The
    // next cell must still start after the real end of the long one, or "next" would land in the
    // wrong column.
    const QString longCell(1500, QLatin1Char('x'));
    writer.addTable(QStringLiteral("T"), { "A", "B" }, { { longCell, "next" }, { "c", "d" } });
    QVERIFY(writer.write(QDir(m_folder).filePath(kFile)));
    const auto table = PRGUtils::readTable(m_folder, kFile, QStringLiteral("T"));
    QVERIFY(table);
    QCOMPARE(table->text,
             QStringLiteral("A\tB\n") + QString(1024, QLatin1Char('x'))
                 + QStringLiteral("\tnext\nc\td\n"));
}

void TestPrgUtils::listsTablesAndJobs()
{
    QVERIFY(standardFile().write(QDir(m_folder).filePath(kFile)));
    QCOMPARE(PRGUtils::listTableNames(m_folder, kFile),
             (QStringList{ "BETRIEBSWTAB", "SG_FUNKTIONEN" }));
    // The plain listing keeps the blanks around the name, whereas readJobInfos() below returns the
    // same entry trimmed.
    QCOMPARE(PRGUtils::listJobNames(m_folder, kFile), (QStringList{ "STATUS_LESEN", "  IDENT  " }));
    const QList<PrgJobEntry> jobs = PRGUtils::readJobInfos(m_folder, kFile);
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.at(1).name, QStringLiteral("IDENT"));
    QCOMPARE(jobs.at(1).address, 4242);
    // No address was given for this job, so only its being positive is checked; the exact value
    // depends on where the writer places things.
    QVERIFY(jobs.at(0).address > 0);
    // A missing file gives an empty list, the same result as a file without tables, so a caller
    // can't tell the two apart by it.
    QCOMPARE(PRGUtils::listTableNames(m_folder, QStringLiteral("missing.prg")), QStringList());
}

void TestPrgUtils::parsesJobDescriptions()
{
    PrgFileWriter writer = standardFile();
    // The lines from here on follow the job that standardFile() described, so this key also has to
    // close STATUS_LESEN. If it did not, the lines below would alter that job and the first
    // comparison would fail.
    writer.appendInfoLine(QStringLiteral("JOBNAME:FS_LESEN"));
    writer.appendInfoLine(QStringLiteral("ARGTYPE:int")); // no argument yet: ignored
    writer.appendInfoLine(QStringLiteral("RESULTCOMMENT:orphan")); // no result yet: ignored
    // Blanks around the line are dropped before the key is matched, so the argument is named MODE
    // without padding.
    writer.appendInfoLine(QStringLiteral("   ARG:MODE   "));
    writer.appendInfoLine(QStringLiteral("ARGCOMMENT:first"));
    // The empty line is skipped and doesn't end the argument, so the two comments are joined as
    // "first\nsecond".
    writer.appendInfoLine(QString());
    writer.appendInfoLine(QStringLiteral("ARGCOMMENT:second"));
    writer.appendInfoLine(QStringLiteral("RESULT:F_ORT"));
    writer.appendInfoLine(QStringLiteral("ARGCOMMENT:lost")); // the result cleared the argument
    writer.appendInfoLine(QStringLiteral("RESULTTYPE:long"));
    // Keys are case sensitive. Were this one accepted, there would be a third job and the size
    // check would fail.
    writer.appendInfoLine(QStringLiteral("jobname:ignored"));
    QVERIFY(writer.write(QDir(m_folder).filePath(kFile)));

    const auto jobs = PRGUtils::readJobDescriptions(m_folder, kFile);
    QCOMPARE(jobs.size(), 2);
    PrgJobInfo status;
    status.name = QStringLiteral("STATUS_LESEN");
    status.comments = { QStringLiteral("reads a status") };
    status.arguments = { { "ARG", "string", "line one\nline two" } };
    status.results = { { "JOB_STATUS", "string", "OKAY when done" } };
    QCOMPARE(jobs.value(QStringLiteral("STATUS_LESEN")), status);
    PrgJobInfo fs;
    fs.name = QStringLiteral("FS_LESEN");
    // The empty type shows that the ARGTYPE line ahead of the first ARG was dropped and not saved
    // up for the argument that came later.
    fs.arguments = { { "MODE", "", "first\nsecond" } };
    fs.results = { { "F_ORT", "long", "" } };
    QCOMPARE(jobs.value(QStringLiteral("FS_LESEN")), fs);
}

void TestPrgUtils::laterJobNameReplacesEarlierOne()
{
    PrgFileWriter writer;
    for (const char* line :
         { "JOBNAME:IDENT", "JOBCOMMENT:old", "ARG:OLD", "JOBNAME:IDENT", "JOBCOMMENT:new" })
        writer.appendInfoLine(QLatin1String(line));
    QVERIFY(writer.write(QDir(m_folder).filePath(kFile)));
    const auto jobs = PRGUtils::readJobDescriptions(m_folder, kFile);
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.value(QStringLiteral("IDENT")).comments, QStringList{ QStringLiteral("new") });
    // The second JOBNAME starts from nothing instead of merging, so the argument of the first
    // block is gone as well.
    QVERIFY(jobs.value(QStringLiteral("IDENT")).arguments.isEmpty());
}

void TestPrgUtils::readsDescriptions()
{
    QVERIFY(standardFile().write(QDir(m_folder).filePath(kFile)));
    // The ECU text stops ahead of the first JOBNAME line. Both description readers also accept the
    // name without its extension and in another case.
    QCOMPARE(PRGUtils::readEcuDescription(m_folder, QStringLiteral("motor")),
             QStringLiteral("ECU:Motor DME:test unit\n"));
    const QString whole = PRGUtils::readPrgDescription(m_folder, QStringLiteral("motor"));
    QVERIFY(whole.startsWith(QStringLiteral("ECU:Motor DME:test unit\nJOBNAME:STATUS_LESEN\n")));
    QVERIFY(whole.endsWith(QStringLiteral("RESULTCOMMENT:OKAY when done\n")));
}

void TestPrgUtils::missingInfoBlockGivesEmptyTexts()
{
    PrgFileWriter writer = standardFile();
    writer.setHasInfoBlock(false);
    QVERIFY(writer.write(QDir(m_folder).filePath(kFile)));
    QCOMPARE(PRGUtils::readPrgDescription(m_folder, kFile), QString());
    QCOMPARE(PRGUtils::readEcuDescription(m_folder, kFile), QString());
    QVERIFY(PRGUtils::readJobDescriptions(m_folder, kFile).isEmpty());
    // Job names come from the job directory, not from the info text, so they survive a file
    // without an info block.
    QCOMPARE(PRGUtils::listJobNames(m_folder, kFile).size(), 2);
}

void TestPrgUtils::findsFileIgnoringCase()
{
    // One byte of content is enough because the lookup goes by name alone. The path comes back in
    // the stored spelling, whichever spelling was asked for.
    const QString stored = writeFile("x", QStringLiteral("MOTOR.PRG"));
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("motor")), stored);
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("Motor.prg")), stored);
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("MOTOR.PRG")), stored);
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QString()), QString());
    QCOMPARE(PRGUtils::prgFilePath(QString(), QStringLiteral("motor")), QString());
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("getriebe")), QString());
    QCOMPARE(
        PRGUtils::prgFilePath(m_dir->filePath(QStringLiteral("none")), QStringLiteral("motor")),
        QString());
}

void TestPrgUtils::readersFindTheFileIgnoringCase()
{
    // Readers opened "MOTOR.prg" as given, so a stored "motor.prg" (as the demo writes it) gave
    // no job descriptions, tables or result labels.
    QVERIFY(standardFile().write(QDir(m_folder).filePath(QStringLiteral("motor.prg"))));
    QCOMPARE(PRGUtils::readJobDescriptions(m_folder, kFile).size(), 1);
    QCOMPARE(PRGUtils::listJobNames(m_folder, kFile).size(), 2);
    QCOMPARE(PRGUtils::readJobInfos(m_folder, kFile).size(), 2);
    QCOMPARE(PRGUtils::listTableNames(m_folder, kFile).size(), 2);
    const auto table = PRGUtils::readTable(m_folder, kFile, QStringLiteral("SG_FUNKTIONEN"));
    QVERIFY(table);
    // The table reports the name the caller passed, not the stored spelling "motor.prg".
    QCOMPARE(table->ecuName(), QLatin1String(kFile));

    // The folder's listing is kept, but never past a change of the folder.
    QVERIFY(PRGUtils::listJobNames(m_folder, QStringLiteral("GETRIEBE.prg")).isEmpty());
    QVERIFY(standardFile().write(QDir(m_folder).filePath(QStringLiteral("getriebe.PRG"))));
    QCOMPARE(PRGUtils::listJobNames(m_folder, QStringLiteral("GETRIEBE.prg")).size(), 2);
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("Getriebe")),
             QDir(m_folder).filePath(QStringLiteral("getriebe.PRG")));
    QVERIFY(QFile::remove(QDir(m_folder).filePath(QStringLiteral("motor.prg"))));
    QVERIFY(PRGUtils::listJobNames(m_folder, kFile).isEmpty());
    QCOMPARE(PRGUtils::prgFilePath(m_folder, QStringLiteral("motor")), QString());
}

void TestPrgUtils::writerKeepsTheOldFileOnAShortWrite()
{
    // A failed final flush went unnoticed, and a stub replaced the old file.
    const QString path = QDir(m_folder).filePath(kFile);
    QVERIFY(standardFile().write(path));
    const QByteArray before = testsupport::readBytes(path);
    PrgFileWriter bigger = standardFile();
    // The added lines alone hold 890 characters, well over the limit of 300 bytes set below, so
    // the write can't complete.
    for (int i = 0; i < 50; ++i)
        bigger.appendInfoLine(QStringLiteral("JOBCOMMENT:line %1").arg(i));
    QString error;
    {
        // The inner block ends the life of the limit object before the old content is read and
        // compared.
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!bigger.write(path, &error));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(testsupport::readBytes(path), before);
}

void TestPrgUtils::refusesNamesOutsideTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../secret";
    QTest::newRow("parent with extension") << "../secret.prg";
    QTest::newRow("sub path") << "sub/inner";
    QTest::newRow("backslash") << "sub\\inner";
    QTest::newRow("drive") << "C:secret";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("dots") << "..";
}

void TestPrgUtils::refusesNamesOutsideTheFolder()
{
    QFETCH(QString, name);
    // Names from phones and the scripting service must not reach files beside the ECU folder.
    QVERIFY(standardFile().write(m_dir->filePath(QStringLiteral("secret.prg"))));
    QVERIFY(QDir(m_folder).mkpath(QStringLiteral("sub")));
    QVERIFY(standardFile().write(QDir(m_folder).filePath(QStringLiteral("sub/inner.prg"))));
    QCOMPARE(PRGUtils::prgFilePath(m_folder, name), QString());
    QCOMPARE(PRGUtils::readPrgDescription(m_folder, name), QString());
    // The readers get a name with its extension, so it is added where absent: "../secret.prg"
    // stays as it is and ".." becomes "...prg".
    const QString file = name.endsWith(QLatin1String(".prg")) ? name : name + QLatin1String(".prg");
    QVERIFY(PRGUtils::listTableNames(m_folder, file).isEmpty());
    QVERIFY(PRGUtils::listJobNames(m_folder, file).isEmpty());
    QVERIFY(PRGUtils::readJobDescriptions(m_folder, file).isEmpty());
    QVERIFY(!PRGUtils::readTable(m_folder, file, QStringLiteral("BETRIEBSWTAB")));
}

void TestPrgUtils::truncatedFilesGiveWhatFits_data()
{
    // Either a plain size in bytes, "jobs+N" for N bytes after the start of the job directory, or
    // "end-N" for N bytes short of the full file.
    QTest::addColumn<QString>("cut"); // where the file ends
    QTest::addColumn<bool>("tableRead");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("infoRead");
    QTest::newRow("empty file") << "0" << false << 0 << 0 << false;
    // Byte 100 lies ahead of the directory pointers, which begin at 132, so neither tables nor
    // jobs can be located.
    QTest::newRow("inside header") << "100" << false << 0 << 0 << false;
    // The four-byte count and one 68-byte entry fill 72 bytes, so 80 leaves eight bytes of the
    // second entry, which must not be listed. The expected values rely on the writer placing the
    // tables ahead of the job directory and the info block after it.
    QTest::newRow("inside second job entry") << "jobs+80" << true << 2 << 1 << false;
    QTest::newRow("inside info block") << "end-5" << true << 2 << 2 << true;
}

void TestPrgUtils::truncatedFilesGiveWhatFits()
{
    QFETCH(QString, cut);
    QFETCH(bool, tableRead);
    QFETCH(int, tables);
    QFETCH(int, jobs);
    QFETCH(bool, infoRead);
    QByteArray bytes = standardFile().toBytes();
    // The size is worked out on the intact bytes, because the job directory pointer has to be read
    // before anything is cut off.
    qint64 size = 0;
    if (cut.startsWith(QLatin1String("jobs+")))
        size = pointerAt(bytes, 136) + cut.mid(5).toInt();
    else if (cut.startsWith(QLatin1String("end-")))
        size = bytes.size() - cut.mid(4).toInt();
    else
        size = cut.toInt();
    bytes.truncate(size);
    QVERIFY(!writeFile(bytes).isEmpty());

    QCOMPARE(bool(PRGUtils::readTable(m_folder, kFile, QStringLiteral("BETRIEBSWTAB"))), tableRead);
    QCOMPARE(PRGUtils::listTableNames(m_folder, kFile).size(), tables);
    QCOMPARE(PRGUtils::listJobNames(m_folder, kFile).size(), jobs);
    QCOMPARE(PRGUtils::readJobInfos(m_folder, kFile).size(), jobs);
    const QString info = PRGUtils::readPrgDescription(m_folder, kFile);
    QCOMPARE(!info.isEmpty(), infoRead);
    if (infoRead) {
        QVERIFY(info.startsWith(QStringLiteral("ECU:Motor DME:test unit\n")));
        // Losing the last five bytes harms only the end of the info text; the ECU line at its
        // start must come back whole.
        QCOMPARE(PRGUtils::readEcuDescription(m_folder, kFile),
                 QStringLiteral("ECU:Motor DME:test unit\n"));
    }
}

void TestPrgUtils::garbledCountsAreRejected_data()
{
    using Patch = std::function<void(QByteArray&)>;
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<bool>("tableRead");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<bool>("infoRead");
    const QStringList allTables{ "BETRIEBSWTAB", "SG_FUNKTIONEN" };
    const QStringList allJobs{ "STATUS_LESEN", "  IDENT  " };

    // Counts straight from a garbled file used to drive reads billions of times past its end.
    QTest::newRow("huge row count")
        << Patch([](QByteArray& f) { putScrambled(f, firstTableField(f, 76), 0x7fffffff); })
        << false << allTables << allJobs << true;
    // Together with the heading there are three rows, and 3 * 0x40000000 is 0xC0000000, which is
    // negative in a signed 32-bit integer. A size check done in that width would let the table
    // pass.
    QTest::newRow("huge column count")
        << Patch([](QByteArray& f) { putScrambled(f, firstTableField(f, 72), 0x40000000); })
        << false << allTables << allJobs << true;
    // A row count with no columns passed the cell check and made a line per row: gigabytes.
    QTest::newRow("huge row count without columns") << Patch([](QByteArray& f) {
        putScrambled(f, firstTableField(f, 72), 0);
        putScrambled(f, firstTableField(f, 76), 0x7fffffff);
    }) << false << allTables << allJobs << true;
    QTest::newRow("rows without columns") << Patch([](QByteArray& f) {
        putScrambled(f, firstTableField(f, 72), 0);
        putScrambled(f, firstTableField(f, 76), 3);
    }) << false << allTables << allJobs << true;
    QTest::newRow("negative row count")
        << Patch([](QByteArray& f) { putScrambled(f, firstTableField(f, 76), -5); }) << false
        << allTables << allJobs << true;
    QTest::newRow("cells beyond the file")
        << Patch([](QByteArray& f) { putScrambled(f, firstTableField(f, 64), f.size() + 10); })
        << false << allTables << allJobs << true;
    // The cells start inside the file, so checking the start alone isn't enough: three bytes
    // remain for the three heading cells. The row count of 0 leaves the heading as the only thing
    // to read.
    QTest::newRow("cells running into the end") << Patch([](QByteArray& f) {
        putScrambled(f, firstTableField(f, 64), f.size() - 3);
        putScrambled(f, firstTableField(f, 72), 3);
        putScrambled(f, firstTableField(f, 76), 0);
    }) << false << allTables << allJobs << true;
    QTest::newRow("negative table count")
        << Patch([](QByteArray& f) { putScrambled(f, pointerAt(f, 132), -1); }) << false
        << QStringList() << allJobs << true;
    // The entries that exist are still listed, and bytes after them may be taken for more entries.
    // That is why the test compares only the leading names and limits the total separately.
    QTest::newRow("huge job count")
        << Patch([](QByteArray& f) { putPlain(f, pointerAt(f, 136), 0x7fffffff); }) << true
        << allTables << allJobs << true;
    // This pointer is 16 below the 32-bit limit, so adding the offset of an entry field in that
    // width would wrap to a negative position.
    QTest::newRow("table directory beyond the file")
        << Patch([](QByteArray& f) { putPlain(f, 132, 0x7ffffff0); }) << false << QStringList()
        << allJobs << true;
    QTest::newRow("negative info length")
        << Patch([](QByteArray& f) { putPlain(f, pointerAt(f, 144), -100); }) << true << allTables
        << allJobs << false;
    // A length that is too large is cut to the bytes present and the text is still returned,
    // unlike a negative length, which gives no text.
    QTest::newRow("huge info length")
        << Patch([](QByteArray& f) { putPlain(f, pointerAt(f, 144), 0x7fffffff); }) << true
        << allTables << allJobs << true;
    QTest::newRow("info pointer negative") << Patch([](QByteArray& f) { putPlain(f, 144, -7); })
                                           << true << allTables << allJobs << false;
}

void TestPrgUtils::garbledCountsAreRejected()
{
    using Patch = std::function<void(QByteArray&)>;
    QFETCH(Patch, patch);
    QFETCH(bool, tableRead);
    QFETCH(QStringList, tables);
    QFETCH(QStringList, jobs);
    QFETCH(bool, infoRead);

    PrgFileWriter writer = standardFile();
    QByteArray bytes = writer.toBytes();
    patch(bytes);
    QVERIFY(!writeFile(bytes).isEmpty());

    QCOMPARE(bool(PRGUtils::readTable(m_folder, kFile, QStringLiteral("BETRIEBSWTAB"))), tableRead);
    QCOMPARE(PRGUtils::listTableNames(m_folder, kFile), tables);
    QCOMPARE(PRGUtils::listJobNames(m_folder, kFile).mid(0, jobs.size()), jobs);
    // A job entry takes 68 bytes, so no file can hold more than its size divided by 68, whatever
    // its count claims.
    QVERIFY(PRGUtils::listJobNames(m_folder, kFile).size() <= bytes.size() / 68);
    QCOMPARE(!PRGUtils::readPrgDescription(m_folder, kFile).isEmpty(), infoRead);
    QCOMPARE(!PRGUtils::readEcuDescription(m_folder, kFile).isEmpty(), infoRead);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPrgUtils)
#include "tst_prgutils.moc"
