/*
 * Tests the fake serial device itself through a real QSerialPort on the slave side of a pseudo
 * terminal. The device reports the line settings, answers byte sequences by rule, records what it
 * received and streams a pattern. Each test builds the device before it opens the port, and
 * readFor() gathers answers that may arrive in pieces.
 */
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTest>

using testsupport::FakeSerialDevice;
using testsupport::PtyPair;

// The serial device fixture the sensor and adapter tests stand on.
class TestFakeSerialDevice : public QObject
{
    Q_OBJECT
private slots:
    void reportsTheSettingsThePortApplied_data();
    void reportsTheSettingsThePortApplied();
    void answersRulesInOrderAndRecordsWhatItGot();
    void streamsWholeRepetitionsOfThePattern();
};

namespace {

// Returns at least count bytes, or fewer once five seconds have passed, so callers must check size
// or content. A read can also bring more than was asked for.
QByteArray readFor(QSerialPort& port, qsizetype count)
{
    QByteArray bytes;
    QDeadlineTimer deadline(5000);
    while (bytes.size() < count && !deadline.hasExpired()) {
        // The buffer is asked first because waitForReadyRead() waits for new data and would not
        // report bytes that are already there.
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(50))
            bytes += port.readAll();
    }
    return bytes;
}

} // namespace

void TestFakeSerialDevice::reportsTheSettingsThePortApplied_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("19200 8N1") << 19200 << 8 << int(QSerialPort::NoParity) << 1;
    // Seven data bits and even parity are asked for here, yet the test expects 8 and N; the two
    // stop bits do get through.
    QTest::newRow("9600 7E2") << 9600 << 7 << int(QSerialPort::EvenParity) << 2;
    QTest::newRow("115200 8O1") << 115200 << 8 << int(QSerialPort::OddParity) << 1;
}

void TestFakeSerialDevice::reportsTheSettingsThePortApplied()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    PtyPair pty;
    FakeSerialDevice device(pty);
    QSerialPort port(pty.slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.setBaudRate(baud);
    port.setDataBits(QSerialPort::DataBits(dataBits));
    port.setParity(QSerialPort::Parity(parity));
    port.setStopBits(QSerialPort::StopBits(stopBits));
    const testsupport::LineSettings line = device.lineSettings();
    QVERIFY(line.valid);
    QCOMPARE(line.baudRate, baud);
    QCOMPARE(line.stopBits, stopBits);
    // A Linux pty keeps 8 data bits and no parity whatever the port asks for.
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.parity, 'N');
}

void TestFakeSerialDevice::answersRulesInOrderAndRecordsWhatItGot()
{
    PtyPair pty;
    FakeSerialDevice device(pty);
    // The 8 bytes of this answer are held back by the delay of 20, so the 13 bytes of the second
    // rule arrive first, 21 in all.
    device.addRule("ATZ\r", "ELM327\r>", 20);
    device.addRule("0100\r", "41 00 BE 3F\r>");
    QSerialPort port(pty.slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    // The command is split so that the device has to join AT and Z before its rule matches; the
    // second write also brings the next command.
    port.write("AT");
    QVERIFY(port.waitForBytesWritten(1000));
    port.write("Z\r0100\r");
    QVERIFY(port.waitForBytesWritten(1000));
    // The delayed answer comes after the one without delay.
    QCOMPARE(readFor(port, 21), QByteArray("41 00 BE 3F\r>ELM327\r>"));
    QCOMPARE(device.received(), QByteArray("ATZ\r0100\r"));
    device.clearReceived();
    port.write("0100\r");
    QCOMPARE(readFor(port, 13), QByteArray("41 00 BE 3F\r>"));
    QCOMPARE(device.received(), QByteArray("0100\r"));
}

void TestFakeSerialDevice::streamsWholeRepetitionsOfThePattern()
{
    PtyPair pty;
    FakeSerialDevice device(pty);
    QSerialPort port(pty.slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    const QByteArray pattern = "0123456789";
    device.startStreaming(pattern);
    const QByteArray got = readFor(port, 20000);
    device.stopStreaming();
    QVERIFY(got.size() >= 20000);
    // The device may have sent more than the test has read, so its counter can be the higher one.
    QVERIFY(device.bytesStreamed() >= uint64_t(got.size()));
    // Byte 12345 must be the digit 5; one lost or doubled byte would shift all that follow.
    for (qsizetype i = 0; i < got.size(); ++i)
        QCOMPARE(got.at(i), pattern.at(i % pattern.size()));
}

QTEST_GUILESS_MAIN(TestFakeSerialDevice)
#include "tst_fakeserialdevice.moc"
