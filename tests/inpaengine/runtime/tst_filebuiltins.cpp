/*
 * Runs short scripts and checks what the file, string-array and structure built-ins leave in
 * globals, on disk, in the log and in the script's runtime state. A script is text with | between
 * its parts: frame starts a call, the arguments are pushed, and call sys names the built-in.
 * Results come back through pushref global N, which a test reads with script.global(N) as type and
 * value, such as bool true. Whatever a test sets up, such as the base folder, an alias or a preset
 * global, has to be in place before script.run().
 */
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::LogCollector;

namespace {

// Doubles each backslash for use inside quoted script text: docs\data.txt goes in as
// docs\\data.txt and reaches fileopen with one backslash again. The parameter is a copy, so the
// caller's string stays as it was.
QString escaped(QString text)
{
    return text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
}

// Creates the parent folder first and reports a failed open or a short write as false, so callers
// wrap it in QVERIFY. Without the Text flag the bytes land unchanged, which the line-end rows
// need.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// fileopen(name, mode), then statements, with globals string bool string bool string bool.
QString openScript(const QString& name, const QString& mode, const QString& then)
{
    // The three-argument arg() fills the places in one pass, so a percent sign in the path or in
    // the statements is not taken for another place. Only the name is escaped here; a path inside
    // the statements must come already escaped.
    return QStringLiteral(".global string bool string bool string bool|.function 0|frame|"
                          "load const \"%1\"|load const \"%2\"|call sys fileopen|%3")
        .arg(escaped(name), mode, then);
}

// The text goes to global first and the end-of-file flag to the next one: readInto(2) fills
// globals 2 and 3. The trailing | lets several reads be joined.
QString readInto(int first)
{
    return QStringLiteral("frame|pushref global %1|pushref global %2|call sys fileread|")
        .arg(first)
        .arg(first + 1);
}

const char* const kWrite = "frame|load const \"new\"|call sys filewrite|frame|call sys fileclose";

} // namespace

class TestFileBuiltins : public QObject
{
    Q_OBJECT
private slots:
    void fileOpenFindsItsFile_data();
    void fileOpenFindsItsFile();
    void fileOpenGoesThroughTheHostsPathAliases();
    void openModes_data();
    void openModes();
    void readsLineByLineThenReportsTheEnd_data();
    void readsLineByLineThenReportsTheEnd();
    void newFileWithoutBaseFolderLandsInTheWorkingFolder();
    void openingAgainClosesTheOpenFile();
    void stringArraysKeepTheirHandles();
    void stringArraysGrowAndEmpty();
    void stringArrayCountsAreBounded();
    void structuresWriteByDefaultAndReadInReadMode();
    void structureFieldsMustLieInsideTheBuffer();
    void structureStringsAndTheirLines();
    void structureSizesAreBounded();
};

// Each file below the base folder holds its own relative path, so the read column says which
// candidate won; an empty one means that none was found.
void TestFileBuiltins::fileOpenFindsItsFile_data()
{
    QTest::addColumn<QString>("baseFiles");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("read");
    // Both candidates exist here, so the row shows that the full relative path wins over the bare
    // file name.
    QTest::newRow("below the base folder") << "docs/data.txt,data.txt"
                                           << "docs\\data.txt"
                                           << "docs/data.txt";
    QTest::newRow("last component in the base folder") << "data.txt"
                                                       << "docs\\data.txt"
                                                       << "data.txt";
    QTest::newRow("letter case ignored") << "docs/data.txt"
                                         << "DOCS\\Data.TXT"
                                         << "docs/data.txt";
    QTest::newRow("working folder first") << "work.txt"
                                          << "work.txt"
                                          << "work.txt in work";
    QTest::newRow("nowhere") << "other.txt"
                             << "docs\\data.txt"
                             << "";
}

void TestFileBuiltins::fileOpenFindsItsFile()
{
    QFETCH(QString, baseFiles);
    QFETCH(QString, name);
    QFETCH(QString, read);
    testsupport::TempWorkDir work;
    work.writeFile(QStringLiteral("work.txt"), "work.txt in work\n");
    QTemporaryDir base;
    for (const QString& file : baseFiles.split(QLatin1Char(',')))
        QVERIFY(writeFile(base.filePath(file), file.toUtf8() + "\n"));

    InpaScript script(openScript(name, QStringLiteral("r"), readInto(0)));
    script.vm->baseDirectory = base.path();
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.global(0), QStringLiteral("string \"%1\"").arg(read));
    // Reading a file's only line does not yet report the end; the flag is true here only when no
    // file was found to read.
    QCOMPARE(script.global(1), read.isEmpty() ? "bool true" : "bool false");
    QCOMPARE(log.contains(QStringLiteral("FILEOPEN FAILED: ")), read.isEmpty());
}

void TestFileBuiltins::fileOpenGoesThroughTheHostsPathAliases()
{
    QTemporaryDir data;
    QVERIFY(writeFile(data.filePath("x.txt"), "aliased\n"));
    // The alias covers the folder part C:\DATA; the rest, X.TXT, must still find x.txt despite the
    // different case.
    InpaScript script(
        openScript(QStringLiteral("C:\\DATA\\X.TXT"), QStringLiteral("r"), readInto(0)));
    script.vm->hostImports->addPathAlias("C:\\DATA", data.path().toStdString());
    script.run();
    QCOMPARE(script.global(0), QStringLiteral("string \"aliased\""));
}

void TestFileBuiltins::openModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("content");
    // The file starts as old. The modes with a w truncate it, also in upper case and as rw; a+
    // appends; r, x and an empty mode leave it as it was.
    QTest::newRow("W") << "W" << QByteArray("new\n");
    QTest::newRow("wt") << "wt" << QByteArray("new\n");
    QTest::newRow("rw") << "rw" << QByteArray("new\n");
    QTest::newRow("a+") << "a+" << QByteArray("old\nnew\n");
    QTest::newRow("r") << "r" << QByteArray("old\n");
    QTest::newRow("x") << "x" << QByteArray("old\n");
    QTest::newRow("empty") << "" << QByteArray("old\n");
}

void TestFileBuiltins::openModes()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    QVERIFY(writeFile(path, "old\n"));
    // A file open for reading takes the write without a word, not even from Qt.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    InpaScript script(openScript(path, mode, QLatin1String(kWrite)));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(readFile(path), content);
    QVERIFY(log.hasMessage(QStringLiteral("FILEOPEN: %1 mode: %2").arg(path, mode.toLower())));
    QVERIFY(log.hasMessage(QStringLiteral("FILECLOSE: %1").arg(path)));
}

void TestFileBuiltins::readsLineByLineThenReportsTheEnd_data()
{
    QTest::addColumn<QByteArray>("content");
    // The carriage return is stripped along with the line feed, and a last line without a line end
    // still counts as a line, so both rows expect the same results.
    QTest::newRow("closing line end") << QByteArray("one\r\ntwo\n");
    QTest::newRow("no closing line end") << QByteArray("one\ntwo");
}

void TestFileBuiltins::readsLineByLineThenReportsTheEnd()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    QVERIFY(writeFile(path, content));
    InpaScript script(
        openScript(path, QStringLiteral("r"), readInto(0) + readInto(2) + readInto(4)));
    // The preset text shows that a read at the end clears its variable; without it, a global that
    // was never written would pass too.
    script.setGlobal(4, StackEntry(ValueType::String, std::string("stale")));
    script.run();
    // The three reads give one with false, two with false, then an empty text with true. The end
    // is reported by the read that finds nothing and not by the one that takes the last line, so a
    // script must test the flag before it uses the text.
    QCOMPARE(script.global(0), QStringLiteral("string \"one\""));
    QCOMPARE(script.global(1), QStringLiteral("bool false"));
    QCOMPARE(script.global(2), QStringLiteral("string \"two\""));
    QCOMPARE(script.global(3), QStringLiteral("bool false"));
    QCOMPARE(script.global(4), QStringLiteral("string \"\""));
    QCOMPARE(script.global(5), QStringLiteral("bool true"));
}

void TestFileBuiltins::newFileWithoutBaseFolderLandsInTheWorkingFolder()
{
    testsupport::TempWorkDir work;
    // No baseDirectory is set, so the name resolves against the working folder, with the backslash
    // taken as a folder separator. The folder sub is made before run(), since the file is opened
    // only there.
    InpaScript script(
        openScript(QStringLiteral("sub\\out.txt"), QStringLiteral("w"), QLatin1String(kWrite)));
    QDir(work.path()).mkdir(QStringLiteral("sub"));
    script.run();
    QCOMPARE(readFile(work.filePath("sub/out.txt")), QByteArray("new\n"));

    // Read from a file that is nowhere: empty and at its end.
    InpaScript missing(openScript(QStringLiteral("none.txt"), QStringLiteral("r"), readInto(0)));
    missing.run();
    QCOMPARE(missing.global(0), QStringLiteral("string \"\""));
    QCOMPARE(missing.global(1), QStringLiteral("bool true"));
    QVERIFY(!missing.vm->scriptFile);
}

void TestFileBuiltins::openingAgainClosesTheOpenFile()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.txt");
    const QString second = dir.filePath("second.txt");
    QVERIFY(writeFile(second, "second\n"));
    InpaScript script(openScript(first, QStringLiteral("w"),
                                 QStringLiteral("frame|load const \"kept\"|call sys filewrite|"
                                                "frame|load const \"%1\"|load const \"r\"|"
                                                "call sys fileopen|%2")
                                     .arg(escaped(second), readInto(0))));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    // The script has no fileclose for the first file, yet the line written to it must survive the
    // switch to the second.
    QCOMPARE(readFile(first), QByteArray("kept\n"));
    QCOMPARE(script.global(0), QStringLiteral("string \"second\""));
    // Released without the close line.
    QVERIFY(!log.contains(QStringLiteral("FILECLOSE")));
    QCOMPARE(script.vm->scriptFile->mode, QStringLiteral("r"));
}

void TestFileBuiltins::stringArraysKeepTheirHandles()
{
    // Each arg() fills the lowest-numbered place left, so create.arg(2).arg(3) puts the success
    // flag in global 2 and the handle in global 3.
    const QString create = QStringLiteral("frame|pushref global %1|pushref global %2|"
                                          "call sys StrArrayCreate|");
    InpaScript script(QStringLiteral(".global bool int bool int bool int|.function 0|")
                      + create.arg(0).arg(1) + create.arg(2).arg(3)
                      + "frame|pushimm int 1|call sys StrArrayDestroy|" + create.arg(4).arg(5));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QCOMPARE(script.global(0), QStringLiteral("bool true"));
    QCOMPARE(script.global(1), QStringLiteral("int 1"));
    QCOMPARE(script.global(3), QStringLiteral("int 2"));
    // Handle 1 was destroyed, yet the third array gets 3. Reusing the number would let a script
    // that still holds the old 1 reach the new array. Two of the three arrays remain.
    QCOMPARE(script.global(5), QStringLiteral("int 3"));
    QCOMPARE(script.vm->stringArrays.size(), 2u);
    QVERIFY(log.hasMessage(QStringLiteral("  StrArrayCreate handle=3")));
}

void TestFileBuiltins::stringArraysGrowAndEmpty()
{
    const QString count = QStringLiteral("frame|pushimm int %1|pushref global %2|"
                                         "call sys StrArrayGetElementCount|");
    const QString write = QStringLiteral("frame|pushimm int 1|pushimm int %1|load const \"%2\"|"
                                         "call sys StrArrayWrite|");
    const QString read = QStringLiteral("frame|pushimm int 1|pushimm int %1|pushref global %2|"
                                        "call sys StrArrayRead|");
    // Writing index 5 grows the empty array to 6 entries, with empty strings before it, and the
    // write at -1 is ignored without an error. StrArrayDelete empties the array but keeps handle 1
    // valid, so the write at 0 afterwards brings the count to 1. Reading index 9 gives an empty
    // string, and counting the unknown handle 42 gives 0.
    InpaScript script(QStringLiteral(".global bool int int string string int int string int|"
                                     ".function 0|frame|pushref global 0|pushref global 1|"
                                     "call sys StrArrayCreate|")
                      + write.arg(5).arg("five") + write.arg(-1).arg("neg") + count.arg(1).arg(2)
                      + read.arg(0).arg(3) + read.arg(5).arg(4)
                      + "frame|pushimm int 1|call sys StrArrayDelete|" + count.arg(1).arg(5)
                      + write.arg(0).arg("again") + count.arg(1).arg(6) + read.arg(9).arg(7)
                      + count.arg(42).arg(8));
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.global(2), QStringLiteral("int 6"));
    QCOMPARE(script.global(3), QStringLiteral("string \"\""));
    QCOMPARE(script.global(4), QStringLiteral("string \"five\""));
    QCOMPARE(script.global(5), QStringLiteral("int 0"));
    QCOMPARE(script.global(6), QStringLiteral("int 1"));
    QCOMPARE(script.global(7), QStringLiteral("string \"\""));
    QCOMPARE(script.global(8), QStringLiteral("int 0"));
}

void TestFileBuiltins::stringArrayCountsAreBounded()
{
    // An index from the script could otherwise ask for any amount of memory.
    InpaScript script(QStringLiteral(".global bool int int|.const long %1|.function 0|frame|"
                                     "pushref global 0|pushref global 1|call sys StrArrayCreate|"
                                     "frame|pushimm int 1|load const 0|load const \"x\"|"
                                     "call sys StrArrayWrite|pushimm int 1|pushr global 2")
                          .arg(VM::kMaxStringArrayEntries));
    // Indexes start at 0, so an index equal to kMaxStringArrayEntries would need one entry more
    // than the limit.
    script.run();
    QCOMPARE(script.errors,
             QStringList{ QStringLiteral("VM Error: String array index too large: %1")
                              .arg(VM::kMaxStringArrayEntries) });
    // The error ends the script, so the statements after the write do not run and global 2 keeps
    // its 0. The array is still empty, as the check comes before any growth.
    QCOMPARE(script.global(2), QStringLiteral("int 0"));
    QVERIFY(script.vm->stringArrays.at(1).empty());

    InpaScript many(".global bool int|.function 0|frame|pushref global 0|pushref global 1|"
                    "call sys StrArrayCreate");
    // Fills the table to its limit under the keys -1, -2 and so on, which cannot collide with
    // handles counted up from 1 and leaves nextStringArrayHandle alone. Indexing with a new key
    // inserts an empty array.
    for (std::size_t i = 0; i < VM::kMaxStringArrays; ++i)
        many.vm->stringArrays[-int(i) - 1];
    many.run();
    // With the table full the script gets false and handle 0, and the refused call uses up no
    // handle number.
    QCOMPARE(many.global(0), QStringLiteral("bool false"));
    QCOMPARE(many.global(1), QStringLiteral("int 0"));
    QCOMPARE(many.vm->nextStringArrayHandle, 1);
}

void TestFileBuiltins::structuresWriteByDefaultAndReadInReadMode()
{
    // A 4-byte structure: FF FF written as byte 0 and 1 in the default (write) mode, then read.
    InpaScript script(".global long int int long int|.function 0|"
                      "frame|pushref global 0|pushimm int 4|call sys CreateStructure|"
                      "frame|load global 0|pushimm int 0|pushimm int 511|call sys StructureByte|"
                      "frame|load global 0|pushimm int 1|pushimm int 255|call sys StructureByte|"
                      "frame|pushimm int 1|call sys SetStructureMode|"
                      "frame|load global 0|pushimm int 0|pushref global 1|call sys StructureInt|"
                      "frame|load global 0|pushimm int 1|pushref global 2|call sys StructureByte|"
                      "frame|load global 0|pushimm int 0|pushref global 3|call sys StructureLong|"
                      "frame|pushimm int 9|pushimm int 0|pushref global 4|call sys StructureByte");
    // Handle 9 does not exist; the preset 77 shows that reading from it still overwrites the
    // target, with byte 0.
    script.setGlobal(4, StackEntry(ValueType::Int, std::int32_t(77)));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    // 511 is 0x1FF, of which a byte write keeps 0xFF. The buffer is then FF FF 00 00: two bytes
    // read as a signed 16-bit int give -1, one unsigned byte gives 255, and four bytes, lowest
    // first, give 65535. The last value also needs a new structure to start zeroed. A target takes
    // the type of the read, so an int global becomes a byte.
    QCOMPARE(script.global(0), QStringLiteral("long 1"));
    QCOMPARE(script.global(1), QStringLiteral("int -1"));
    QCOMPARE(script.global(2), QStringLiteral("byte 255"));
    QCOMPARE(script.global(3), QStringLiteral("long 65535"));
    QCOMPARE(script.global(4), QStringLiteral("byte 0")); // no such structure
    for (const char* line :
         { "  CreateStructure length=4 handle=1", "  StructureByte WRITE handle=1 offset=0 val=511",
           "  SetStructureMode mode=1", "  StructureInt READ handle=1 offset=0 val=-1",
           "  StructureByte READ handle=1 offset=1 val=255",
           "  StructureLong READ handle=1 offset=0 val=65535" })
        QVERIFY2(log.hasMessage(QLatin1String(line)), line);
}

void TestFileBuiltins::structureFieldsMustLieInsideTheBuffer()
{
    // Of the writes only the long at offset 0 fits the 4 bytes: an int at 3 would need bytes 3 and
    // 4, and -1 lies before the buffer. Of the reads, a long at 1 would need bytes 1 to 4, and a
    // byte at 4 is one past the end. A refused access raises no error: the write is dropped, the
    // read gives 0.
    InpaScript script(".global long long int long int|.function 0|"
                      "frame|pushref global 0|pushimm int 4|call sys CreateStructure|"
                      "frame|load global 0|pushimm int 0|pushimm long -1|call sys StructureLong|"
                      "frame|load global 0|pushimm int 3|pushimm int 0x1234|call sys StructureInt|"
                      "frame|load global 0|pushimm int -1|pushimm int 0|call sys StructureByte|"
                      "frame|pushimm int 1|call sys SetStructureMode|"
                      "frame|load global 0|pushimm int 1|pushref global 1|call sys StructureLong|"
                      "frame|load global 0|pushimm int 3|pushref global 2|call sys StructureInt|"
                      "frame|load global 0|pushimm int 0|pushref global 3|call sys StructureLong|"
                      "frame|load global 0|pushimm int 4|pushref global 4|call sys StructureByte");
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.global(1), QStringLiteral("long 0"));
    QCOMPARE(script.global(2), QStringLiteral("int 0"));
    QCOMPARE(script.global(3), QStringLiteral("long -1")); // the refused writes changed nothing
    QCOMPARE(script.global(4), QStringLiteral("byte 0"));
}

void TestFileBuiltins::structureStringsAndTheirLines()
{
    // SetStructureMode takes no handle, so the script switches it at every change between writing
    // and reading. ABC fills all 3 bytes, and reading it stops at the end of the buffer. Writing x
    // at offset 1 puts x and a zero into bytes 1 and 2, so the text from 0 reads Ax, while a read
    // from offset 2 starts on the zero and is empty.
    InpaScript script(
        ".global long string string string|.function 0|"
        "frame|pushref global 0|pushimm int 3|call sys CreateStructure|"
        "frame|load global 0|pushimm int 0|pushimm int 0|load const \"ABC\"|"
        "call sys StructureString|"
        "frame|pushimm int 1|call sys SetStructureMode|"
        "frame|load global 0|pushimm int 0|pushimm int 0|pushref global 1|call sys StructureString|"
        "frame|pushimm int 0|call sys SetStructureMode|"
        "frame|load global 0|pushimm int 1|pushimm int 0|load const \"x\"|call sys StructureString|"
        "frame|pushimm int 1|call sys SetStructureMode|"
        "frame|load global 0|pushimm int 0|pushimm int 0|pushref global 2|call sys StructureString|"
        "frame|load global 0|pushimm int 2|pushimm int 1|pushref global 3|call sys "
        "StructureString");
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY(script.errors.isEmpty());
    // Filling the buffer leaves no zero; a shorter text ends in one.
    QCOMPARE(script.global(1), QStringLiteral("string \"ABC\""));
    QCOMPARE(script.vm->structureBytes(1), (std::vector<std::uint8_t>{ 'A', 'x', 0 }));
    QCOMPARE(script.global(2), QStringLiteral("string \"Ax\""));
    QCOMPARE(script.global(3), QStringLiteral("string \"\""));
    QVERIFY(log.hasMessage(QStringLiteral("  StructureString WRITE handle=1 offset=0")));
    QVERIFY(log.hasMessage(QStringLiteral("  StructureString READ handle=1 offset=0 val='ABC'")));
}

void TestFileBuiltins::structureSizesAreBounded()
{
    InpaScript script(
        QStringLiteral(".global long long|.const long %1|.function 0|frame|"
                       "pushref global 0|load const 0|call sys CreateStructure|"
                       "frame|pushref global 1|pushimm int 8|call sys CreateStructure")
            .arg(VM::kMaxStructureLength + 1));
    script.run();
    QCOMPARE(
        script.errors,
        QStringList{
            QStringLiteral("VM Error: Structure too large: %1").arg(VM::kMaxStructureLength + 1) });
    QVERIFY(script.vm->structures.empty());
    // A refused structure still uses up its handle number, unlike a refused string array. The
    // 8-byte one was not tried, as the error had ended the script.
    QCOMPARE(script.vm->nextStructureHandle, 2);

    // All structures together are bounded too.
    VM& vm = *script.vm;
    // The loop lands exactly on the budget only while kMaxStructureBytes is a multiple of
    // kMaxStructureLength. If either constant changes so that a remainder is left, the one-byte
    // request below would fit.
    const int whole = int(VM::kMaxStructureBytes / std::size_t(VM::kMaxStructureLength));
    for (int i = 0; i < whole; ++i)
        vm.createStructure(VM::kMaxStructureLength);
    // The refusal used to name the length asked for, as if that one structure were too large.
    try {
        // One byte is far below the limit for a single structure, so only the total can refuse it.
        vm.createStructure(1);
        QFAIL("a structure past the budget was made");
    } catch (const std::length_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Structures use more than 64 MiB"));
    }
    // The refused byte must not be counted, or the total would drift above what is really held.
    QCOMPARE(vm.structureBytesInUse, VM::kMaxStructureBytes);
}

QTEST_GUILESS_MAIN(TestFileBuiltins)
#include "tst_filebuiltins.moc"
