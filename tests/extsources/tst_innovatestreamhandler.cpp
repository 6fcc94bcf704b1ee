/*
 * Follows bytes through InnovateStreamHandler until they come out as packets, over both of its
 * inputs: a serial port played by a pseudo terminal pair, and an LM-2 on a fake USB driver.
 * setIsUSB() selects the input, start() opens it or emits error, and complete packets arrive as
 * MTSPacketRead. The QTRY_ macros keep the event loop running while bytes are on their way. Where
 * intervals are checked, a clock with fixed times replaces the real one, so the expected numbers
 * are exact.
 */
#include "extsources/innovatestreamhandler.h"
#include "extsources/lm2usbdevice.h"
#include "support/fakelm2driver.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::FakeLm2Driver;
using testsupport::FakeSerialDevice;
using testsupport::PtyPair;

namespace {

// Each name carries the value that the tests expect in the packet's first channel. All three are
// six bytes long; fromHex() skips the blank.
const QByteArray kPacket163 = QByteArray::fromHex("B2820123 0234");
const QByteArray kPacket133 = QByteArray::fromHex("B2820105 0206");
const QByteArray kPacket7 = QByteArray::fromHex("B2820007 0008");

// The packet is the signal's first argument. The index must be below the spy's count, so the tests
// wait for the count before they call this.
InnovateMTSPacket packetAt(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<InnovateMTSPacket>();
}

// A clock that steps through the given times, then stays at the last.
InnovateStreamHandler::Clock steppingClock(QList<int64_t> times)
{
    // The list is shared, so copies of the clock step through the same times, and the lambda can
    // take from it without being mutable. With 1000, 1250 and 1600, the first two calls remove
    // their value and each later one returns 1600. The list must not start out empty, since
    // first() needs an element.
    auto left = std::make_shared<QList<int64_t>>(std::move(times));
    return [left] { return left->size() > 1 ? left->takeFirst() : left->first(); };
}

// An LM-2 on a fake driver, read by a stream handler. A tick that waited for bytes would wait
// for minutes here.
struct UsbRig
{
    // Static, because the constructor calls it while the members are still being initialised.
    static Lm2UsbLimits limits()
    {
        Lm2UsbLimits limits;
        limits.openSettleMs = 0;
        limits.readerStartDelayMs = 0;
        // Ten minutes is more than the five that Qt Test grants a test function by default, so a
        // tick that blocks fails the test and does not merely slow it down.
        limits.readByteWaitMs = 10 * 60 * 1000;
        return limits;
    }

    // The device name contains the process id, so test runs at the same time do not use the same
    // name. USB mode is set here because it has to be chosen before start().
    UsbRig()
        : device(
            driver,
            QStringLiteral("kovr0 test stream LM-2 %1").arg(QCoreApplication::applicationPid()),
            limits())
        , handler(nullptr, &device)
    {
        handler.setIsUSB(true);
    }

    // Waits until the reader has stored every delivered byte and the tick has taken them.
    bool drained() const { return driver.allTaken() && !device.bytesAvailable(); }

    // The order matters: the device is built on the driver and the handler on the device.
    // Destruction runs in reverse, so neither loses what it still refers to.
    FakeLm2Driver driver;
    Lm2UsbDevice device;
    InnovateStreamHandler handler;
};

} // namespace

class TestInnovateStreamHandler : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAre19200EightNoneOneOnNoPort();
    void serialPacketsOfOneReadAreEmittedInOrderWithTheirIntervals();
    void missingSerialPortReportsTheOpenFailure();
    void writeReachesTheSerialDevice();
    void usbTickFeedsTheReceivedBytesAndNeverWaitsForMore();
    void usbWritesAndStopGoThroughTheDevice();
    void usbOnTheSystemDriverReportsTheOpenFailure();
    void damagedPacketsAreLoggedOnceThenCounted();
};

void TestInnovateStreamHandler::defaultsAre19200EightNoneOneOnNoPort()
{
    InnovateStreamHandler handler;
    const SerialPortSettings settings = handler.serialSettings();
    QCOMPARE(settings.name, QString());
    QCOMPARE(settings.baudRate, 19200);
    QCOMPARE(settings.dataBits, QSerialPort::Data8);
    QCOMPARE(settings.parity, QSerialPort::NoParity);
    QCOMPARE(settings.stopBits, QSerialPort::OneStop);
    QCOMPARE(settings.flowControl, QSerialPort::NoFlowControl);
    QVERIFY(!handler.isUSB());
    QVERIFY(QMetaType::fromName("InnovateMTSPacket").isValid());
    // setupDefaultComSettings puts back what an owner changed.
    SerialPortSettings changed = settings;
    changed.name = QStringLiteral("COM7");
    changed.baudRate = 9600;
    handler.setSerialSettings(changed);
    handler.setupDefaultComSettings();
    QCOMPARE(handler.serialSettings().name, QString());
    QCOMPARE(handler.serialSettings().baudRate, 19200);
}

// The clock is read once per packet. The second packet gets previousTime 1000 and interval 1250 -
// 1000 = 250, the third 1250 and 1600 - 1250 = 350, although all of them arrive in one piece.
void TestInnovateStreamHandler::serialPacketsOfOneReadAreEmittedInOrderWithTheirIntervals()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    InnovateStreamHandler handler;
    handler.setClock(steppingClock({ 1000, 1250, 1600 }));
    SerialPortSettings settings = handler.serialSettings();
    settings.name = pty.slavePath();
    settings.baudRate = 38400;
    handler.setSerialSettings(settings);
    QSignalSpy packets(&handler, &InnovateStreamHandler::MTSPacketRead);
    QSignalSpy errors(&handler, &InnovateStreamHandler::error);
    handler.start();
    QCOMPARE(errors.count(), 0);
    // 38400 differs from the default of 19200, so this shows that the changed setting reaches the
    // line.
    QTRY_COMPARE(device.lineSettings().baudRate, 38400);
    QCOMPARE(device.lineSettings().stopBits, 1);

    // Half a packet ahead: the stream is joined mid-packet.
    device.send(kPacket7.right(3) + kPacket163 + kPacket133 + kPacket7);
    // The three leading bytes belong to no whole packet and must be dropped without costing the
    // packet that follows: three arrive, the first with 163.
    QTRY_COMPARE(packets.count(), 3);
    const QList<int> values{ packetAt(packets, 0).channels[0].value,
                             packetAt(packets, 1).channels[0].value,
                             packetAt(packets, 2).channels[0].value };
    QCOMPARE(values, (QList<int>{ 163, 133, 7 }));
    // The first packet has no predecessor, so both times are 0 and not 1000.
    QCOMPARE(packetAt(packets, 0).previousTime, int64_t(0));
    QCOMPARE(packetAt(packets, 0).interval, int64_t(0));
    QCOMPARE(packetAt(packets, 1).previousTime, int64_t(1000));
    QCOMPARE(packetAt(packets, 1).interval, int64_t(250));
    QCOMPARE(packetAt(packets, 2).previousTime, int64_t(1250));
    QCOMPARE(packetAt(packets, 2).interval, int64_t(350));
    handler.stop();
}

void TestInnovateStreamHandler::missingSerialPortReportsTheOpenFailure()
{
    testsupport::LogCollector log(QStringLiteral("innovatestream"), log4cplus::WARN_LOG_LEVEL);
    InnovateStreamHandler handler;
    handler.setPortName(QStringLiteral("/dev/kovr0-no-such-port"));
    QSignalSpy errors(&handler, &InnovateStreamHandler::error);
    handler.start();
    // Checked straight after start(), without running the event loop: the failure is reported
    // during the call.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("open com port failed"));
    QVERIFY(log.contains(QStringLiteral("InnovateStreamReader: open port failed")));
}

// The received bytes must be exactly the two written after start(). The 0x01 written earlier is
// thus neither sent nor kept for when the port opens.
void TestInnovateStreamHandler::writeReachesTheSerialDevice()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    InnovateStreamHandler handler;
    // Before the port is open nothing goes out.
    handler.write(QByteArray("\x01", 1));
    handler.setPortName(pty.slavePath());
    handler.start();
    handler.write(QByteArray("\xCE", 1));
    handler.write(QByteArray("\xF3", 1));
    QTRY_COMPARE(device.received(), QByteArray("\xCE\xF3"));
    handler.stop();
}

// Delivers one packet in two pieces, four bytes and then two, with a second packet right behind.
// The start of a packet has to survive between ticks, and a tick that finds no bytes must return
// at once.
void TestInnovateStreamHandler::usbTickFeedsTheReceivedBytesAndNeverWaitsForMore()
{
    UsbRig rig;
    rig.handler.setClock(steppingClock({ 5000, 5050 }));
    QSignalSpy packets(&rig.handler, &InnovateStreamHandler::MTSPacketRead);
    QSignalSpy errors(&rig.handler, &InnovateStreamHandler::error);
    rig.handler.start();
    QCOMPARE(errors.count(), 0);
    QVERIFY(rig.device.isOpen());

    rig.driver.deliver(kPacket163.left(4));
    // Waits until the four bytes have gone all the way through, so the direct tick below really
    // finds nothing to read.
    QTRY_VERIFY(rig.drained());
    // Half a packet taken and the ring empty: a tick returns at once, with nothing to emit.
    rig.handler.usbReadEvent();
    QCOMPARE(packets.count(), 0);

    rig.driver.deliver(kPacket163.mid(4) + kPacket133);
    QTRY_COMPARE(packets.count(), 2);
    QCOMPARE(packetAt(packets, 0).channels[1].value, uint16_t(308));
    QCOMPARE(packetAt(packets, 1).channels[0].value, uint16_t(133));
    QCOMPARE(packetAt(packets, 1).interval, int64_t(50));

    // The assembler's fields without the reply bytes and the times.
    InnovateMTSPacket copy;
    // These three values are markers that the received packet does not have. If they are still
    // there after the call, logMSTPacket() has left those fields alone.
    copy.reply.fill(0x77);
    copy.previousTime = 3;
    copy.interval = 4;
    rig.handler.logMSTPacket(&copy);
    QCOMPARE(copy.channelCount, 2);
    // 133 belongs to the second packet: the copy shows the latest state, not the first packet's
    // 163.
    QCOMPARE(copy.channels[0].value, uint16_t(133));
    QCOMPARE(copy.channels[1].function, InnovateMTSChannel::kAuxiliaryFunction);
    QCOMPARE(int(copy.afrMultiplier), -1);
    QCOMPARE(copy.reply[0], uint8_t(0x77));
    QCOMPARE(copy.previousTime, int64_t(3));
    QCOMPARE(copy.interval, int64_t(4));
}

void TestInnovateStreamHandler::usbWritesAndStopGoThroughTheDevice()
{
    UsbRig rig;
    rig.handler.start();
    QVERIFY(rig.device.isOpen());
    rig.handler.write(QByteArray("\xCE", 1));
    bool written = false;
    // The driver records its other calls as well, so the write is searched for by code and content
    // and not expected at a fixed position.
    for (const FakeLm2Driver::Call& call : rig.driver.calls())
        written |= call.code == Lm2UsbDevice::kWriteCode && call.bytes == "\xCE";
    QVERIFY(written);
    rig.handler.stop();
    QVERIFY(!rig.device.isOpen());
    // Besides the device's own state, the driver must have no handle left open after stop().
    QVERIFY(rig.driver.openHandles().isEmpty());
    // Bytes that come after the stop reach nobody.
    QSignalSpy packets(&rig.handler, &InnovateStreamHandler::MTSPacketRead);
    rig.handler.usbReadEvent();
    QCOMPARE(packets.count(), 0);
}

// No device is passed in, so the handler uses its own on the system's driver. The test expects a
// machine on which that cannot be opened.
void TestInnovateStreamHandler::usbOnTheSystemDriverReportsTheOpenFailure()
{
    InnovateStreamHandler handler;
    handler.setIsUSB(true);
    QSignalSpy errors(&handler, &InnovateStreamHandler::error);
    handler.start();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("open USB failed"));
}

void TestInnovateStreamHandler::damagedPacketsAreLoggedOnceThenCounted()
{
    testsupport::LogCollector log(QStringLiteral("innovatestream"), log4cplus::WARN_LOG_LEVEL);
    UsbRig rig;
    QSignalSpy packets(&rig.handler, &InnovateStreamHandler::MTSPacketRead);
    rig.handler.start();
    rig.driver.deliver(QByteArray::fromHex("B202 B280") + kPacket163);
    QTRY_COMPARE(packets.count(), 1);
    // The four bytes before the good packet count as two damaged ones, yet the log below holds one
    // message. Bytes are handled in order, so once the good packet has arrived the count is final.
    QCOMPARE(rig.handler.assembler().damagedPackets(), uint64_t(2));
    QCOMPARE(log.count(QStringLiteral("damaged packet")), 1);
}

QTEST_GUILESS_MAIN(TestInnovateStreamHandler)
#include "tst_innovatestreamhandler.moc"
