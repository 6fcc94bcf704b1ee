/*
 * Checks the text extracted from EDIABAS object files, both through the xtract script call and by
 * calling the extraction function directly. Helpers build small object files in memory, with
 * control over the text offset, the stored length and the encoded text, and the tests write them
 * to a temporary folder. The data rows state the expected code and text: 0 for success, 1 when a
 * line no longer fits the maximum, and codes above 100 with a fatal message in place of the text.
 */
#include "inpaengine/src/runtime/calle_name.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/sgbd_info_text.h"
#include "inpaengine/src/runtime/vm.h"
#include "prgwriter/prgfilewriter.h"
#include "support/inpascript.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::writeBytes;

namespace {

// Header lines, then two jobs: the first job line ends the header part of the text.
QByteArray describedEcu()
{
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU: Test unit"));
    writer.appendInfoLine(QStringLiteral("ORIGIN: Tester"));
    // Looks like a job line except for its lower case, so the header part has to run on past it up
    // to JOBNAME:STATUS.
    writer.appendInfoLine(QStringLiteral("jobname: not a job line"));
    writer.addJob(
        PrgJobInfo{ QStringLiteral("STATUS"), { QStringLiteral("Reads the status") }, {}, {} });
    // With no comment lines, this job adds a JOBNAME line and nothing else to the full text.
    writer.addJob(PrgJobInfo{ QStringLiteral("IDENT"), {}, {}, {} });
    return writer.toBytes();
}

constexpr char kHeaderText[] = "ECU: Test unit\r\nORIGIN: Tester\r\njobname: not a job line\r\n";
constexpr char kAllText[] = "ECU: Test unit\r\nORIGIN: Tester\r\njobname: not a job line\r\n"
                            "JOBNAME:STATUS\r\nJOBCOMMENT:Reads the status\r\nJOBNAME:IDENT\r\n";

// An object file whose text area at offset 160 holds text as stored, with a stored length of
// its own when one is given.
QByteArray objectFileWith(const QByteArray& text, std::optional<quint32> storedLength = {})
{
    QByteArray file(160, '\0');
    file.replace(0, 15, "@EDIABAS OBJECT");
    // Byte 144 holds the offset of the text area, here the first byte after the 160-byte header.
    // The length field stands there, so the text itself begins at 164.
    qToLittleEndian<quint32>(160, file.data() + 144);
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(storedLength.value_or(quint32(text.size())), length.data());
    file += length;
    // The text is stored XORed with 0xF7, while the length before it is plain little-endian: 'A'
    // (0x41) becomes 0xB6.
    for (const char c : text)
        file += char(c ^ 0xF7);
    return file;
}

QByteArray withTextOffset(QByteArray file, quint32 offset)
{
    // The array is taken by value, so the caller's file stays intact and can serve further rows.
    qToLittleEndian<quint32>(offset, file.data() + 144);
    return file;
}

QString fatal(const QString& message)
{
    return QStringLiteral("Fatal error - ") + message + QStringLiteral("\r\n");
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, so the two names
// must change together. The alias test has no such partner and runs once.
class TestSgbdInfoText : public QObject
{
    Q_OBJECT
private slots:
    void extracts_data();
    void extracts();
    void namesAndMissingFiles_data();
    void namesAndMissingFiles();
    void pathGoesThroughTheHostsAliases();
};

void TestSgbdInfoText::extracts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("code");
    // Qt Test turns a plain char literal streamed into a row into a QString, which is why the text
    // constants fit this column. The file column needs a real QByteArray.
    QTest::addColumn<QString>("text");

    const QByteArray ecu = describedEcu();
    const QString objectError = fatal(QStringLiteral("BEST object file error"));
    QTest::newRow("header lines") << ecu << 1 << 1000 << 0 << kHeaderText;
    QTest::newRow("any mode but 0 and 2 stops at the first job")
        << ecu << 7 << 1000 << 0 << kHeaderText;
    QTest::newRow("all lines") << ecu << 0 << 1000 << 0 << kAllText;
    QTest::newRow("check only") << ecu << 2 << 1000 << 0 << "";

    // A line counts with its CR LF, and the total must stay below the maximum: 8 + 2 = 10 is not
    // below 10, so the text stays empty.
    QTest::newRow("first line does not fit")
        << objectFileWith("12345678\nx\n") << 0 << 10 << 1 << "";
    QTest::newRow("maximum 0") << ecu << 0 << 0 << 1 << "";
    QTest::newRow("negative maximum") << ecu << 0 << -5 << 1 << "";
    // The first two lines take 5 bytes each, and 10 is below 11. The third would bring the total
    // to 15, so the text ends after the second whole line.
    QTest::newRow("filled to one below the maximum")
        << objectFileWith("abc\ndef\nghi\n") << 0 << 11 << 1 << "abc\r\ndef\r\n";
    QTest::newRow("one byte short") << objectFileWith("abc\ndef\n") << 0 << 10 << 1 << "abc\r\n";

    QTest::newRow("last line without LF")
        << objectFileWith("A\nlast") << 0 << 100 << 0 << "A\r\nlast\r\n";
    QTest::newRow("CR ignored, empty lines dropped")
        << objectFileWith("A\r\n\r\n\nB\n") << 0 << 100 << 0 << "A\r\nB\r\n";
    // The explicit size of 8 keeps the bytes behind the zero; taken from the literal alone, the
    // array would end at B. The line cut short there still gets its CR LF.
    QTest::newRow("zero byte ends the text")
        << objectFileWith(QByteArray("A\nB\0C\nD\n", 8)) << 0 << 100 << 0 << "A\r\nB\r\n";
    // A stored length larger than the file is cut to what the file holds. In the next row a length
    // of 3 covers A, LF and B, so C is left out.
    QTest::newRow("stored length beyond the file")
        << objectFileWith("A\nB", 0x7fffffff) << 0 << 100 << 0 << "A\r\nB\r\n";
    QTest::newRow("stored length shorter than the text")
        << objectFileWith("A\nBC\n", 3) << 0 << 100 << 0 << "A\r\nB\r\n";

    QTest::newRow("159 bytes") << objectFileWith({}).left(159) << 0 << 100 << 204 << objectError;
    // The signature differs in one letter, and the padding brings the file to 215 bytes, so it is
    // not refused for being shorter than the header.
    QTest::newRow("not an object file")
        << QByteArray("@EDIABAS OBJEKT").append(200, '\0') << 0 << 100 << 204 << objectError;
    QTest::newRow("text offset 100") << withTextOffset(ecu, 100) << 0 << 100 << 204 << objectError;
    // Three bytes remain from this offset, one too few for the 4-byte length field.
    QTest::newRow("length field past the end")
        << withTextOffset(ecu, quint32(ecu.size() - 3)) << 0 << 100 << 204 << objectError;
    QTest::newRow("mode 2 still checks the file")
        << withTextOffset(ecu, 100) << 2 << 100 << 204 << objectError;
}

void TestSgbdInfoText::extracts()
{
    QFETCH(QByteArray, file);
    QFETCH(int, mode);
    QFETCH(int, maxLength);
    QFETCH(int, code);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.prg"));
    QVERIFY(writeBytes(path, file));

    // Through the script call, as scripts reach it.
    InpaScript script(QStringLiteral(".global string long|.function 0|frame|load const \"%1\"|"
                                     "pushimm int %2|pushref global 0|pushimm int %3|"
                                     "pushref global 1|calle \"XTRACT32.DLL::xtract:c.isSi%i\"")
                          .arg(path)
                          .arg(mode)
                          .arg(maxLength));
    // Global 0 receives the text and global 1 the code. The %i in the call name survives arg(),
    // which replaces numbered markers.
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    QCOMPARE(QString::fromStdString(script.vm->rootContext->globals->at(0).toString()), text);
    QCOMPARE(script.global(1), QStringLiteral("long %1").arg(code));
    // The size includes each CR LF. Messages with codes from 100 up are exempt from the limit, and
    // a maximum of 0 or less leaves no size to compare with.
    if (maxLength > 0)
        QVERIFY(text.size() < maxLength || code >= 100);
}

void TestSgbdInfoText::namesAndMissingFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // $LOWER for the folder lower-cased
    QTest::addColumn<bool>("inFolder");

    const QString badName = fatal(QStringLiteral("basenamepattern.PRG | basenamepattern.GRP"));
    // A.PRG holds the text; a.prg beside it is no object file, so a lower-cased read shows.
    QTest::newRow("upper-case name read as written") << "A.PRG" << 1 << 0 << kHeaderText << true;
    QTest::newRow("group file") << "unit.GRP" << 1 << 0 << kHeaderText << true;
    // This file exists and has valid contents, so the extension alone leads to 102.
    QTest::newRow("wrong extension") << "x.txt" << 1 << 102 << badName << true;
    QTest::newRow("extension alone") << ".prg" << 1 << 102 << badName << false;
    QTest::newRow("missing file") << "Missing.PRG" << 1 << 103
                                  << fatal(QStringLiteral(
                                         "unable to open infile : $LOWER/missing.prg"))
                                  << true;
    // Mode 2 returns no text on success, yet a file that cannot be opened is still reported in
    // full.
    QTest::newRow("missing file, mode 2")
        << "Missing.PRG" << 2 << 103
        << fatal(QStringLiteral("unable to open infile : $LOWER/missing.prg")) << true;
}

void TestSgbdInfoText::namesAndMissingFiles()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, inFolder);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("A.PRG")), describedEcu()));
    // Needs a file system that tells upper from lower case; otherwise this write would replace
    // A.PRG.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.prg")), "not an object file"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("unit.GRP")), describedEcu()));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), describedEcu()));

    const std::unique_ptr<INpaHostImports> host = makeDefaultHostImports();
    const std::string path = (inFolder ? dir.path() + QLatin1Char('/') + name : name).toStdString();
    const SgbdInfoText info = extractSgbdText(*host, path, mode, 1000);
    // The temporary folder has a new name on each run, so its lower-cased form can be filled in
    // only here.
    text.replace(QLatin1String("$LOWER"),
                 QString::fromStdString(asciiLower(dir.path().toStdString())));
    QCOMPARE(info.code, code);
    QCOMPARE(QString::fromStdString(info.text), text);
}

void TestSgbdInfoText::pathGoesThroughTheHostsAliases()
{
    QTemporaryDir dir;
    const QString ecuFolder = dir.filePath(QStringLiteral("ecu"));
    QVERIFY(QDir().mkpath(ecuFolder));
    QVERIFY(writeBytes(ecuFolder + QStringLiteral("/unit.prg"), describedEcu()));
    InpaScript script(
        ".global string long|.function 0|frame|load const \"\\\\EDIABAS\\\\ECU\\\\UNIT.PRG\"|"
        "pushimm int 0|pushref global 0|pushimm int 1000|pushref global 1|"
        "calle \"xtract::xtract:c.isSi%i\"");
    // Must come before run(). Both the script text and this literal stand for \EDIABAS\ECU; the
    // script has twice the backslashes because its own string is unescaped once more. The file on
    // disk is unit.prg, so the call must also cope with UNIT.PRG in upper case.
    script.vm->hostImports->addPathAlias("\\EDIABAS\\ECU", ecuFolder.toStdString());
    script.run();
    QCOMPARE(script.global(1), QStringLiteral("long 0"));
    QCOMPARE(QString::fromStdString(script.vm->rootContext->globals->at(0).toString()),
             QString::fromLatin1(kAllText));
}

QTEST_GUILESS_MAIN(TestSgbdInfoText)
#include "tst_sgbdinfotext.moc"
