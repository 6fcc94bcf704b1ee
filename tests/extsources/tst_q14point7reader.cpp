/*
 * Drives a Q14Point7Reader over a pseudo-terminal against a simulated controller and checks what
 * it sends, hands on and holds back. A run begins with the bytes 0x01 and 0x04, whose answers are
 * handed on, and the data request 0x07. From then on the reader gathers bytes until at least one
 * 21-byte frame is there, emits them, requests the next frame and pauses. Tests that need control
 * over the chunks call startUp() first.
 */
#include "extsources/q14point7reader.h"
#include "support/slccontroller.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using testsupport::SlcController;
using testsupport::slcFrame;
using ReadState = Q14Point7Reader::ReadState;

namespace {

// A reader on the controller's port, its answers recorded.
struct Rig
{
    Rig() { reader.setPortName(controller.portName()); }

    // Runs the handshake and waits until the pause after the first data request is over, so
    // that what the test sends next arrives as chunks of its own.
    bool startUp()
    {
        reader.start();
        // This also works after a stop(), which leaves the state at ReadingFrames: start() has
        // already moved it to AwaitingFirstAnswer when it returns, so the wait can't end on the
        // old state.
        return QTest::qWaitFor(
            [this] { return reader.state() == ReadState::ReadingFrames && !reader.isPausing(); });
    }
    // Sends bytes and waits until the port has taken them.
    bool deliver(const QByteArray& bytes) { return controller.pty().deliver(bytes); }
    QList<QByteArray> chunks() const
    {
        QList<QByteArray> all;
        for (const QList<QVariant>& args : answers)
            all << args.at(0).toByteArray();
        return all;
    }

    // Declaration order matters: the reader uses the controller's port and the spies watch the
    // reader, so each is built after what it depends on and destroyed before it.
    SlcController controller;
    Q14Point7Reader reader;
    QSignalSpy answers{ &reader, &Q14Point7Reader::dataRead };
    QSignalSpy errors{ &reader, &Q14Point7Reader::error };
};

const QByteArray kFirst(1, 0x01);
const QByteArray kSecond(1, 0x04);
const QByteArray kRequest(1, 0x07);

} // namespace

class TestQ14Point7Reader : public QObject
{
    Q_OBJECT
private slots:
    void handshakeSendsTheStartupBytesAndHandsOnEachAnswer();
    void frameInPiecesIsHandedOnOnceAndRequestedOnce();
    void burstOfSeveralFramesIsOneChunkAndEmptiesTheBuffer();
    void missingPortReportsAndLeavesTheReaderIdle();
    void bytesBeforeTheStartWaitInThePort();
    void restartRunsTheHandshakeAgainWithoutTheEarlierHalfFrame();
};

void TestQ14Point7Reader::handshakeSendsTheStartupBytesAndHandsOnEachAnswer()
{
    Rig rig;
    QCOMPARE(rig.reader.state(), ReadState::NotStarted);
    rig.reader.start();
    QCOMPARE(rig.reader.state(), ReadState::AwaitingFirstAnswer);
    QTRY_COMPARE(rig.controller.device().received(), kFirst + kSecond + kRequest);
    QCOMPARE(rig.reader.state(), ReadState::ReadingFrames);
    QCOMPARE(rig.chunks(),
             (QList<QByteArray>{ SlcController::kFirstAnswer, SlcController::kSecondAnswer }));
    QCOMPARE(rig.errors.count(), 0);

    // 14400 is no classic termios rate: the slave must still hold it.
    const testsupport::LineSettings line = rig.controller.device().lineSettings();
    QVERIFY(line.valid);
    QCOMPARE(line.baudRate, 14400);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.parity, 'N');
    QCOMPARE(line.stopBits, 1);
    QVERIFY(!line.hardwareFlow);
}

void TestQ14Point7Reader::frameInPiecesIsHandedOnOnceAndRequestedOnce()
{
    Rig rig;
    QVERIFY(rig.startUp());
    rig.controller.device().clearReceived();
    rig.answers.clear();
    const QByteArray frame = slcFrame(10.0f, 100);
    // The 21 bytes arrive as 8, 8 and 5. After 16 of them there may be neither a chunk nor a new
    // request; the last piece brings both.
    QVERIFY(rig.deliver(frame.left(8)));
    QVERIFY(rig.deliver(frame.mid(8, 8)));
    QCOMPARE(rig.answers.count(), 0);
    QCOMPARE(rig.controller.dataRequests(), 0);
    QVERIFY(rig.deliver(frame.mid(16)));
    QCOMPARE(rig.chunks(), QList<QByteArray>{ frame });
    QVERIFY(rig.reader.isPausing());
    // The record was cleared before the first piece, so equality with one byte proves that the
    // pieces didn't each cause a request.
    QTRY_COMPARE(rig.controller.device().received(), kRequest);
}

void TestQ14Point7Reader::burstOfSeveralFramesIsOneChunkAndEmptiesTheBuffer()
{
    Rig rig;
    QVERIFY(rig.startUp());
    rig.answers.clear();
    // Two frames make 42 bytes; cut to 30 they are one whole frame and nine bytes of the next. The
    // reader doesn't split them but hands on all 30.
    const QByteArray burst = slcFrame(1.0f).repeated(2).left(30);
    QVERIFY(rig.deliver(burst));
    QCOMPARE(rig.chunks(), QList<QByteArray>{ burst });
    // Nothing of the burst is left over to spoil the next frame.
    QVERIFY(QTest::qWaitFor([&rig] { return !rig.reader.isPausing(); }));
    const QByteArray frame = slcFrame(2.0f);
    // Had the nine bytes stayed behind, this chunk would be 30 bytes long instead of 21.
    QVERIFY(rig.deliver(frame));
    QCOMPARE(rig.chunks(), (QList<QByteArray>{ burst, frame }));
}

void TestQ14Point7Reader::missingPortReportsAndLeavesTheReaderIdle()
{
    Q14Point7Reader reader;
    reader.setPortName(QStringLiteral("/nonexistent/ttySLC"));
    QSignalSpy errors(&reader, &Q14Point7Reader::error);
    QSignalSpy answers(&reader, &Q14Point7Reader::dataRead);
    reader.start();
    // No event loop has run since start(), so the error must have been emitted inside the call
    // itself.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("open port failed"));
    QCOMPARE(reader.state(), ReadState::NotStarted);
    QVERIFY(!reader.isPausing());
    QCOMPARE(answers.count(), 0);
}

void TestQ14Point7Reader::bytesBeforeTheStartWaitInThePort()
{
    Rig rig;
    const QByteArray early("\x11\x22\x33", 3);
    QVERIFY(rig.controller.pty().write(early));
    QVERIFY(rig.controller.pty().waitUntilUnread(int(early.size())));
    QCoreApplication::processEvents();
    QCOMPARE(rig.controller.pty().bytesUnreadByPort(), int(early.size()));
    QCOMPARE(rig.answers.count(), 0);
    // Once started, whatever is there counts as the answer to the first byte.
    rig.reader.start();
    // The controller's own answer to 0x01 may already have joined the three bytes, hence a minimum
    // count and a prefix check instead of equality.
    QTRY_VERIFY(rig.answers.count() >= 1);
    QVERIFY(rig.chunks().first().startsWith(early));
}

void TestQ14Point7Reader::restartRunsTheHandshakeAgainWithoutTheEarlierHalfFrame()
{
    Rig rig;
    QVERIFY(rig.startUp());
    QVERIFY(rig.deliver(slcFrame(3.0f).left(10)));
    rig.reader.stop();
    // The state survives a stop, so state() alone can't tell a stopped reader from a running one.
    QCOMPARE(rig.reader.state(), ReadState::ReadingFrames);
    QVERIFY(!rig.reader.isPausing());

    rig.controller.device().clearReceived();
    rig.answers.clear();
    QVERIFY(rig.startUp());
    QCOMPARE(rig.controller.device().received(), kFirst + kSecond + kRequest);
    QCOMPARE(rig.chunks(),
             (QList<QByteArray>{ SlcController::kFirstAnswer, SlcController::kSecondAnswer }));
    // The ten bytes of the stopped run used to be kept and put before the first new frame.
    const QByteArray frame = slcFrame(4.0f);
    QVERIFY(rig.deliver(frame));
    QCOMPARE(rig.chunks().last(), frame);
}

QTEST_GUILESS_MAIN(TestQ14Point7Reader)
#include "tst_q14point7reader.moc"
