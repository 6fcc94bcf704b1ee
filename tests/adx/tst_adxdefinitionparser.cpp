/*
 * Checks how ADX XML becomes an AdxDefinition, from bytes through parse() and from a path through
 * parseFile(). Most tests splice a small fragment into adx(), which is already a usable
 * definition, so parseOk() expects no error and only the fragment's outcome matters. The error
 * tests compare the exact message, the valid flag and whether the content read is kept or
 * discarded. Fixture files are located through an environment variable that has to be set when the
 * tests run.
 */
#include "adx/adxdefinitionparser.h"
#include "support/testfiles.h"

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// With the variable unset the path becomes relative to the working directory, and the fixtures are
// found only when the tests start in the source directory.
QString fixture(const QString& name)
{
    return QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("tests/data/adx/" + name);
}

// A usable definition around the items under test: the monitor M sends Q and listens for R.
QByteArray adx(const QByteArray& items, const QByteArray& header = {})
{
    // The header argument lands inside ADXHEADER after monitorcmd, and items come last under the
    // root. So items can repeat an id defined here, or name R as their parent through its hash
    // 0x99.
    return "<ADXFORMAT><ADXHEADER><monitorcmd>M</monitorcmd>" + header
        + "</ADXHEADER>"
          "<ADXCSENDCOMMAND id=\"Q\"><bytestring>01</bytestring></ADXCSENDCOMMAND>"
          "<ADXCLISTENPACKET id=\"R\" idhash=\"0x99\"><headerstring>02</headerstring>"
          "</ADXCLISTENPACKET>"
          "<ADXMACRO id=\"M\"><NODE commandID=\"Q\"/><NODE commandID=\"R\"/></ADXMACRO>"
        + items + "</ADXFORMAT>";
}

// An error only prints a warning, because QTest's checking macros return from the calling function
// without a value and cannot be used here. The definition is returned regardless, and the test's
// own comparisons have to catch the damage.
AdxDefinition parseOk(const QByteArray& data)
{
    QString error;
    AdxDefinition d = AdxDefinitionParser::parse(data, &error);
    if (!error.isEmpty())
        qWarning("unexpected parse error: %s", qPrintable(error));
    return d;
}

// The reader's own message, which the parser passes on.
QString domMessage(const QByteArray& data)
{
    // Asking the reader for its wording keeps the expected texts independent of how a given Qt
    // version phrases them. The line number is not taken from here; the rows state it themselves.
    QString message;
    QDomDocument().setContent(data, &message);
    return message;
}

// Compares against the state of an untouched definition, in which baud is 9600 and parity 0. A
// field added to AdxDefinition needs adding here as well, or leftovers in it would go unnoticed.
bool isEmptyDefinition(const AdxDefinition& d)
{
    return !d.valid && d.title.isEmpty() && d.baud == 9600 && d.parity == 0
        && d.connectCommand.isEmpty() && d.monitorCommand.isEmpty() && d.disconnectCommand.isEmpty()
        && d.commands.isEmpty() && d.listenPackets.isEmpty() && d.macros.isEmpty()
        && d.macroOrder.isEmpty() && d.macroTitles.isEmpty() && d.values.isEmpty()
        && d.bitmasks.isEmpty() && d.lookupTables.isEmpty();
}

// Entity a is ten characters long and each later one refers to its predecessor ten times. So b
// expands to 100 characters and j to 10 to the power of 10, from a document of less than a
// kilobyte.
QByteArray entityBomb()
{
    QByteArray d = "<?xml version=\"1.0\"?><!DOCTYPE ADXFORMAT [<!ENTITY a \"aaaaaaaaaa\">";
    for (char level = 'b'; level <= 'j'; ++level) {
        d += QByteArray("<!ENTITY ") + level + " \"";
        // Subtracting 1 from a char gives an int, and the cast turns it back into a letter: level
        // c gets ten references to b.
        for (int i = 0; i < 10; ++i)
            d += QByteArray("&") + char(level - 1) + ";";
        d += "\">";
    }
    return d + "]><ADXFORMAT><ADXHEADER><desc>&j;</desc></ADXHEADER></ADXFORMAT>";
}

} // namespace

class TestAdxDefinitionParser : public QObject
{
    Q_OBJECT
private slots:
    void reportsUnusableDefinitions_data();
    void reportsUnusableDefinitions();
    void reportsFilesItCannotRead();
    void readsHeaderNumbers_data();
    void readsHeaderNumbers();
    void readsIdHashesAndHexBytes_data();
    void readsIdHashesAndHexBytes();
    void readsValueSizeFlagsAndOutput_data();
    void readsValueSizeFlagsAndOutput();
    void readsListenPacketFields_data();
    void readsListenPacketFields();
    void readsRepeatCountsOfAtLeastOne_data();
    void readsRepeatCountsOfAtLeastOne();
    void readsMathAndOnlyLinkVariables();
    void readsBitmasksAndLookupTables();
    void keepsRepeatedIdsAsTheFormatSays();
    void readsARealisticDefinition();
};

// Each row supplies either a fixture file or inline data. Errors found before the content is read
// (size, nesting, XML, root name) leave an empty definition. A monitor that cannot be used is
// found afterwards, so the content stays available although the definition is not valid.
void TestAdxDefinitionParser::reportsUnusableDefinitions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("keepsContent");

    // The wrong end tag stands on the third line, which is where the error is expected, not at the
    // unclosed element on the second.
    const QByteArray unclosed = "<ADXFORMAT>\n<ADXHEADER>\n</ADXFORMAT>\n";
    const QByteArray bomb = entityBomb();
    // Command Q is there so that the check for kept content has something to find.
    const QByteArray noMonitor = "<ADXFORMAT><ADXHEADER><desc>x</desc></ADXHEADER>"
                                 "<ADXCSENDCOMMAND id=\"Q\"/></ADXFORMAT>";
    const QByteArray elsewhere = "<ADXFORMAT><ADXHEADER><monitorcmd>ELSEWHERE</monitorcmd>"
                                 "</ADXHEADER><ADXCSENDCOMMAND id=\"Q\"/></ADXFORMAT>";
    const QByteArray noHeader = "<ADXFORMAT><ADXCSENDCOMMAND id=\"Q\"/></ADXFORMAT>";

    QTest::newRow("usable") << QString() << adx({}) << QString() << true;
    // The root name is matched case-sensitively, and the message quotes it as written in the file.
    QTest::newRow("lower-case root")
        << "lowercase_root.adx" << QByteArray() << "Not an ADX file (root <adxformat>)" << false;
    QTest::newRow("empty file") << "empty.adx" << QByteArray()
                                << "XML error line 1: " + domMessage({}) << false;
    QTest::newRow("unclosed element")
        << QString() << unclosed << "XML error line 3: " + domMessage(unclosed) << false;
    // domMessage() runs Qt's reader on the same document, so this row depends on the reader itself
    // refusing the expansion quickly.
    QTest::newRow("entity expansion")
        << QString() << bomb << "XML error line 1: " + domMessage(bomb) << false;
    QTest::newRow("send-only monitor")
        << "send_only_monitor.adx" << QByteArray()
        << "No usable monitor command (<monitorcmd>POLL</monitorcmd>)" << true;
    QTest::newRow("no monitor command")
        << QString() << noMonitor << "No usable monitor command (<monitorcmd></monitorcmd>)"
        << true;
    QTest::newRow("no header") << QString() << noHeader
                               << "No usable monitor command (<monitorcmd></monitorcmd>)" << true;
    QTest::newRow("monitor names nothing")
        << QString() << elsewhere
        << "No usable monitor command (<monitorcmd>ELSEWHERE</monitorcmd>)" << true;
    // Used to run for ages: repeat counts multiplied through every nesting level.
    QTest::newRow("self-naming monitor, 1000 times")
        << "self_naming_monitor.adx" << QByteArray()
        << "Command LOOP expands to more than 10000 steps" << true;
    // Qt's DOM reader takes minutes over a 100000-deep document.
    QTest::newRow("deep nesting") << QString() << QByteArray("<a>\n").repeated(100000)
                                  << "XML nesting deeper than 32 levels at line 33" << false;
    // Blanks after the root are legal XML, so only the size can get this document rejected. It
    // exceeds the limit of 2 * 1024 * 1024 = 2097152 bytes by the length of the definition in
    // front.
    QTest::newRow("larger than the limit")
        << QString() << adx({}) + QByteArray(AdxDefinitionParser::kMaxFileBytes, ' ')
        << "File larger than 2097152 bytes" << false;
}

void TestAdxDefinitionParser::reportsUnusableDefinitions()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QFETCH(bool, keepsContent);

    // A successful parse must clear old text, or the row expecting an empty error would fail here.
    QString text = "stale";
    const AdxDefinition d = file.isEmpty() ? AdxDefinitionParser::parse(data, &text)
                                           : AdxDefinitionParser::parseFile(fixture(file), &text);
    QCOMPARE(text, error);
    QCOMPARE(d.valid, error.isEmpty());
    QCOMPARE(isEmptyDefinition(d), !keepsContent);
    if (keepsContent)
        QVERIFY(!d.commands.isEmpty() || !d.macros.isEmpty());
    // Without an error pointer the outcome is the same.
    const AdxDefinition quiet = file.isEmpty() ? AdxDefinitionParser::parse(data)
                                               : AdxDefinitionParser::parseFile(fixture(file));
    QCOMPARE(quiet.valid, d.valid);
}

void TestAdxDefinitionParser::reportsFilesItCannotRead()
{
    QString error;
    AdxDefinition d = AdxDefinitionParser::parseFile("no/such/engine.adx", &error);
    // The message repeats the path as given and must go on with a reason after the last colon.
    QVERIFY2(error.startsWith("Cannot open no/such/engine.adx: ") && !error.endsWith(": "),
             qPrintable(error));
    QVERIFY(isEmptyDefinition(d));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The previous message also starts with "Cannot " and would satisfy the next check if
    // parseFile() wrote nothing.
    error.clear();
    d = AdxDefinitionParser::parseFile(dir.path(), &error);
    // Whether a directory fails on opening or on reading depends on the platform, so only the
    // common beginning is compared.
    QVERIFY2(error.startsWith("Cannot "), qPrintable(error));
    QVERIFY(isEmptyDefinition(d));

#ifdef Q_OS_LINUX
    // Opens, then fails on the first read: not to be taken for an empty file.
    d = AdxDefinitionParser::parseFile("/proc/self/mem", &error);
    QVERIFY2(error.startsWith("Cannot read /proc/self/mem: "), qPrintable(error));
    QVERIFY(isEmptyDefinition(d));
#endif

    // The limit holds for files too, whatever their size claims.
    const QString big = dir.filePath("big.adx");
    // 3 MiB of blanks after a usable definition, so again size is the only ground for refusal.
    QVERIFY(testsupport::writeBytes(big, adx({}) + QByteArray(3 * 1024 * 1024, ' ')));
    d = AdxDefinitionParser::parseFile(big, &error);
    QCOMPARE(error, "File larger than 2097152 bytes");
    QVERIFY(isEmptyDefinition(d));
}

// A number that is empty, malformed or out of range falls back to the default, 9600 baud and
// parity 0, without an error. The 0x prefix works in either case (0X4B0 is 1200), and surrounding
// blanks are ignored.
void TestAdxDefinitionParser::readsHeaderNumbers_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::newRow("hex") << QByteArray("<baud>0x2580</baud><parity>0x2</parity>") << 9600 << 2;
    QTest::newRow("upper-case prefix") << QByteArray("<baud>0X4B0</baud>") << 1200 << 0;
    QTest::newRow("decimal, blanks")
        << QByteArray("<baud> 19200 </baud><parity>1</parity>") << 19200 << 1;
    QTest::newRow("text") << QByteArray("<baud>fast</baud><parity>odd</parity>") << 9600 << 0;
    QTest::newRow("empty") << QByteArray("<baud/><parity></parity>") << 9600 << 0;
    QTest::newRow("hex prefix alone") << QByteArray("<baud>0x</baud>") << 9600 << 0;
    // This is 2 to the power of 32, one more than 32 bits can hold. It must yield the default, not
    // wrap round to 0.
    QTest::newRow("beyond 32 bits") << QByteArray("<baud>0x100000000</baud>") << 9600 << 0;
    QTest::newRow("missing") << QByteArray() << 9600 << 0;
}

void TestAdxDefinitionParser::readsHeaderNumbers()
{
    QFETCH(QByteArray, header);
    QFETCH(int, baud);
    QFETCH(int, parity);
    const AdxDefinition d = parseOk(adx({}, header));
    QCOMPARE(d.baud, baud);
    QCOMPARE(d.parity, parity);
}

// The two columns follow different rules. A hash is a number and is hexadecimal only with a 0x
// prefix, otherwise decimal, and 0 when unreadable. A byte string is always hexadecimal and takes
// no prefix here.
void TestAdxDefinitionParser::readsIdHashesAndHexBytes_data()
{
    QTest::addColumn<QByteArray>("idhash");
    QTest::addColumn<QByteArray>("bytestring");
    QTest::addColumn<quint32>("hash");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("hex hash, spaced bytes")
        << QByteArray("0xAB12") << QByteArray("10 02 a0") << 43794u << QByteArray("\x10\x02\xA0");
    // AB12 without a prefix is not a decimal number, so the hash is 0, while the same style of
    // digits is fine for bytes.
    QTest::newRow("hex digits without prefix")
        << QByteArray("AB12") << QByteArray("1002A0") << 0u << QByteArray("\x10\x02\xA0");
    // Whitespace is removed before digits are paired, so the 0 and 2 split by a tab still form the
    // byte 02.
    QTest::newRow("decimal, blanks, line breaks")
        << QByteArray(" 4660 ") << QByteArray("\n  10 0\t2\n  A0 ") << 4660u
        << QByteArray("\x10\x02\xA0");
    // The largest hash fits only an unsigned 32-bit number; a signed conversion would reject it.
    QTest::newRow("full 32 bits") << QByteArray("0xFFFFFFFF") << QByteArray() << 0xFFFFFFFFu
                                  << QByteArray();
    // A minus sign makes the hash unreadable, giving 0 rather than wrapping to 0xFFFFFFFF. The
    // expected bytes are a single zero byte, which a plain literal could not express because it
    // would end there.
    QTest::newRow("negative") << QByteArray("-1") << QByteArray("00") << 0u << QByteArray(1, 0);
    QTest::newRow("empty") << QByteArray() << QByteArray("ff") << 0u << QByteArray("\xFF");
}

void TestAdxDefinitionParser::readsIdHashesAndHexBytes()
{
    QFETCH(QByteArray, idhash);
    QFETCH(QByteArray, bytestring);
    QFETCH(quint32, hash);
    QFETCH(QByteArray, bytes);
    const AdxDefinition d
        = parseOk(adx("<ADXCSENDCOMMAND id=\"C\" idhash=\"" + idhash + "\"><bytestring>"
                      + bytestring + "</bytestring></ADXCSENDCOMMAND>"));
    // Checked first because operator[] on a const container returns a default-constructed command
    // for a missing id, and the next lines would then compare against that.
    QVERIFY(d.commands.contains("C"));
    QCOMPARE(d.commands["C"].idHash, hash);
    QCOMPARE(d.commands["C"].bytes, bytes);
}

// In flags, bit 0 means signed and bit 1 means least significant byte first. Flags with any text
// replace both defaults, even when unreadable, which counts as 0. Only missing or blank flags let
// the defaults through.
void TestAdxDefinitionParser::readsValueSizeFlagsAndOutput_data()
{
    QTest::addColumn<QByteArray>("defaults");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("sizeInBits");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("lsbFirst");
    QTest::addColumn<int>("digCount");
    QTest::addColumn<bool>("integerOutput");

    const QByteArray both = "<DEFAULTS signed=\"1\" lsbfirst=\"1\"/>";
    QTest::newRow("no defaults") << QByteArray() << QByteArray() << 8 << false << false << 2
                                 << false;
    // 0x2 sets only the byte order, and the signed default is dropped rather than merged in.
    QTest::newRow("flags 0x2 over signed defaults")
        << QByteArray("<DEFAULTS signed=\"1\"/>") << QByteArray("<flags>0x2</flags>") << 8 << false
        << true << 2 << false;
    QTest::newRow("flags 3") << QByteArray() << QByteArray("<flags>3</flags>") << 8 << true << true
                             << 2 << false;
    QTest::newRow("flags text") << both << QByteArray("<flags>signed</flags>") << 8 << false
                                << false << 2 << false;
    QTest::newRow("flags missing") << both << QByteArray() << 8 << true << true << 2 << false;
    QTest::newRow("flags empty") << both << QByteArray("<flags> </flags>") << 8 << true << true << 2
                                 << false;
    QTest::newRow("signed true is not 1")
        << QByteArray("<DEFAULTS signed=\"true\" lsbfirst=\"yes\"/>") << QByteArray() << 8 << false
        << false << 2 << false;
    QTest::newRow("default size 16") << QByteArray("<DEFAULTS datasizeinbits=\"16\"/>")
                                     << QByteArray() << 16 << false << false << 2 << false;
    QTest::newRow("own size over the default")
        << QByteArray("<DEFAULTS datasizeinbits=\"16\"/>")
        << QByteArray("<sizeinbits>0x0C</sizeinbits>") << 12 << false << false << 2 << false;
    // An unreadable default size gives 0 bits, unlike an absent one, which gives 8.
    QTest::newRow("malformed default size") << QByteArray("<DEFAULTS datasizeinbits=\"wide\"/>")
                                            << QByteArray() << 0 << false << false << 2 << false;
    QTest::newRow("outputtype 0x1, digcount 4")
        << QByteArray() << QByteArray("<outputtype>0x1</outputtype><digcount>4</digcount>") << 8
        << false << false << 4 << true;
    // The output type is compared as a whole, not bit by bit: 3 has the lowest bit set and still
    // does not select integer output.
    QTest::newRow("outputtype 3") << QByteArray() << QByteArray("<outputtype>3</outputtype>") << 8
                                  << false << false << 2 << false;
}

void TestAdxDefinitionParser::readsValueSizeFlagsAndOutput()
{
    QFETCH(QByteArray, defaults);
    QFETCH(QByteArray, value);
    // DEFAULTS belongs to the header, so it goes in through the second argument of adx().
    const AdxDefinition d = parseOk(adx("<ADXVALUE id=\"V\">" + value + "</ADXVALUE>", defaults));
    QCOMPARE(d.values.size(), 1);
    const AdxValue& v = d.values.first();
    // QTEST compares with the table column of the given name, so these expected values need no
    // QFETCH.
    QTEST(v.sizeInBits, "sizeInBits");
    QTEST(v.isSigned, "isSigned");
    QTEST(v.lsbFirst, "lsbFirst");
    QTEST(v.digCount, "digCount");
    QTEST(v.integerOutput, "integerOutput");
}

// Absent fields are 0 except the timeout, which is 500, and an unreadable timeout falls back to
// 500 too. An absent packet baud stays 0 and does not take on the definition's 9600.
void TestAdxDefinitionParser::readsListenPacketFields_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<int>("offsetInBody");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("baud");
    QTest::newRow("none given") << QByteArray() << 0 << 0 << 500 << 0;
    QTest::newRow("all given") << QByteArray("<packetbodylength>0x14</packetbodylength>"
                                             "<packetoffsetinbody>3</packetoffsetinbody>"
                                             "<listentimeout>250</listentimeout>"
                                             "<baud>8192</baud>")
                               << 20 << 3 << 250 << 8192;
    QTest::newRow("text timeout") << QByteArray("<listentimeout>long</listentimeout>") << 0 << 0
                                  << 500 << 0;
}

void TestAdxDefinitionParser::readsListenPacketFields()
{
    QFETCH(QByteArray, packet);
    const AdxDefinition d = parseOk(adx("<ADXCLISTENPACKET id=\"P\" idhash=\"7\">"
                                        "<headerstring>80 0a</headerstring>"
                                        + packet + "</ADXCLISTENPACKET>"));
    QVERIFY(d.listenPackets.contains("P"));
    // On a const container operator[] returns a copy, and binding it to this reference keeps that
    // copy alive until the end of the test.
    const AdxListenPacket& p = d.listenPackets["P"];
    QCOMPARE(p.idHash, 7u);
    QCOMPARE(p.header, QByteArray("\x80\x0A"));
    QTEST(p.bodyLength, "bodyLength");
    QTEST(p.offsetInBody, "offsetInBody");
    QTEST(p.timeoutMs, "timeoutMs");
    QTEST(p.baud, "baud");
}

// A node runs at least once: 0, negative and unreadable counts all become 1. Unlike the other
// numbers, the count is read as decimal only, so 0x3 also becomes 1.
void TestAdxDefinitionParser::readsRepeatCountsOfAtLeastOne_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<int>("repeatCount");
    QTest::newRow("3") << QByteArray("repeatcount=\"3\"") << 3;
    QTest::newRow("0") << QByteArray("repeatcount=\"0\"") << 1;
    QTest::newRow("-2") << QByteArray("repeatcount=\"-2\"") << 1;
    QTest::newRow("text") << QByteArray("repeatcount=\"twice\"") << 1;
    QTest::newRow("hex is not read") << QByteArray("repeatcount=\"0x3\"") << 1;
    QTest::newRow("missing") << QByteArray() << 1;
}

void TestAdxDefinitionParser::readsRepeatCountsOfAtLeastOne()
{
    QFETCH(QByteArray, attribute);
    QFETCH(int, repeatCount);
    const AdxDefinition d
        = parseOk(adx("<ADXMACRO id=\"N\"><NODE commandID=\"Q\" " + attribute + "/></ADXMACRO>"));
    QCOMPARE(d.macros["N"].size(), 1);
    QCOMPARE(d.macros["N"].first().repeatCount, repeatCount);
    // Expanding the macro shows that the count takes effect: N names only Q, so a count of 3 gives
    // three sends.
    QCOMPARE(d.steps("N").size(), repeatCount);
}

// Only variables whose type is exactly "link" are kept, so "Link" and "constant" are skipped.
// Element texts and the equation lose their outer blanks, while the title and varID attributes
// keep theirs. The first MATH element is the one that counts.
void TestAdxDefinitionParser::readsMathAndOnlyLinkVariables()
{
    const AdxDefinition d = parseOk(adx(R"(
        <ADXVALUE id="V" idhash="0x10" title=" Oil ">
          <units> deg (C) </units>
          <parentcmdidhash> 0x99 </parentcmdidhash>
          <packetoffset>0x2</packetoffset>
          <MATH equation="  A + b - X " lookupidhash="0x40">
            <VAR type="Link" varID="NO" linkIDHash="0x1"/>
            <VAR type="link" varID="A" linkIDHash="0x11"/>
            <VAR type="constant" varID="K" linkIDHash="0x2"/>
            <VAR type="link" varID=" b" linkIDHash="18"/>
          </MATH>
          <MATH equation="second MATH is ignored"/>
        </ADXVALUE>)"));
    QCOMPARE(d.values.size(), 1);
    const AdxValue& v = d.values.first();
    QCOMPARE(v.title, " Oil ");
    QCOMPARE(v.units, "deg (C)");
    QCOMPARE(v.parentCmdIdHash, 0x99u);
    QCOMPARE(v.packetOffset, 2);
    QCOMPARE(v.equation, "A + b - X");
    QCOMPARE(v.lookupIdHash, 0x40u);
    QCOMPARE(v.links.size(), 2);
    QCOMPARE(v.links[0].varId, "A");
    QCOMPARE(v.links[0].linkIdHash, 0x11u);
    QCOMPARE(v.links[1].varId, " b");
    // Written without a prefix, so 18 is decimal, next to the hexadecimal 0x11 of the first link.
    QCOMPARE(v.links[1].linkIdHash, 18u);
}

void TestAdxDefinitionParser::readsBitmasksAndLookupTables()
{
    const AdxDefinition d = parseOk(adx(R"(
        <ADXBITMASK id="AC" idhash="0x50" title=" A/C ">
          <parentcmdidhash>0x99</parentcmdidhash>
          <packetoffset>4</packetoffset>
          <operand>0x80</operand>
          <result>128</result>
        </ADXBITMASK>
        <ADXLOOKUPTABLE id="T" idhash="0x40">
          <tableentry input="1.5" output="-2e1"/>
          <tableentry input="1,5" output="x"/>
          <tableentry output="7"/>
        </ADXLOOKUPTABLE>)"));
    QCOMPARE(d.bitmasks.size(), 1);
    const AdxBitmask& b = d.bitmasks.first();
    QCOMPARE(b.id, "AC");
    QCOMPARE(b.idHash, 0x50u);
    QCOMPARE(b.title, " A/C ");
    QCOMPARE(b.parentCmdIdHash, 0x99u);
    QCOMPARE(b.packetOffset, 4);
    // Operand 0x80 and result 128 are the same number, as either notation is accepted in both
    // fields.
    QCOMPARE(b.operand, 0x80u);
    QCOMPARE(b.result, 0x80u);

    const AdxLookupTable* t = d.lookupTable(0x40);
    QVERIFY(t);
    QCOMPARE(t->id, "T");
    // Entries with unreadable or missing numbers are kept, with 0 in place of the bad part. A
    // decimal comma is unreadable: "1,5" becomes 0, not 1.5.
    QCOMPARE(t->entries.size(), 3);
    QCOMPARE(t->entries[0].input, 1.5);
    QCOMPARE(t->entries[0].output, -20.0);
    QCOMPARE(t->entries[1].input, 0.0);
    QCOMPARE(t->entries[1].output, 0.0);
    QCOMPARE(t->entries[2].input, 0.0);
    QCOMPARE(t->entries[2].output, 7.0);
}

// Values and bitmasks are kept in lists, so repeats add up. Commands, packets and macros are keyed
// by id and tables by idhash, so there the last one wins. Unknown elements are skipped without an
// error.
void TestAdxDefinitionParser::keepsRepeatedIdsAsTheFormatSays()
{
    const AdxDefinition d = parseOk(adx(R"(
        <ADXVALUE id="V" idhash="1"><packetoffset>1</packetoffset></ADXVALUE>
        <ADXVALUE id="V" idhash="1"><packetoffset>2</packetoffset></ADXVALUE>
        <ADXBITMASK id="B"/><ADXBITMASK id="B"/>
        <ADXCSENDCOMMAND id="C"><bytestring>01</bytestring></ADXCSENDCOMMAND>
        <ADXCSENDCOMMAND id="C"><bytestring>02</bytestring></ADXCSENDCOMMAND>
        <ADXCLISTENPACKET id="P"><packetbodylength>1</packetbodylength></ADXCLISTENPACKET>
        <ADXCLISTENPACKET id="P"><packetbodylength>2</packetbodylength></ADXCLISTENPACKET>
        <ADXMACRO id="X" title="first"><NODE commandID="C"/></ADXMACRO>
        <ADXMACRO id="X" title="second"><NODE commandID="C"/><NODE commandID="P"/></ADXMACRO>
        <ADXLOOKUPTABLE id="T1" idhash="0x40"/>
        <ADXLOOKUPTABLE id="T2" idhash="0x40"/>
        <ADXUNKNOWN id="U"/>
        <ADXHEADER><monitorcmd>OTHER</monitorcmd></ADXHEADER>)"));
    QCOMPARE(d.values.size(), 2);
    QCOMPARE(d.values[0].packetOffset, 1);
    QCOMPARE(d.values[1].packetOffset, 2);
    QCOMPARE(d.bitmasks.size(), 2);
    QCOMPARE(d.commands["C"].bytes, QByteArray("\x02"));
    QCOMPARE(d.listenPackets["P"].bodyLength, 2);
    // The order gains an entry for each macro element, so X is listed twice although only its
    // second definition is stored. M comes first because adx() puts it ahead of the items.
    QCOMPARE(d.macroOrder, QStringList({ "M", "X", "X" }));
    // The second X replaces the first instead of extending it; joined they would have three nodes.
    QCOMPARE(d.macros["X"].size(), 2);
    QCOMPARE(d.commandTitle("X"), "second");
    QCOMPARE(d.lookupTables.size(), 1);
    // The tables have different ids, but the shared hash 0x40 is the key, so T2 takes the place of
    // T1.
    QCOMPARE(d.lookupTable(0x40)->id, "T2");
    QCOMPARE(d.monitorCommand, "M"); // only the first header counts
}

// Reads a complete definition from disk and follows its references: commands to steps, packets to
// values, and values to lookup tables and other values. The expected numbers mirror
// demo_engine.adx, so the two must be changed together.
void TestAdxDefinitionParser::readsARealisticDefinition()
{
    QString error = "stale";
    const AdxDefinition d = AdxDefinitionParser::parseFile(fixture("demo_engine.adx"), &error);
    QCOMPARE(error, QString());
    QVERIFY(d.valid);
    QCOMPARE(d.title, "Demo engine stream");
    QCOMPARE(d.baud, 8192);
    QCOMPARE(d.parity, 2);
    QCOMPARE(d.connectCommand, "CONNECT");
    QCOMPARE(d.disconnectCommand, "DISCONNECT");
    QCOMPARE(d.macroOrder,
             QStringList({ "CONNECT", "MONITOR", "TEMPERATURES", "WAKE_TWICE", "DISCONNECT" }));

    // Two of the five macros qualify. CONNECT and DISCONNECT are excluded by their role, and
    // WAKE_TWICE because ACK, the packet it listens for, carries no data.
    const QList<AdxDataCommand> commands = d.dataCommands();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands[0].id, "MONITOR");
    QCOMPARE(commands[0].title, "Engine data");
    QVERIFY(commands[0].isMonitor);
    QCOMPARE(commands[1].id, "TEMPERATURES");
    QCOMPARE(commands[1].title, "Temperatures");
    QVERIFY(!commands[1].isMonitor);

    const AdxListenPacket* monitor = d.monitorPacket();
    QVERIFY(monitor);
    QCOMPARE(monitor->id, "BLOCK");
    QCOMPARE(monitor->idHash, 0x2002u);
    QVERIFY(monitor->hasLengthByte());
    QCOMPARE(monitor->offsetInBody, 1);
    QCOMPARE(monitor->timeoutMs, 300);

    const QList<AdxStep> temps = d.steps("TEMPERATURES");
    QCOMPARE(temps.size(), 2);
    QCOMPARE(temps[0].kind, AdxStep::Kind::Send);
    // The explicit length is needed because of the zero byte inside; a plain literal would end
    // after 0x02.
    QCOMPARE(temps[0].command.bytes, QByteArray("\xF4\x57\x02\x00\xB3", 5));
    QCOMPARE(temps[0].command.baud, 9600);
    QCOMPARE(temps[1].kind, AdxStep::Kind::Listen);
    QCOMPARE(temps[1].listen.id, "TEMPS");
    QCOMPARE(temps[1].listen.timeoutMs, 500);
    QVERIFY(!temps[1].listen.hasLengthByte());
    const QList<AdxStep> wake = d.steps("WAKE_TWICE");
    QCOMPARE(wake.size(), 3);
    QCOMPARE(wake[1].command.bytes, QByteArray("\xF4\x56\x00\xB6", 4));
    QCOMPARE(wake[2].listen.id, "ACK");
    QCOMPARE(d.steps("DISCONNECT").size(), 1);

    QCOMPARE(d.values.size(), 5);
    QCOMPARE(d.valuesFor(0x2002).size(), 3);
    const AdxValue* rpm = d.valueByIdHash(0x3001);
    // Checked on its own line because the following lines dereference the pointer, which is null
    // when no value has the hash.
    QVERIFY(rpm);
    QCOMPARE(rpm->sizeInBits, 16);
    QCOMPARE(rpm->equation, "X * 0.25");
    QCOMPARE(rpm->unitLabel(), "rpm");
    const AdxValue* gear = d.valueByIdHash(0x3003);
    QVERIFY(gear && gear->integerOutput);
    // The value holds only the table's hash, so the lookup goes through the definition. This
    // dereferences the result directly and needs the table to be in the fixture.
    QCOMPARE(d.lookupTable(gear->lookupIdHash)->map(8), 4.5);
    const AdxValue* oil = d.valueByIdHash(0x3005);
    QVERIFY(oil && oil->isSigned && !oil->lsbFirst);
    QCOMPARE(oil->links.size(), 1);
    // A link names another value by hash, and resolving it leads from this value to COOLANT.
    QCOMPARE(d.valueByIdHash(oil->links[0].linkIdHash)->id, "COOLANT");
    QCOMPARE(d.bitmasksFor(0x2002).size(), 1);
    // Only packet 0x2002 has a bitmask. An empty result here also shows that the bitmask has a
    // parent of its own, since one with parent 0 would be listed for any packet.
    QVERIFY(d.bitmasksFor(0x2003).isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestAdxDefinitionParser)
#include "tst_adxdefinitionparser.moc"
