/*
 * Checks the ADX decoder at three levels: equation text to a number, reply bytes to readings, and
 * the XOR checksum over a reply. Most decoding tests build a definition in memory with the helpers
 * below, whose parent hash matches the test packet, and pass it through the local decode(), which
 * runs the bare and the prepared definition and compares them. The demo test parses a definition
 * from disk and calls the decoder directly. Tests share no changing state, so each can run alone.
 */
#include "adx/adxdecoder.h"
#include "adx/adxdefinitionparser.h"

#include <QDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// A data column below holds QList<AdxValue>, and Qt Test can store a column only if its type is
// known to the meta-type system. The macro has to stand outside any namespace and ahead of the
// first use.
Q_DECLARE_METATYPE(AdxValue)

namespace {

// Ties items to the packet: value() uses it as the parent and packet() as its own hash. An item
// with a different parent is left out, or, with parent 0, read only on request.
constexpr quint32 kPacketHash = 0x100;

// The offset counts from the start of the packet's data, after the header and the skipped body
// bytes, not from the start of the reply. An empty equation leaves the raw number as it is.
AdxValue value(const QString& id, quint32 idHash, int offset, int bits = 8,
               const QString& equation = QString())
{
    AdxValue v;
    v.id = id;
    v.idHash = idHash;
    v.parentCmdIdHash = kPacketHash;
    v.packetOffset = offset;
    v.sizeInBits = bits;
    v.equation = equation;
    return v;
}

// Takes the value by copy and returns it, so calls can be nested to add several links. varId is
// the name the equation uses; linkIdHash is the idHash of the value that supplies the number.
AdxValue linking(AdxValue v, const QString& varId, quint32 linkIdHash)
{
    v.links.append({ varId, linkIdHash });
    return v;
}

// The reading is 1 when the byte masked with the operand equals the result. For example, byte 0x1a
// with operand 0x0f leaves 0x0a, which matches a result of 0x0a.
AdxBitmask bitmask(const QString& id, quint32 parent, int offset, quint32 operand, quint32 result)
{
    AdxBitmask b;
    b.id = id;
    b.parentCmdIdHash = parent;
    b.packetOffset = offset;
    b.operand = operand;
    b.result = result;
    return b;
}

// A packet without a header, so the reply is the data.
AdxListenPacket packet(const QByteArray& header = QByteArray(), int offsetInBody = 0)
{
    AdxListenPacket p;
    p.id = "P";
    p.idHash = kPacketHash;
    p.header = header;
    // Counted from the end of the header: with a two-byte header and 1 here, the data start at
    // index 3 of the reply.
    p.offsetInBody = offsetInBody;
    return p;
}

// Keeps readings and errors side by side because a decode can succeed in part: a failing item adds
// an error while the others still give readings.
struct Decoded
{
    QList<AdxReading> readings;
    QStringList errors;

    // Gives the first reading with this id, or null. The pointer goes into readings, so it is good
    // only while this object lives and the list is unchanged. Tests that dereference it at once
    // depend on the reading being there.
    const AdxReading* find(const QString& id) const
    {
        for (const AdxReading& r : readings) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }
    // Keeps the order of the readings, so comparing the list checks both which items were decoded
    // and their sequence.
    QStringList ids() const
    {
        QStringList out;
        for (const AdxReading& r : readings)
            out.append(r.id);
        return out;
    }
};

// The four-iterator form of std::equal also compares the lengths. Numbers are compared exactly,
// since both forms must do the same arithmetic; a NaN would therefore count as a difference even
// if both sides had it.
bool sameReadings(const QList<AdxReading>& a, const QList<AdxReading>& b)
{
    return std::equal(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const AdxReading& x, const AdxReading& y) {
            return x.id == y.id && x.label == y.label && x.unit == y.unit && x.value == y.value
                && x.decimals == y.decimals && x.isBit == y.isBit;
        });
}

// Decodes over the bare definition and over its prepared form, which must agree.
Decoded decode(const AdxDefinition& d, const QByteArray& reply, bool unparented = false,
               const AdxListenPacket& p = packet())
{
    Decoded out;
    out.readings = AdxDecoder::decode(d, p, reply, &out.errors, unparented);
    Decoded prepared;
    prepared.readings
        = AdxDecoder::decode(AdxDecodePlan(d), p, reply, &prepared.errors, unparented);
    // QVERIFY returns without a value on failure, which a function returning Decoded cannot do.
    // Calling the function behind it records the failure, and the result of the bare definition is
    // still returned.
    QTest::qVerify(sameReadings(out.readings, prepared.readings) && out.errors == prepared.errors,
                   "sameReadings(...)", "the prepared definition decodes differently", __FILE__,
                   __LINE__);
    return out;
}

// Sets the values only. Tests that need bitmasks or lookup tables add them to the returned
// definition.
AdxDefinition definitionOf(const QList<AdxValue>& values)
{
    AdxDefinition d;
    d.values = values;
    return d;
}

QString fixture(const QString& name)
{
    // With the variable unset, QDir gets an empty path, which means the current directory, so the
    // test then finds its data only when run from the source root.
    return QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("tests/data/adx/" + name);
}

} // namespace

// Qt Test calls the private slots itself. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once per row.
class TestAdxDecoder : public QObject
{
    Q_OBJECT
private slots:
    void evaluatesEquations_data();
    void evaluatesEquations();
    void asksTheResolverForNames();
    void readsRawNumbers_data();
    void readsRawNumbers();
    void refusesValuesWiderThan64Bits();
    void appliesEquationLookupAndIntegerOutputInOrder_data();
    void appliesEquationLookupAndIntegerOutputInOrder();
    void onlyUpperCaseXIsTheRawNumber();
    void reportsFailedLinks_data();
    void reportsFailedLinks();
    void sharesOneResultPerIdHash();
    void boundsHostileLinks();
    void checksTheHeaderAndThePacketBounds();
    void readsUnparentedItemsOnlyWhenAsked();
    void decodesTheDemoEngineBlock();
    void checksXorChecksums_data();
    void checksXorChecksums();
};

// Rows with an error text ignore the value column, as a failed equation gives NaN. From loosest to
// tightest the operators bind as |, ^, &, sum, product, sign. Positions in error texts count from
// 0.
void TestAdxDecoder::evaluatesEquations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("and") << "7 & 3" << 3.0 << "";
    // Bit operators cut their operands to integers first: 2.9 becomes 2, and 5 | 2 is 7.
    QTest::newRow("or truncates") << "5 | 2.9" << 7.0 << "";
    QTest::newRow("caret is xor") << "2 ^ 3" << 1.0 << "";
    // Division by zero yields 0 and no error, so a packet with a zero divisor still gives a
    // reading.
    QTest::newRow("divide by zero") << "1 / 0" << 0.0 << "";
    QTest::newRow("sign after operator") << "2 * -3" << -6.0 << "";
    QTest::newRow("repeated signs") << "- - 3" << 3.0 << "";
    QTest::newRow("plus sign") << "+3" << 3.0 << "";
    QTest::newRow("hex") << "0x1F + 1" << 32.0 << "";
    QTest::newRow("hex upper X") << "0X10" << 16.0 << "";
    // The largest signed 64-bit number has no exact double and rounds up to 2^63, hence the
    // expected value.
    QTest::newRow("largest hex") << "0x7FFFFFFFFFFFFFFF" << 0x1p63 << "";
    QTest::newRow("exponent") << "1e3" << 1000.0 << "";
    QTest::newRow("signed exponent") << "2E-1 + 1e+2" << 100.2 << "";
    QTest::newRow("leading point") << ".5" << 0.5 << "";
    QTest::newRow("white space") << " \t1\n+ 2 " << 3.0 << "";
    QTest::newRow("product before sum") << "1 + 2 * 3" << 7.0 << "";
    // Operands are chosen so that the wrong grouping shows: (2 + 1) & 1 is 1, while 2 + (1 & 1)
    // would be 3.
    QTest::newRow("sum before and") << "2 + 1 & 1" << 1.0 << "";
    // (2 & 3) ^ 3 is 1; grouped the other way, 2 & (3 ^ 3) would be 0.
    QTest::newRow("and before xor") << "2 & 3 ^ 3" << 1.0 << "";
    // (3 ^ 1) | 1 is 3; grouped the other way, 3 ^ (1 | 1) would be 2.
    QTest::newRow("xor before or") << "3 ^ 1 | 1" << 3.0 << "";
    QTest::newRow("left to right minus") << "8 - 3 - 2" << 3.0 << "";
    QTest::newRow("left to right divide") << "16 / 4 / 2" << 2.0 << "";
    QTest::newRow("parentheses") << "(1 + 2) * 3" << 9.0 << "";
    QTest::newRow("negative truncates to zero") << "-2.5 | 0" << -2.0 << "";
    // Beyond the 64-bit range the operand is clamped, not converted with undefined behaviour.
    QTest::newRow("huge operand clamps") << "1e30 | 0" << 0x1p63 << "";
    QTest::newRow("huge negative clamps") << "-1e30 & -1" << -0x1p63 << "";
    QTest::newRow("nested to the limit")
        << QString(256, u'(') + "1" + QString(256, u')') << 1.0 << "";
    // Signs do not count towards the nesting limit. The number of minus signs is even, so they
    // cancel out.
    QTest::newRow("million signs") << QString(1000000, u'-') + "1" << 1.0 << "";

    // An e belongs to the number only if exponent digits follow. Here the number ends after the 1
    // and the e is left over at position 1.
    QTest::newRow("e without digits") << "1e" << 0.0 << "unexpected 'e' at 1";
    QTest::newRow("no implied product") << "2X" << 0.0 << "unexpected 'X' at 1";
    QTest::newRow("two points") << "1.2.3" << 0.0 << "bad number";
    QTest::newRow("lone point") << "." << 0.0 << "bad number";
    QTest::newRow("out of range") << "1e999" << 0.0 << "bad number";
    QTest::newRow("open parenthesis") << "(1 + 2" << 0.0 << "missing ')'";
    QTest::newRow("dangling operator") << "1 +" << 0.0 << "unexpected end";
    QTest::newRow("empty") << "" << 0.0 << "unexpected end";
    QTest::newRow("hex without digits") << "0x" << 0.0 << "bad hex number";
    // One more than the largest hex number accepted above, so the limit is tested from both sides.
    QTest::newRow("hex too large") << "0x8000000000000000" << 0.0 << "bad hex number";
    QTest::newRow("unknown name") << "Y" << 0.0 << "unknown variable Y";
    QTest::newRow("left over") << "1 2" << 0.0 << "unexpected '2' at 2";
    QTest::newRow("closing too many") << "(1))" << 0.0 << "unexpected ')' at 3";
    QTest::newRow("not a primary") << "1 + ) + 2" << 0.0 << "unexpected ')' at 4";
    // The missing parenthesis further on must not replace the error already found.
    QTest::newRow("first error counts") << "Y + (1" << 0.0 << "unknown variable Y";
    QTest::newRow("nested too deep")
        << QString(257, u'(') + "1" + QString(257, u')') << 0.0 << "nesting too deep";
    QTest::newRow("hostile nesting") << QString(1000000, u'(') << 0.0 << "nesting too deep";
}

void TestAdxDecoder::evaluatesEquations()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(QString, error);

    // The seeded text proves that success leaves the string alone. A caller that reuses one string
    // cannot tell failure by its being non-empty.
    QString got = "untouched";
    const double result = AdxDecoder::evaluateEquation(text, {}, &got);
    if (error.isEmpty()) {
        QCOMPARE(got, QString("untouched"));
        QCOMPARE(result, value);
    } else {
        QCOMPARE(got, error);
        QVERIFY(std::isnan(result));
    }
}

// Names may hold an underscore and digits and reach the resolver whole. The list of names asked
// shows one call for one use, and none for the number. A resolver that returns false turns the
// name into an error.
void TestAdxDecoder::asksTheResolverForNames()
{
    QStringList asked;
    const AdxDecoder::Resolver resolver = [&asked](QStringView name, double* out) {
        asked.append(name.toString());
        if (name == u"_rate2") {
            *out = 4;
            return true;
        }
        return false;
    };
    QString error;
    QCOMPARE(AdxDecoder::evaluateEquation("_rate2 * 2.5", resolver, &error), 10.0);
    QVERIFY(error.isEmpty());
    QCOMPARE(asked, QStringList{ "_rate2" });

    QVERIFY(std::isnan(AdxDecoder::evaluateEquation("_rate2 + q1", resolver, &error)));
    QCOMPARE(error, QString("unknown variable q1"));
    // A null error pointer is allowed.
    QVERIFY(std::isnan(AdxDecoder::evaluateEquation("q", resolver)));
}

// Widths are rounded down to whole bytes, but at least one is read: 12 bits and 0 bits both take a
// single byte.
void TestAdxDecoder::readsRawNumbers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("lsbFirst");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("raw");

    QTest::newRow("msb first") << QByteArray("\x12\x34") << 16 << false << false << 4660.0;
    // The same bytes as the row above, taken as 0x3412, which is 13330, instead of 0x1234, which
    // is 4660.
    QTest::newRow("lsb first") << QByteArray("\x12\x34") << 16 << true << false << 13330.0;
    QTest::newRow("unsigned byte") << QByteArray("\xff") << 8 << false << false << 255.0;
    QTest::newRow("signed byte") << QByteArray("\xff") << 8 << false << true << -1.0;
    QTest::newRow("12 bits read one byte")
        << QByteArray("\xab\xcd") << 12 << false << false << 171.0;
    QTest::newRow("no bits read one byte") << QByteArray("\x07") << 0 << false << false << 7.0;
    // The length is given because the literal starts with a zero byte, where a plain conversion
    // would stop.
    QTest::newRow("signed 16 lsb") << QByteArray("\x00\x80", 2) << 16 << true << true << -32768.0;
    QTest::newRow("signed 24") << QByteArray("\xff\xff\xfe") << 24 << false << true << -2.0;
    QTest::newRow("signed 56") << QByteArray(7, '\xff') << 56 << false << true << -1.0;
    // Sign extension applies to the narrower widths; a full 64-bit number stays unsigned even when
    // marked signed. As a double the expected value rounds to 2^64.
    QTest::newRow("8 bytes never negative")
        << QByteArray(8, '\xff') << 64 << false << true << 18446744073709551615.0;
    QTest::newRow("8 bytes lsb") << QByteArray("\x01\0\0\0\0\0\0\0", 8) << 64 << true << false
                                 << 1.0;
}

void TestAdxDecoder::readsRawNumbers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, bits);
    QFETCH(bool, lsbFirst);
    QFETCH(bool, isSigned);
    QFETCH(double, raw);

    AdxValue v = value("V", 1, 0, bits);
    v.lsbFirst = lsbFirst;
    v.isSigned = isSigned;
    const Decoded d = decode(definitionOf({ v }), bytes);
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errors.join('\n')));
    QCOMPARE(d.readings.size(), 1);
    QCOMPARE(d.readings[0].value, raw);
}

// The reply has ten bytes and the wide value needs nine, so it is refused for its width and not
// for running past the end. NEXT reads the tenth byte.
void TestAdxDecoder::refusesValuesWiderThan64Bits()
{
    // Shifting past the 64-bit word would be undefined; the other readings still come.
    const Decoded d
        = decode(definitionOf({ value("WIDE", 1, 0, 72), value("NEXT", 2, 9) }), QByteArray(10, 1));
    QCOMPARE(d.errors, QStringList{ "WIDE: more than 64 bits" });
    QCOMPARE(d.ids(), QStringList{ "NEXT" });
}

// The full chain for one row: raw 100, equation 100 / 4 - 1 = 24, lookup 7.5, integer output 7.
// Integer output also sets the decimals to 0 in place of the value's own 3.
void TestAdxDecoder::appliesEquationLookupAndIntegerOutputInOrder_data()
{
    QTest::addColumn<QString>("equation");
    QTest::addColumn<quint32>("lookup");
    QTest::addColumn<bool>("integerOutput");
    QTest::addColumn<double>("result");
    QTest::addColumn<int>("decimals");

    // The raw number is 100 and table 0x40 maps 24 to 7.5.
    QTest::newRow("equation") << "X * 0.1 + 2" << 0u << false << 12.0 << 3;
    QTest::newRow("raw without equation") << "" << 0u << false << 100.0 << 3;
    QTest::newRow("lookup after equation") << "X / 4 - 1" << 0x40u << false << 7.5 << 3;
    QTest::newRow("integer after lookup") << "X / 4 - 1" << 0x40u << true << 7.0 << 0;
    // A table without an entry for the number gives 0, whereas a table that does not exist, as in
    // the next row, leaves the number unchanged.
    QTest::newRow("no matching entry") << "X" << 0x40u << false << 0.0 << 3;
    QTest::newRow("missing table") << "X / 4 - 1" << 0x41u << false << 24.0 << 3;
    // 100 / -30 is about -3.33; cutting towards zero gives -3, where rounding down would give -4.
    QTest::newRow("integer toward zero") << "X / -30" << 0u << true << -3.0 << 0;
}

void TestAdxDecoder::appliesEquationLookupAndIntegerOutputInOrder()
{
    QFETCH(QString, equation);
    QFETCH(quint32, lookup);
    QFETCH(bool, integerOutput);
    QFETCH(double, result);
    QFETCH(int, decimals);

    AdxValue v = value("V", 1, 0, 8, equation);
    v.title = "Pressure";
    // The reading is expected to carry only the short form in parentheses, "bar".
    v.units = "Bar (bar)";
    v.digCount = 3;
    v.lookupIdHash = lookup;
    v.integerOutput = integerOutput;
    AdxDefinition d = definitionOf({ v });
    d.lookupTables.insert(0x40, AdxLookupTable{ 0x40, "T", { { 24, 7.5 } } });

    const Decoded decoded = decode(d, QByteArray(1, char(100)));
    QVERIFY2(decoded.errors.isEmpty(), qPrintable(decoded.errors.join('\n')));
    QCOMPARE(decoded.readings.size(), 1);
    const AdxReading& r = decoded.readings[0];
    QCOMPARE(r.value, result);
    QCOMPARE(r.decimals, decimals);
    QCOMPARE(r.label, QString("Pressure"));
    QCOMPARE(r.unit, QString("bar"));
    QVERIFY(!r.isBit);
}

void TestAdxDecoder::onlyUpperCaseXIsTheRawNumber()
{
    const AdxValue five = value("FIVE", 2, 1);
    const AdxValue seven = value("SEVEN", 3, 2);
    // A link named X is never asked: X is always the raw number.
    const AdxValue uses = linking(linking(value("USES", 1, 0, 8, "x + X"), "X", 3), "x", 2);
    const AdxValue lower = value("LOWER", 4, 0, 8, "x");

    const Decoded d
        = decode(definitionOf({ uses, five, seven, lower }), QByteArray("\x64\x05\x07"));
    // Raw 0x64 is 100 and the link x brings 5, hence 105. Had the link named X been followed, the
    // sum would be 5 + 7 = 12.
    QCOMPARE(d.find("USES")->value, 105.0);
    QCOMPARE(d.errors, QStringList{ "LOWER: unknown variable x (x)" });
}

// The rows are decoded against the two bytes 10 and 20. A loop is reported under the value where
// the decoder comes back to one it is still working on, so A and B each report themselves.
void TestAdxDecoder::reportsFailedLinks_data()
{
    QTest::addColumn<QList<AdxValue>>("values");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("readings");

    QTest::newRow("loop") << QList<AdxValue>{ linking(value("A", 1, 0, 8, "B"), "B", 2),
                                              linking(value("B", 2, 0, 8, "A + 1"), "A", 1) }
                          << QStringList{ "link loop at A", "link loop at B" } << QStringList{};
    QTest::newRow("self loop") << QList<AdxValue>{ linking(value("S", 1, 0, 8, "S"), "S", 1) }
                               << QStringList{ "link loop at S" } << QStringList{};
    QTest::newRow("unknown link") << QList<AdxValue>{ linking(value("A", 1, 0, 8, "L * 2"), "L",
                                                              0x77) }
                                  << QStringList{ "A: link L not found" } << QStringList{};
    QTest::newRow("failed equation")
        << QList<AdxValue>{ value("A", 1, 0, 8, "Y * 2") }
        << QStringList{ "A: unknown variable Y (Y * 2)" } << QStringList{};
    // A failure is not cached: the linking value tries it again and passes its text on.
    QTest::newRow("link to a failing value")
        << QList<AdxValue>{ value("FAR", 1, 16, 16), linking(value("B", 2, 0, 8, "F + 1"), "F", 1),
                            value("OK", 3, 0) }
        << QStringList{ "FAR: offset 0x10 outside the packet",
                        "FAR: offset 0x10 outside the packet" }
        << QStringList{ "OK" };
    QTest::newRow("linked value is final")
        << QList<AdxValue>{ linking(value("SUM", 1, 0, 8, "X + H"), "H", 2),
                            value("HALF", 2, 1, 8, "X / 2") }
        << QStringList{} << QStringList{ "SUM", "HALF" };
}

void TestAdxDecoder::reportsFailedLinks()
{
    QFETCH(QList<AdxValue>, values);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, readings);

    const Decoded d = decode(definitionOf(values), QByteArray("\x0a\x14"));
    QCOMPARE(d.errors, errors);
    QCOMPARE(d.ids(), readings);
    // Only the last row yields SUM: 10 plus HALF, which is 20 / 2. A link to the raw number
    // instead of the finished one would give 30.
    if (const AdxReading* sum = d.find("SUM"))
        QCOMPARE(sum->value, 20.0);
}

// FIRST reads 3 and doubles it. SECOND has the same hash and so reports 6 instead of its own byte,
// 9; a value needs a unique idHash to get its own result. Each still appears under its own id.
void TestAdxDecoder::sharesOneResultPerIdHash()
{
    // The cache is keyed by idHash: the second value is never read from its own offset.
    const Decoded d = decode(definitionOf({ value("FIRST", 7, 0, 8, "X * 2"), value("SECOND", 7, 1),
                                            linking(value("USER", 8, 1, 8, "F"), "F", 7) }),
                             QByteArray("\x03\x09"));
    QVERIFY(d.errors.isEmpty());
    QCOMPARE(d.find("FIRST")->value, 6.0);
    QCOMPARE(d.find("SECOND")->value, 6.0);
    QCOMPARE(d.find("USER")->value, 6.0);
}

void TestAdxDecoder::boundsHostileLinks()
{
    // Each value uses the one before twice, over a failing root: every failure is tried again,
    // so without a bound the work doubles with each value.
    QList<AdxValue> fanOut{ value("V0", 1, 99) };
    // Value i gets hash i + 1, so a link to hash i points at the value before it.
    for (quint32 i = 1; i < 40; ++i)
        fanOut.append(linking(value(QString("V%1").arg(i), i + 1, 0, 8, "P + P"), "P", i));
    fanOut.append(value("GOOD", 1000, 0));
    const Decoded wide = decode(definitionOf(fanOut), QByteArray(1, 5));
    // One error for each failing value, V0 to V39, however often the root is retried. GOOD has no
    // links and must still be read after all those failures.
    QCOMPARE(wide.errors.size(), 40);
    QCOMPARE(wide.errors[0], QString("V0: offset 0x63 outside the packet"));
    QCOMPARE(wide.errors[1], wide.errors[0]);
    QCOMPARE(wide.ids(), QStringList{ "GOOD" });

    // Each value links to the next, 2000 deep: the stack must not follow.
    QList<AdxValue> deep;
    for (quint32 i = 1; i < 2000; ++i)
        deep.append(linking(value(QString("D%1").arg(i), i, 0, 8, "N + 1"), "N", i + 1));
    deep.append(value("D2000", 2000, 0));
    const Decoded chain = decode(definitionOf(deep), QByteArray(1, 5));
    // Only the ending is checked, because which value the message names depends on the depth
    // limit. The last value, which links to nothing, still decodes by itself.
    QVERIFY(chain.errors.first().endsWith(": nesting too deep"));
    QCOMPARE(chain.find("D2000")->value, 5.0);
}

void TestAdxDecoder::checksTheHeaderAndThePacketBounds()
{
    AdxDefinition d = definitionOf({ value("LAST", 1, 1), value("WORD", 2, 16, 16) });
    d.bitmasks = { bitmask("ON_LAST", kPacketHash, 1, 0x0f, 0x0a),
                   bitmask("AFTER", kPacketHash, 2, 0xff, 0) };
    const AdxListenPacket framed = packet("\x80\x0a", 1);

    // A wrong header ends the decode with a single error; the items are not tried, so they add no
    // errors of their own.
    const Decoded wrong = decode(d, "\x80\x0b\x00\x01\x1a", false, framed);
    QCOMPARE(wrong.errors, QStringList{ "reply does not start with the header 800A" });
    QVERIFY(wrong.readings.isEmpty());

    // The data start after the header and one body byte: 0x01 0x1a.
    const Decoded ok = decode(d, QByteArray("\x80\x0a\x00\x01\x1a", 5), false, framed);
    QCOMPARE(ok.errors,
             (QStringList{ "WORD: offset 0x10 outside the packet",
                           "AFTER: offset outside the packet" }));
    QCOMPARE(ok.ids(), (QStringList{ "LAST", "ON_LAST" }));
    // Offset 1 in the data is 0x1a, which is 26. AFTER, at offset 2, lies just past the two data
    // bytes and marks the exact bound.
    QCOMPARE(ok.find("LAST")->value, 26.0);
    QCOMPARE(ok.find("ON_LAST")->value, 1.0);

    // Data that begin past the reply's end are empty.
    const Decoded empty = decode(d, "\x80\x0a", false, framed);
    QCOMPARE(empty.readings.size(), 0);
    // Two values and two bitmasks each report their own offset; empty data do not cut the list
    // short.
    QCOMPARE(empty.errors.size(), 4);
}

// Parent 0 marks an item that belongs to no packet. Such items are read only with the flag set,
// while FOREIGN names another packet and stays out in both runs.
void TestAdxDecoder::readsUnparentedItemsOnlyWhenAsked()
{
    AdxValue loose = value("LOOSE", 2, 1);
    loose.parentCmdIdHash = 0;
    loose.integerOutput = true;
    AdxValue foreign = value("FOREIGN", 3, 0);
    foreign.parentCmdIdHash = 0x999;
    AdxDefinition d = definitionOf({ value("OWN", 1, 0), loose, foreign });
    // A bitmask defined first still comes after the values.
    d.bitmasks
        = { bitmask("BIT_LOOSE", 0, 0, 0x01, 0x01), bitmask("BIT_OWN", kPacketHash, 1, 2, 0) };

    const Decoded own = decode(d, QByteArray("\x03\x04"));
    QVERIFY(own.errors.isEmpty());
    QCOMPARE(own.ids(), (QStringList{ "OWN", "BIT_OWN" }));

    const Decoded all = decode(d, QByteArray("\x03\x04"), true);
    // Values come first and bitmasks after them, each group in the order of the definition.
    QCOMPARE(all.ids(), (QStringList{ "OWN", "LOOSE", "BIT_LOOSE", "BIT_OWN" }));
    QCOMPARE(all.find("LOOSE")->decimals, 0);
    const AdxReading* bit = all.find("BIT_LOOSE");
    QVERIFY(bit->isBit);
    QCOMPARE(bit->value, 1.0);
    QCOMPARE(bit->decimals, 0);
    QCOMPARE(bit->label, QString("BIT_LOOSE")); // no title
    QVERIFY(bit->unit.isEmpty());
    // Byte 4 masked with 2 leaves 0, which equals the wanted result 0: a bitmask can read 1
    // because a bit is clear.
    QCOMPARE(all.find("BIT_OWN")->value, 1.0);
}

// Runs the parser and the decoder together on a definition file. The raw numbers differ from the
// expected ones (8000 gives 2000, 138 gives 13.8, 4 gives 3), so the equations and lookups in the
// file are exercised too.
void TestAdxDecoder::decodesTheDemoEngineBlock()
{
    QString error;
    const AdxDefinition d = AdxDefinitionParser::parseFile(fixture("demo_engine.adx"), &error);
    QVERIFY2(d.valid, qPrintable(error));
    const AdxListenPacket* block = d.monitorPacket();
    QVERIFY(block);

    // Header, one skipped body byte, rpm 0x1f40, battery 138, gear code 4, A/C bit, spare.
    const QByteArray reply = QByteArray::fromHex("800a00"
                                                 "1f40"
                                                 "8a"
                                                 "04"
                                                 "81"
                                                 "00"
                                                 "00");
    QStringList errors;
    // The block is the monitor packet itself, so the last argument is true and items without a
    // parent are read as well.
    const QList<AdxReading> readings
        = AdxDecoder::decode(d, *block, reply, &errors, block->idHash == d.monitorPacket()->idHash);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(readings.size(), 4);
    QCOMPARE(readings[0].label, QString("Engine speed"));
    QCOMPARE(readings[0].unit, QString("rpm"));
    QCOMPARE(readings[0].value, 2000.0);
    QCOMPARE(readings[1].value, 13.8);
    QCOMPARE(readings[1].decimals, 1);
    QCOMPARE(readings[2].id, QString("GEAR"));
    QCOMPARE(readings[2].value, 3.0);
    QCOMPARE(readings[2].decimals, 0);
    QCOMPARE(readings[3].id, QString("AC_ON"));
    QCOMPARE(readings[3].value, 1.0);
}

// A reply passes when the XOR of all its bytes, checksum included, is 0: 1 ^ 2 ^ 3 is 0, but 1 ^ 2
// ^ 4 is 7. An empty reply is refused although its XOR would be 0 as well.
void TestAdxDecoder::checksXorChecksums_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("matches") << QByteArray("\x01\x02\x03") << true;
    QTest::newRow("differs") << QByteArray("\x01\x02\x04") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("single zero") << QByteArray(1, '\0') << true;
}

void TestAdxDecoder::checksXorChecksums()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QCOMPARE(AdxDecoder::xorChecksumOk(bytes), ok);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAdxDecoder)
#include "tst_adxdecoder.moc"
