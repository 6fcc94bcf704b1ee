/*
 * Checks how EcuMsg assembles a reply from serial bytes that arrive in pieces of any size. The
 * request is set first and decides the framing; the line then delivers an echo of that request,
 * followed by the reply. The message stays incomplete until the echo has matched and the announced
 * length is reached, then ends as complete or with an error. The helpers build requests and
 * replies for both framings, with a valid checksum that single tests spoil on purpose.
 */
#include "jobs/ecumsg.h"

#include "support/logcollector.h"

#include <QTest>

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray withChecksum(QByteArray bytes)
{
    // Uses the checksum code under test, so the replies are only as right as that code;
    // checksumIsXorOfAllBytes() pins it with fixed values.
    bytes.append(static_cast<char>(EcuMsg::calcCheckSum(bytes)));
    return bytes;
}

// DS2 reply: address, length of the whole telegram, data, checksum.
QByteArray ds2Reply(int length)
{
    QByteArray body;
    body.append('\x12');
    body.append(static_cast<char>(length));
    // Fills up to the place of the checksum, so the total equals length. ds2Reply(6) gives 12 06
    // a2 a3 a4 and the checksum b1.
    for (int i = 2; i < length - 1; ++i)
        body.append(static_cast<char>(0xA0 + i));
    return withChecksum(body);
}

// KWP reply: three header bytes, length of the data, data, checksum.
QByteArray kwpReply(int dataLength)
{
    // The second and third header bytes are swapped against the request. The total is 4 +
    // dataLength + 1, so kwpReply(0) is the five bytes b8 f1 12 00 5b.
    QByteArray body = hex("b8f112");
    body.append(static_cast<char>(dataLength));
    for (int i = 0; i < dataLength; ++i)
        body.append(static_cast<char>(0x60 + i));
    return withChecksum(body);
}

// The 05 counts the whole telegram, while the 03 in the fourth byte of the KWP request below
// counts just its data bytes 22 40 00.
const QByteArray kDs2Request = hex("12050b031f");
const QByteArray kKwpRequest = hex("b812f1032240003a");
} // namespace

// Each slot builds its own EcuMsg, so no state passes from one test to the next.
class TestEcuMsg : public QObject
{
    Q_OBJECT
private slots:
    void checksumIsXorOfAllBytes_data();
    void checksumIsXorOfAllBytes();
    void requestPicksFraming_data();
    void requestPicksFraming();
    void echoInChunksStaysIncomplete();
    void replyCompletesExactlyAtAnnouncedLength_data();
    void replyCompletesExactlyAtAnnouncedLength();
    void shortMismatchingEchoWaitsForWholeRequest();
    void badChecksumIsReportedAndLogged();
    void ds2LengthBelowTwoIsChecksumError_data();
    void ds2LengthBelowTwoIsChecksumError();
    void clearKeepsTelegramForTheNextReply();
};

void TestEcuMsg::checksumIsXorOfAllBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("checksum");
    QTest::newRow("kwp request") << hex("b812f103224000") << 0x3a;
    // Worked through: 12 ^ 05 = 17, 17 ^ 0b = 1c, 1c ^ 03 = 1f.
    QTest::newRow("ds2 request") << hex("12050b03") << 0x1f;
    QTest::newRow("single byte") << hex("a5") << 0xa5;
    // Without bytes the result stays at 0, the neutral value of XOR.
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestEcuMsg::checksumIsXorOfAllBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, checksum);
    // Compared as int so that a failure prints numbers. The a5 row also needs an unsigned result,
    // since a signed byte would turn negative here.
    QCOMPARE(int(EcuMsg::calcCheckSum(bytes)), checksum);
}

void TestEcuMsg::requestPicksFraming_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("type");
    QTest::newRow("kwp") << kKwpRequest << int(EcuMsg::TypeME72);
    QTest::newRow("ds2") << kDs2Request << int(EcuMsg::TypeMS4x);
    // The KWP framing needs b8 12 f1 at the start. Two matching bytes are not enough, so this
    // falls back to DS2, as the empty request does.
    QTest::newRow("kwp header only in part") << hex("b81203") << int(EcuMsg::TypeMS4x);
    QTest::newRow("empty") << QByteArray() << int(EcuMsg::TypeMS4x);
}

void TestEcuMsg::requestPicksFraming()
{
    QFETCH(QByteArray, request);
    QFETCH(int, type);
    EcuMsg msg;
    msg.setTelegram(request);
    QCOMPARE(msg.type(), type);
}

void TestEcuMsg::echoInChunksStaysIncomplete()
{
    EcuMsg msg;
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    msg.setTelegram(kDs2Request);
    msg.addData(kDs2Request.left(2));
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    // While the echo is coming in, message() shows the echo bytes received so far.
    QCOMPARE(msg.message(), kDs2Request.left(2));
    msg.addData(kDs2Request.mid(2));
    // A full and correct echo is no result yet; the reply is still to come.
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    QVERIFY(!msg.hasErrors());
    QCOMPARE(msg.message(), kDs2Request);
}

void TestEcuMsg::replyCompletesExactlyAtAnnouncedLength_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("ds2 length 0x1c") << kDs2Request << ds2Reply(0x1c);
    // 0x85 is 133, but -123 as a signed char. Read with a sign, the length would never fit the
    // reply.
    QTest::newRow("ds2 length 0x85 unsigned") << kDs2Request << ds2Reply(0x85);
    QTest::newRow("ds2 length 0xff") << kDs2Request << ds2Reply(0xff);
    // Even with no data the reply is complete only at its fifth byte, the checksum.
    QTest::newRow("kwp length 0") << kKwpRequest << kwpReply(0);
    QTest::newRow("kwp length 0x1c") << kKwpRequest << kwpReply(0x1c);
    QTest::newRow("kwp length 0xff unsigned") << kKwpRequest << kwpReply(0xff);
}

void TestEcuMsg::replyCompletesExactlyAtAnnouncedLength()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    EcuMsg msg;
    msg.clear();
    msg.setTelegram(request);
    const QByteArray stream = request + reply;
    // Feeds single bytes and stops one short of the end, so completing too early at any position
    // fails and reports its index.
    for (int i = 0; i < stream.size() - 1; ++i) {
        msg.addData(stream.mid(i, 1));
        QVERIFY2(msg.state() == EcuMsg::StatusIncomplete, qPrintable(QString::number(i)));
    }
    msg.addData(stream.right(1));
    QCOMPARE(msg.state(), int(EcuMsg::StatusComplete));
    QVERIFY(!msg.hasErrors());
    // The echo is gone from the message; just the reply is left.
    QCOMPARE(msg.message(), reply);

    // Bytes after the end are ignored until the message is cleared.
    msg.addData(hex("aabbcc"));
    QCOMPARE(msg.state(), int(EcuMsg::StatusComplete));
    QCOMPARE(msg.message(), reply);
}

void TestEcuMsg::shortMismatchingEchoWaitsForWholeRequest()
{
    EcuMsg msg;
    msg.setTelegram(kDs2Request);
    // The very first byte is wrong, yet the verdict waits for five bytes, the length of the
    // request.
    msg.addData(hex("1305"));
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    msg.addData(hex("0b03"));
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    msg.addData(hex("1f"));
    QCOMPARE(msg.state(), int(EcuMsg::StatusEchoMismatch));
    QVERIFY(msg.hasErrors());
}

void TestEcuMsg::badChecksumIsReportedAndLogged()
{
    testsupport::LogCollector log("serial");
    QByteArray reply = ds2Reply(6);
    // For ds2Reply(6) this is b1. Flipping all bits gives 4e, which can never equal the right
    // value, and the log must name both in hex.
    const int expected = static_cast<unsigned char>(reply.back());
    reply.back() = static_cast<char>(expected ^ 0xff);
    EcuMsg msg;
    msg.setTelegram(kDs2Request);
    // Echo and reply come in one chunk, so addData() has to split them itself.
    msg.addData(kDs2Request + reply);
    QCOMPARE(msg.state(), int(EcuMsg::StatusChecksumError));
    QVERIFY(msg.hasErrors());
    // The faulty reply stays readable after the error.
    QCOMPARE(msg.message(), reply);
    const QString line = QStringLiteral("chksum error expected %1 got %2")
                             .arg(expected, 0, 16)
                             .arg(expected ^ 0xff, 0, 16);
    QVERIFY2(log.contains(line, log4cplus::ERROR_LOG_LEVEL), qPrintable(log.messages().join('\n')));
}

void TestEcuMsg::ds2LengthBelowTwoIsChecksumError_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Two bytes are enough for the verdict: the length byte is already known to be impossible, so
    // there is no waiting for more.
    QTest::newRow("length 0") << hex("1200");
    QTest::newRow("length 1") << hex("1201");
}

// A length byte below 2 left no checksum byte, and the check read outside the reply.
void TestEcuMsg::ds2LengthBelowTwoIsChecksumError()
{
    QFETCH(QByteArray, reply);
    EcuMsg msg;
    msg.setTelegram(kDs2Request);
    msg.addData(kDs2Request + reply);
    QCOMPARE(msg.state(), int(EcuMsg::StatusChecksumError));
    QVERIFY(msg.hasErrors());
}

void TestEcuMsg::clearKeepsTelegramForTheNextReply()
{
    const QByteArray reply = ds2Reply(8);
    EcuMsg msg;
    msg.setTelegram(kDs2Request);
    msg.addData(kDs2Request + reply);
    QCOMPARE(msg.state(), int(EcuMsg::StatusComplete));

    msg.clear();
    QCOMPARE(msg.state(), int(EcuMsg::StatusIncomplete));
    // clear() resets the state but leaves the old reply readable, along with the request and its
    // framing.
    QCOMPARE(msg.message(), reply);
    QCOMPARE(msg.type(), int(EcuMsg::TypeMS4x));
    // The first data after clear() starts a new message, so the echo replaces the old reply
    // instead of being appended to it.
    msg.addData(kDs2Request);
    QCOMPARE(msg.message(), kDs2Request);
    msg.addData(reply);
    QCOMPARE(msg.state(), int(EcuMsg::StatusComplete));
    QCOMPARE(msg.message(), reply);
}

QTEST_GUILESS_MAIN(TestEcuMsg)
#include "tst_ecumsg.moc"
