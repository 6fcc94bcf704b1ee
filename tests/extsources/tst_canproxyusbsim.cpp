/*
 * Runs CANProxyUsbSim on a pseudo terminal and checks that it answers one exact request with a
 * fixed reply and leaves other input unanswered. Rig puts the simulator on its own thread while
 * the test writes and reads on the master side. A test that exchanges data waits for listening()
 * before it writes, and stop() ends first the loop and then the thread.
 */
#include "extsources/canproxyusbsim.h"
#include "support/logcollector.h"
#include "support/ptypair.h"

#include <QTest>
#include <QThread>

#include <memory>

using testsupport::PtyPair;

namespace {

const QByteArray kRequest = "t6F1412021a80";
// Eleven lines of 21 characters and a carriage return, 242 bytes in all; these frames carry no
// time stamp digits.
const QByteArray kReply = "t6128F1103C5A80000007\r"
                          "t6128F121809000000500\r"
                          "t6128F122115742200710\r"
                          "t6128F123170808023031\r"
                          "t6128F1244D4303030100\r"
                          "t6128F125000000000779\r"
                          "t6128F126796030009786\r"
                          "t6128F127303038395346\r"
                          "t6128F128303030383953\r"
                          "t6128F129463041314D43\r"
                          "t6128F12A42AAAAAAAAAA\r";

// The simulator on a thread of its own; the test plays the peer on the master side.
struct Rig
{
    PtyPair pty;
    CANProxyUsbSim sim;
    QThread thread;

    explicit Rig(const QString& portName = QString())
    {
        sim.setPortName(portName.isEmpty() ? pty.slavePath() : portName);
        sim.moveToThread(&thread);
        // The simulator already belongs to the thread at this point, so runLoop() runs there and
        // not in the test.
        QObject::connect(&thread, &QThread::started, &sim, &CANProxyUsbSim::runLoop);
        thread.start();
    }
    // Bytes sent before the port opened are flushed by its opening.
    bool listening() const
    {
        return QTest::qWaitFor([this] { return sim.isListening(); }, 5000);
    }
    bool stop()
    {
        // The loop has to be told first: quit() ends just the event loop, and the thread can
        // finish after runLoop() has returned.
        sim.stop();
        thread.quit();
        return thread.wait(5000);
    }
    // A QThread destroyed while it runs aborts the program. After an explicit stop() this second
    // call finds the thread finished.
    ~Rig() { stop(); }
};

} // namespace

class TestCANProxyUsbSim : public QObject
{
    Q_OBJECT
private slots:
    void answersTheRequestWithElevenFrames();
    void ignoresAnyOtherInput_data();
    void ignoresAnyOtherInput();
    void stopEndsTheLoop();
};

void TestCANProxyUsbSim::answersTheRequestWithElevenFrames()
{
    Rig rig;
    QVERIFY2(rig.pty.isValid(), qPrintable(rig.pty.error()));
    QVERIFY(rig.listening());
    QCOMPARE(CANProxyUsbSim::reply(), kReply);
    QVERIFY(rig.pty.write(kRequest));
    QCOMPARE(rig.pty.readExactly(int(kReply.size()), 5000), kReply);
}

void TestCANProxyUsbSim::ignoresAnyOtherInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("request with a line end") << kRequest + "\r";
    QTest::newRow("other letter case") << QByteArray("t6F1412021A80");
    QTest::newRow("another frame") << QByteArray("t0AA00001\r");
}

void TestCANProxyUsbSim::ignoresAnyOtherInput()
{
    QFETCH(QByteArray, input);
    testsupport::LogCollector log(QStringLiteral("can"));
    Rig rig;
    QVERIFY(rig.listening());
    QVERIFY(rig.pty.write(input));
    // The simulator logs each gathered input once it has been compared.
    QTRY_VERIFY(log.contains(QString::fromLatin1(input.toHex())));
    // Written before the log entry appeared, the request could be gathered together with the first
    // input and would then not match.
    QVERIFY(rig.pty.write(kRequest));
    QCOMPARE(rig.pty.readExactly(int(kReply.size()), 5000), kReply);
    // An answer to the first input would have left 242 more bytes here.
    QCOMPARE(rig.pty.readAvailable(), QByteArray());
}

void TestCANProxyUsbSim::stopEndsTheLoop()
{
    Rig rig;
    QVERIFY(rig.listening());
    QVERIFY(rig.pty.write(kRequest));
    QCOMPARE(rig.pty.readExactly(int(kReply.size()), 5000), kReply);
    QVERIFY(rig.stop());
    QVERIFY(!rig.sim.isListening());

    // This port cannot be opened, so there is no wait for listening(); stopping must work all the
    // same.
    Rig missing(QStringLiteral("/nonexistent/ttyCAN0"));
    QVERIFY(missing.stop());
}

QTEST_GUILESS_MAIN(TestCANProxyUsbSim)
#include "tst_canproxyusbsim.moc"
