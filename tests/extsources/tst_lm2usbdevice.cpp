/*
 * Runs an Lm2UsbDevice against a FakeLm2Driver that records each call and can deliver bytes, fail
 * reads or hold them. A test opens, writes to or closes the device, then compares the recorded
 * calls, turned into text, with an expected list. In these logs handle 1 belongs to the device and
 * handle 2 to the reader that open() starts. The reader works concurrently with the test, so its
 * effects are polled with QTRY macros, while results of open(), write() and close() are checked at
 * once. Named locks show whether the device has given its name back.
 */
#include "extsources/lm2usbdevice.h"
#include "platform/namedexclusivelock.h"
#include "support/fakelm2driver.h"
#include "support/logcollector.h"

#include <QCoreApplication>
#include <QTest>

using testsupport::FakeLm2Driver;
using Call = FakeLm2Driver::Call;

namespace {

// Each test its own name: tests of other builds may hold the real one meanwhile.
QString freshLockName()
{
    // The process id separates parallel test runs, the counter separates the tests of one run:
    // process 4711 gets "kovr0 test LM-2 4711-1", then "4711-2".
    static int s_count = 0;
    return QStringLiteral("kovr0 test LM-2 %1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++s_count);
}

// The two zero delays keep open() quick. The long close wait is a ceiling: a loaded machine may
// need time to end the reader, and close() must not give up on it early. The test with the hanging
// reader lowers it to 50.
Lm2UsbLimits fastLimits()
{
    Lm2UsbLimits limits;
    limits.openSettleMs = 0;
    limits.readerStartDelayMs = 0;
    limits.readByteWaitMs = 20;
    limits.closeWaitMs = 10000;
    return limits;
}

// "open 1", "control 1 0x22203d 0 (0)", "close 2" ...: calls as text, for readable failures.
QString describe(const Call& call)
{
    switch (call.kind) {
    case Call::Kind::Open:
        return QStringLiteral("open %1 %2").arg(call.path).arg(qint64(call.handle));
    case Call::Kind::Close:
        return QStringLiteral("close %1").arg(qint64(call.handle));
    case Call::Kind::Control:
        break;
    }
    // The code is printed in hex, the input word and buffer size in decimal. Bytes follow after a
    // space when there are some, so a two-byte write of CE F3 ends in "(2) cef3".
    return QStringLiteral("control %1 0x%2 %3 (%4)%5")
        .arg(qint64(call.handle))
        .arg(call.code, 0, 16)
        .arg(call.inputWord)
        .arg(call.bufferSize)
        .arg(call.bytes.isEmpty() ? QString() : QStringLiteral(" ") + call.bytes.toHex());
}

QStringList describe(const QList<Call>& calls)
{
    QStringList lines;
    for (const Call& call : calls)
        lines << describe(call);
    return lines;
}

// Gives eight lines: for each index from 0 to 3 the setup code, then the follow code. Both open()
// and close() are expected to send this sequence, in this order.
QStringList setupCalls(Lm2Driver::Handle handle)
{
    QStringList lines;
    for (uint32_t index = 0; index < 4; ++index) {
        lines << describe(Call::control(handle, Lm2UsbDevice::kSetupCode, index));
        lines << describe(Call::control(handle, Lm2UsbDevice::kSetupFollowCode, index));
    }
    return lines;
}

// Calls of the reader fall between those of the test at unpredictable places. Filtering by handle
// gives a sequence that can be compared exactly.
QStringList callsOn(const QList<Call>& calls, Lm2Driver::Handle handle)
{
    QList<Call> on;
    for (const Call& call : calls) {
        if (call.handle == handle)
            on << call;
    }
    return describe(on);
}

// Meant for polling: once it is true, the reader has opened its handle and reached its read loop,
// so a test can clear the log or change the driver's behaviour from a known point.
bool readerHasRead(const FakeLm2Driver& driver)
{
    for (const Call& call : driver.calls()) {
        if (call.code == Lm2UsbDevice::kReadCode)
            return true;
    }
    return false;
}

const QString kPath = QString::fromLatin1(Lm2UsbDevice::kDevicePath);

} // namespace

// Each slot builds its own device and, except for the last, its own fake driver, so no test relies
// on what another one left behind.
class TestLm2UsbDevice : public QObject
{
    Q_OBJECT
private slots:
    void openSetsUpTheDeviceThenTheReaderReadsOnItsOwnHandle();
    void writeSendsTheBytesThroughTheWriteCall();
    void writeOnAClosedDeviceSendsNothing();
    void secondOpenIsRefusedAndTheFirstKeepsWorking();
    void anotherHolderOfTheNameKeepsTheDeviceClosed();
    void absentDeviceDoesNotOpenAndLeavesTheNameFree();
    void fullRingLosesFurtherBytesAndKeepsTheStoredOnes();
    void closeRunsTheSetupCallsThenEndsTheReaderAndClosesTheDevice();
    void closeOnAClosedDeviceDoesNothing();
    void failingReadEndsTheReader();
    void readerHangingInTheDriverIsLeftBehindByClose();
    void systemDriverReportsTheDeviceAbsent();
};

void TestLm2UsbDevice::openSetsUpTheDeviceThenTheReaderReadsOnItsOwnHandle()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    QCOMPARE(device.open(), 1);
    QVERIFY(device.isOpen());
    // open() may return before the reader has made its first call, so the log is taken once a read
    // shows up in it.
    QTRY_VERIFY(readerHasRead(driver));
    const QStringList calls = describe(driver.calls());
    QStringList expected{ QStringLiteral("open %1 1").arg(kPath) };
    expected << setupCalls(1) << QStringLiteral("open %1 2").arg(kPath)
             << describe(Call::control(2, Lm2UsbDevice::kReadCode, 2, 64));
    // The reader goes on reading, so the log can be longer than expected. Its first 11 lines are
    // compared: one open, eight setup calls, the reader's open and its first read.
    QCOMPARE(calls.mid(0, expected.size()), expected);
}

void TestLm2UsbDevice::writeSendsTheBytesThroughTheWriteCall()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    QCOMPARE(device.open(), 1);
    // Drops the open and setup calls on handle 1, so the write is the one call left to compare
    // there.
    driver.clearCalls();
    QCOMPARE(device.write(2, "\xCE\xF3"), 1);
    QStringList expected{ describe(Call::control(1, Lm2UsbDevice::kWriteCode, 3, 2)) + " cef3" };
    QCOMPARE(callsOn(driver.calls(), 1), expected);
}

void TestLm2UsbDevice::writeOnAClosedDeviceSendsNothing()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    // A closed device answers 3, where the completed write in the test above answers 1.
    QCOMPARE(device.write(3, "\x01\x02\x03"), 3);
    QVERIFY(driver.calls().isEmpty());
}

void TestLm2UsbDevice::secondOpenIsRefusedAndTheFirstKeepsWorking()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    QCOMPARE(device.open(), 1);
    QCOMPARE(device.open(), 0);
    QVERIFY(device.isOpen());
    // The byte travels through the reader before readByte() can return it, hence the poll that
    // follows.
    driver.deliver("\x42");
    QTRY_VERIFY(device.bytesAvailable());
    QCOMPARE(device.readByte(), std::optional<uint8_t>(0x42));
    // Only the first open reached the driver.
    int opens = 0;
    // The reader's open carries handle 2 and is left out of the count by the handle test.
    for (const Call& call : driver.calls())
        opens += call.kind == Call::Kind::Open && call.handle == 1;
    QCOMPARE(opens, 1);
}

void TestLm2UsbDevice::anotherHolderOfTheNameKeepsTheDeviceClosed()
{
    const QString name = freshLockName();
    FakeLm2Driver first;
    // A separate driver for the second device: its empty log proves that the name is tried before
    // the driver is touched.
    FakeLm2Driver second;
    Lm2UsbDevice holder(first, name, fastLimits());
    Lm2UsbDevice other(second, name, fastLimits());
    QCOMPARE(holder.open(), 1);
    QCOMPARE(other.open(), 0);
    QVERIFY(second.calls().isEmpty());
    holder.close();
    QCOMPARE(other.open(), 1);
}

void TestLm2UsbDevice::absentDeviceDoesNotOpenAndLeavesTheNameFree()
{
    const QString name = freshLockName();
    FakeLm2Driver driver;
    driver.setPresent(false);
    Lm2UsbDevice device(driver, name, fastLimits());
    QCOMPARE(device.open(), 0);
    QVERIFY(!device.isOpen());
    // The failed open is the whole log, so neither the setup calls nor a reader followed it.
    QCOMPARE(describe(driver.calls()),
             QStringList{
                 QStringLiteral("open %1 %2").arg(kPath).arg(qint64(Lm2Driver::kInvalidHandle)) });
    NamedExclusiveLock lock(name);
    QVERIFY(lock.tryAcquire());
}

void TestLm2UsbDevice::fullRingLosesFurtherBytesAndKeepsTheStoredOnes()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    testsupport::LogCollector log(QStringLiteral("innovatestream"), log4cplus::WARN_LOG_LEVEL);
    QCOMPARE(device.open(), 1);
    QByteArray sent;
    for (int i = 0; i < 513; ++i)
        sent.append(char(i % 251));
    driver.deliver(sent);
    QTRY_VERIFY(driver.allTaken());
    // 511 fit; the 512th and 513th found the ring full, a loss logged once.
    QCOMPARE(device.lostBytes(), uint64_t(2));
    QCOMPARE(log.count(QStringLiteral("ring full")), 1);
    QCOMPARE(device.readByte(), std::optional<uint8_t>(uint8_t(sent[0])));
    // One slot is free again, so the next byte is kept.
    driver.deliver("\xEE");
    QTRY_VERIFY(driver.allTaken());
    QCOMPARE(device.lostBytes(), uint64_t(2));
    QByteArray read;
    while (device.bytesAvailable()) {
        const std::optional<uint8_t> byte = device.readByte();
        QVERIFY(byte);
        read.append(char(*byte));
    }
    // Of the 511 stored bytes the first was read above. Indexes 1 to 510 remain, then the late
    // byte; indexes 511 and 512 are the two lost ones.
    QCOMPARE(read, sent.mid(1, 510) + "\xEE");
    QCOMPARE(device.readByte(), std::nullopt);
}

void TestLm2UsbDevice::closeRunsTheSetupCallsThenEndsTheReaderAndClosesTheDevice()
{
    const QString name = freshLockName();
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, name, fastLimits());
    QCOMPARE(device.open(), 1);
    QTRY_VERIFY(readerHasRead(driver));
    // Cleared after the reader's first read, so the setup calls found below come from close() and
    // not from open().
    driver.clearCalls();
    device.close();
    QVERIFY(!device.isOpen());
    const QList<Call> calls = driver.calls();
    QCOMPARE(callsOn(calls, 1), setupCalls(1) << QStringLiteral("close 1"));
    // The reader closed its own handle before the device was closed.
    const QStringList all = describe(calls);
    // indexOf gives -1 for a missing line, which would pass the "less than" check below, so the
    // presence of "close 2" is checked first.
    QVERIFY2(all.indexOf(QStringLiteral("close 2")) >= 0, qPrintable(all.join('\n')));
    QVERIFY(all.indexOf(QStringLiteral("close 2")) < all.indexOf(QStringLiteral("close 1")));
    QVERIFY(driver.openHandles().isEmpty());
    QVERIFY(!device.bytesAvailable());
    NamedExclusiveLock lock(name);
    QVERIFY(lock.tryAcquire());
}

void TestLm2UsbDevice::closeOnAClosedDeviceDoesNothing()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    // Closing a device that was never opened must not spoil the open that follows.
    device.close();
    QCOMPARE(device.open(), 1);
    device.close();
    driver.clearCalls();
    device.close();
    QVERIFY(driver.calls().isEmpty());
}

void TestLm2UsbDevice::failingReadEndsTheReader()
{
    FakeLm2Driver driver;
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    testsupport::LogCollector log(QStringLiteral("innovatestream"));
    QCOMPARE(device.open(), 1);
    QTRY_VERIFY(readerHasRead(driver));
    driver.setReadsFail(true);
    // The reader closes handle 2 itself after the failed read. Handle 1 stays open until close(),
    // which must also cope with a reader that has already ended.
    QTRY_COMPARE(driver.openHandles(), QList<Lm2Driver::Handle>{ 1 });
    QVERIFY(log.contains(QStringLiteral("read call failed"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!device.bytesAvailable());
    device.close();
    QVERIFY(driver.openHandles().isEmpty());
}

void TestLm2UsbDevice::readerHangingInTheDriverIsLeftBehindByClose()
{
    const QString name = freshLockName();
    FakeLm2Driver driver;
    Lm2UsbLimits limits = fastLimits();
    limits.closeWaitMs = 50;
    Lm2UsbDevice device(driver, name, limits);
    testsupport::LogCollector log(QStringLiteral("innovatestream"));
    QCOMPARE(device.open(), 1);
    QTRY_VERIFY(readerHasRead(driver));
    driver.holdReads(true);
    // Waits until a read is really stuck in the driver; otherwise close() could still meet a
    // reader able to end in time.
    QTRY_VERIFY(driver.readsHeld() == 1);
    device.close();
    QVERIFY(log.contains(QStringLiteral("did not end"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!device.isOpen());
    // The device's handle is closed and its name is free, although the reader still holds handle
    // 2.
    QCOMPARE(driver.openHandles(), QList<Lm2Driver::Handle>{ 2 });
    NamedExclusiveLock lock(name);
    QVERIFY(lock.tryAcquire());
    // Once the driver lets go, the reader ends on its own.
    driver.holdReads(false);
    // This wait also keeps the local driver alive until the abandoned reader has closed its
    // handle.
    QTRY_VERIFY(driver.openHandles().isEmpty());
}

void TestLm2UsbDevice::systemDriverReportsTheDeviceAbsent()
{
#ifdef Q_OS_WIN
    QSKIP("the system driver is the real one on Windows");
#else
    Lm2Driver& driver = Lm2Driver::system();
    QCOMPARE(driver.open(kPath), Lm2Driver::kInvalidHandle);
    uint8_t buffer[64];
    // Starts at 99 so that the 0 checked below proves that a failing control call sets the count.
    uint32_t count = 99;
    QVERIFY(!driver.control(1, Lm2UsbDevice::kReadCode, 2, buffer, sizeof buffer, &count));
    QCOMPARE(count, uint32_t(0));
    Lm2UsbDevice device(driver, freshLockName(), fastLimits());
    QCOMPARE(device.open(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestLm2UsbDevice)
#include "tst_lm2usbdevice.moc"
