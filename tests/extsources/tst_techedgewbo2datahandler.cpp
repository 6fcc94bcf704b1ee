/*
 * Drives a TechEdgeWBo2DataHandler over a pseudo terminal and checks it mainly by what it logs.
 * Bytes written to the far end with deliver() are read by the stream handler and appear as hex in
 * the "wbo2" log, while the RingRecorder stays at zero. Port name and baud rate are set through
 * usePort() before start(), which has opened the port or reported the failure by the time it
 * returns.
 */
#include "extsources/techedgewbo2datahandler.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"

#include <QSignalSpy>
#include <QTest>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PtyPair;
using testsupport::RingRecorder;

class TestTechEdgeWBo2DataHandler : public QObject
{
    Q_OBJECT
private slots:
    void receivedBytesAreLoggedAndPublishNothing();
    void missingPortReportsOpenFailed();
    void stopClosesThePortAndStartOpensItAgain();
};

namespace {
void usePort(TechEdgeWBo2DataHandler& handler, const QString& name, int baud)
{
    // Starts from the handler's own settings, so the fields not set here keep their values.
    SerialPortSettings settings = handler.serialSettings();
    settings.name = name;
    settings.baudRate = baud;
    handler.setSerialSettings(settings);
}
} // namespace

void TestTechEdgeWBo2DataHandler::receivedBytesAreLoggedAndPublishNothing()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    LogCollector log(QStringLiteral("wbo2"));
    RingRecorder ring;
    TechEdgeWBo2DataHandler handler(QStringLiteral("WBO2"));
    usePort(handler, pty.slavePath(), 38400);
    handler.start();
    QVERIFY(handler.streamHandler().isOpen());
    QTRY_COMPARE(device.lineSettings().baudRate, 38400);

    // The length 4 takes just the written bytes; the log shows them as lowercase hex without
    // separators, 0x5a 0xa5 becoming 5aa5.
    QVERIFY(pty.deliver(QByteArray("\x5a\xa5\x01\xff", 4)));
    QTRY_VERIFY(log.contains(QStringLiteral("TechEdgeWBo2StreamHandler: read:5aa501ff")));
    // The log line above shows that the bytes were read, so this zero count is not merely taken
    // too early.
    QCOMPARE(ring.take(), 0);
}

void TestTechEdgeWBo2DataHandler::missingPortReportsOpenFailed()
{
    LogCollector log(QStringLiteral("wbo2"));
    TechEdgeWBo2DataHandler handler(QStringLiteral("WBO2"));
    usePort(handler, QStringLiteral("/nonexistent/ttyWBO2"), 19200);
    // The spy has to exist before start(), which emits error() before it returns; the count is
    // compared without waiting.
    QSignalSpy errors(&handler.streamHandler(), &TechEdgeWBo2StreamHandler::error);
    handler.start();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("open port failed"));
    QVERIFY(log.hasMessage(QStringLiteral("TechEdgeWBo2StreamHandler: open port failed")));
    QVERIFY(!handler.streamHandler().isOpen());
}

void TestTechEdgeWBo2DataHandler::stopClosesThePortAndStartOpensItAgain()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    LogCollector log(QStringLiteral("wbo2"));
    TechEdgeWBo2DataHandler handler(QStringLiteral("WBO2"));
    usePort(handler, pty.slavePath(), 19200);
    handler.start();
    QVERIFY(handler.streamHandler().isOpen());
    handler.stop();
    QVERIFY(!handler.streamHandler().isOpen());
    handler.start();
    QVERIFY(handler.streamHandler().isOpen());

    // Reading goes on after the reopen.
    QVERIFY(pty.deliver("\x42"));
    QTRY_VERIFY(log.contains(QStringLiteral("TechEdgeWBo2StreamHandler: read:42")));
}

QTEST_GUILESS_MAIN(TestTechEdgeWBo2DataHandler)
#include "tst_techedgewbo2datahandler.moc"
