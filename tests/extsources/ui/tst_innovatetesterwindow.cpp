/*
 * Operates the Innovate tester window through its widgets, as a user would, with a fake device on
 * the other end of a pseudo-terminal. In simulation mode the window plays the device: it sends
 * data packets on a timer and answers queries. In stream mode it reads packets sent by the fake
 * device and prints what it makes of them. Results are checked in the output pane, often as the
 * lines added since a remembered count, and in the bytes the fake device received.
 */
#include "extsources/ui/innovatetesterwindow.h"
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"
#include "support/tempworkdir.h"
#include "support/windowactivation.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using testsupport::FakeSerialDevice;
using testsupport::PtyPair;

namespace {

// The answer to a query byte F3, as its code word shows: 01 73 is 1 * 128 + 0x73 = 0xF3. fromHex()
// skips the blank, which only groups digits.
const QByteArray kFeAnswer = QByteArray::fromHex("A285017311204D54586203 87");
// The answer to a query byte CE: code word 01 4E is 128 + 0x4E = 0xCE. Its header 85 counts five
// words, the ten bytes that follow.
const QByteArray kCeAnswer = QByteArray::fromHex("A285014E4D5458620000 0000");
const QByteArray kDataPacket = QByteArray::fromHex("B2820111031b");

// The window's widgets by name.
struct Widgets
{
    // Fields are looked up by object name, the timer and the serial port by type alone.
    // findChild() gives null where nothing matches, so a test checks valid() before it uses a
    // pointer. The window owns the widgets and must outlive this struct.
    explicit Widgets(InnovateTesterWindow& window)
        : port(window.findChild<QLineEdit*>(QStringLiteral("txtComPort")))
        , hex(window.findChild<QLineEdit*>(QStringLiteral("txtHex")))
        , asc(window.findChild<QLineEdit*>(QStringLiteral("txtASC")))
        , hexConverted(window.findChild<QLineEdit*>(QStringLiteral("txtHEX")))
        , usb(window.findChild<QCheckBox*>(QStringLiteral("chkUSB")))
        , simulate(window.findChild<QCheckBox*>(QStringLiteral("chkMTSSimulate")))
        , start(window.findChild<QPushButton*>(QStringLiteral("btnStart")))
        , stop(window.findChild<QPushButton*>(QStringLiteral("btnStop")))
        , sendHex(window.findChild<QPushButton*>(QStringLiteral("btnSendHex")))
        , sendCe(window.findChild<QPushButton*>(QStringLiteral("pushButton")))
        , sendF3(window.findChild<QPushButton*>(QStringLiteral("pushF3")))
        , out(window.findChild<QTextEdit*>(QStringLiteral("txtOut")))
        , timer(window.findChild<QTimer*>())
        , serial(window.findChild<QSerialPort*>())
    {
    }

    bool valid() const
    {
        return port && hex && asc && hexConverted && usb && simulate && start && stop && sendHex
            && sendCe && sendF3 && out && timer && serial;
    }
    // An empty pane counts as one line, since splitting an empty text gives one empty string. A
    // count taken before the first output would therefore hide the first line; the tests take
    // theirs after Start has printed.
    QStringList lines() const { return out->toPlainText().split(QLatin1Char('\n')); }
    // The lines appended since the given count.
    QStringList linesSince(qsizetype count) const { return lines().mid(count); }

    QLineEdit* port;
    QLineEdit* hex;
    QLineEdit* asc;
    // Bound to txtHEX, a converter field, whereas hex is bound to txtHex, the text that btnSendHex
    // sends. The two object names differ only in case.
    QLineEdit* hexConverted;
    QCheckBox* usb;
    QCheckBox* simulate;
    QPushButton* start;
    QPushButton* stop;
    QPushButton* sendHex;
    QPushButton* sendCe;
    QPushButton* sendF3;
    QTextEdit* out;
    QTimer* timer;
    QSerialPort* serial;
};

// A reply of the chain: header, code word, payload.
QByteArray replyBytes(uint8_t code, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.append(char(0xA2)).append(char(0x80 | (1 + payload.size() / 2)));
    bytes.append(char(code >> 7)).append(char(code & 0x7F));
    return bytes + payload;
}

} // namespace

class TestInnovateTesterWindow : public QObject
{
    Q_OBJECT
private slots:
    void simulationAnswersQueriesAndSendsData();
    void streamModePrintsPackets();
    void usbOnceChosenStaysChosen();
    void converterRewritesBothFields();
    void sendButtonsGoThroughTheStream();
};

void TestInnovateTesterWindow::simulationAnswersQueriesAndSendsData()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    InnovateTesterWindow window;
    Widgets w(window);
    QVERIFY(w.valid());
    QCOMPARE(w.port->text(), QStringLiteral("COM7"));
    QVERIFY(w.simulate->isChecked());
    QCOMPARE(window.windowTitle(), QStringLiteral("Innovate tester"));

    // Replaces the default COM7 before Start, since the port is opened by that click.
    w.port->setText(pty.slavePath());
    QTest::mouseClick(w.start, Qt::LeftButton);
    QCOMPARE(w.lines().last(), QStringLiteral("simulation"));
    QVERIFY(w.serial->isOpen());
    QCOMPARE(w.timer->interval(), InnovateTesterWindow::kDataPeriodMs);
    // The data packet, again and again.
    QTRY_VERIFY(device.received().count(kDataPacket) >= 2);

    device.send(QByteArray(1, char(0xF3)));
    QTRY_VERIFY(w.lines().contains(QStringLiteral("--> a285017311204d5458620387")));
    QTRY_VERIFY(device.received().contains(kFeAnswer));
    QVERIFY(w.lines().contains(QStringLiteral("f3")));

    // Only the first byte of a chunk counts.
    device.clearReceived();
    device.send(QByteArray("\xCE\xF3", 2));
    QTRY_VERIFY(device.received().contains(kCeAnswer));
    const QStringList lines = w.lines();
    QCOMPARE(lines.filter(QStringLiteral("--> a285014e")).size(), 1);
    // The one answer counted here belongs to the single F3 sent earlier. The F3 in second place of
    // the last chunk added none.
    QCOMPARE(lines.filter(QStringLiteral("--> a2850173")).size(), 1);

    QTest::mouseClick(w.stop, Qt::LeftButton);
    QCOMPARE(w.lines().last(), QStringLiteral("stopped"));
    QVERIFY(!w.serial->isOpen());
    QVERIFY(!w.timer->isActive());
}

void TestInnovateTesterWindow::streamModePrintsPackets()
{
    testsupport::TempWorkDir dir;
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    InnovateTesterWindow window;
    Widgets w(window);
    QVERIFY(w.valid());
    // Simulation is ticked in a new window, so it has to be switched off before Start to get
    // stream mode.
    w.simulate->setChecked(false);
    w.port->setText(pty.slavePath());
    QTest::mouseClick(w.start, Qt::LeftButton);
    QCOMPARE(w.lines().last(), QStringLiteral("started"));

    // A data packet before the answers: nothing after "data response".
    qsizetype mark = w.lines().size();
    const QByteArray aux = QByteArray::fromHex("B2820123 0234");
    device.send(aux);
    QTRY_VERIFY(w.linesSince(mark).contains(QStringLiteral("data response")));
    QStringList since = w.linesSince(mark);
    // Cuts the list at the packet line and compares all that follows, so a channel line printed
    // after "data response" would fail the test.
    QCOMPARE(since.mid(since.indexOf(QStringLiteral("Full MTS Packet read"))),
             (QStringList{ "Full MTS Packet read", "data response" }));

    // Two entries of eight bytes, one for each device. The length is passed explicitly; in the
    // types below, the embedded zero bytes would otherwise end the text early.
    const QByteArray names = QByteArray("\x01LC-1   \x01LC-1   ", 16);
    const QByteArray types = QByteArray("\x00\x00LC-1\x00\x00\x00\x00LC-1\x00\x00", 16);
    mark = w.lines().size();
    device.send(replyBytes(0xCE, names));
    QTRY_VERIFY(w.linesSince(mark).contains(QStringLiteral("query response:ce")));
    since = w.linesSince(mark);
    QCOMPARE(since.mid(since.indexOf(QStringLiteral("query response:ce")) + 1),
             (QStringList{ "devCount:", "2", "devCount:", "2" }));

    device.send(replyBytes(0xF3, types));
    QTRY_VERIFY(w.lines().contains(QStringLiteral("query response:f3")));

    // A lambda channel of 500, and two devices no configuration names: each prints the channel at
    // the same position. The first such packet after a start may be swallowed: send it twice.
    mark = w.lines().size();
    // Numbers are again split into seven-bit halves. 03 74 is 3 * 128 + 116 = 500, the raw value,
    // and the low bit of 43 with 13 gives 128 + 19 = 147, the multiplier printed as 14.7.
    const QByteArray lambdas = QByteArray::fromHex("B2824313 0374");
    device.send(lambdas + lambdas);
    QTRY_VERIFY(!w.linesSince(mark).filter(QStringLiteral(",afr:")).isEmpty());
    const QStringList afr = w.linesSince(mark).filter(QStringLiteral(",afr:"));
    // Each decoded packet prints one line for each of the two devices, so the count is even
    // whether one or both packets got through.
    QCOMPARE(afr.size() % 2, 0);
    QCOMPARE(afr.first(), QStringLiteral("lambda func:raw500lambda func:afrmult147,afr:14.7"));
    QTest::mouseClick(w.stop, Qt::LeftButton);
    QCOMPARE(w.lines().last(), QStringLiteral("stopped"));
}

void TestInnovateTesterWindow::usbOnceChosenStaysChosen()
{
    InnovateTesterWindow window;
    Widgets w(window);
    QVERIFY(w.valid());
    w.simulate->setChecked(false);
    w.usb->setChecked(true);
    // One Start and Stop with the box ticked makes the choice take hold. Only then is the box
    // cleared, so the second Start shows whether clearing it changes anything.
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTest::mouseClick(w.stop, Qt::LeftButton);
    w.usb->setChecked(false);
    const qsizetype mark = w.lines().size();
    QTest::mouseClick(w.start, Qt::LeftButton);
    // No LM-2 driver here: the handler tries USB, not the port named in the field.
    QCOMPARE(w.linesSince(mark), (QStringList{ "open USB failed", "started" }));
}

void TestInnovateTesterWindow::converterRewritesBothFields()
{
    InnovateTesterWindow window;
    Widgets w(window);
    QVERIFY(w.valid());
    w.asc->setText(QStringLiteral("A"));
    QCOMPARE(w.hexConverted->text(), QStringLiteral("41"));

    // The next step types a real key, which reaches the field only while it has the focus in an
    // active window.
    QVERIFY(testsupport::showActive(window));
    w.hexConverted->setFocus();
    QTRY_VERIFY(w.hexConverted->hasFocus());
    w.hexConverted->clear();
    // A single digit is taken as a whole byte: 4 becomes the character with code 4, and the field
    // being typed in is itself rewritten to 04. The clear() before it keeps the earlier 41 out of
    // the result.
    QTest::keyClick(w.hexConverted, Qt::Key_4);
    QCOMPARE(w.hexConverted->text(), QStringLiteral("04"));
    QCOMPARE(w.asc->text(), QString(QChar(4)));
}

void TestInnovateTesterWindow::sendButtonsGoThroughTheStream()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice device(pty);
    InnovateTesterWindow window;
    Widgets w(window);
    QVERIFY(w.valid());
    w.simulate->setChecked(false);
    w.port->setText(pty.slavePath());
    QTest::mouseClick(w.start, Qt::LeftButton);

    const qsizetype mark = w.lines().size();
    QTest::mouseClick(w.sendCe, Qt::LeftButton);
    QTest::mouseClick(w.sendF3, Qt::LeftButton);
    // Blanks between the bytes are accepted and dropped: the pane shows 012aff and the device
    // receives three bytes.
    w.hex->setText(QStringLiteral("01 2a ff"));
    QTest::mouseClick(w.sendHex, Qt::LeftButton);
    QCOMPARE(w.linesSince(mark), (QStringList{ "--> CE", "--> F3", "-->012aff" }));
    // The three sends arrive in click order. As the comparison is exact, it also shows that Start
    // by itself sends nothing in stream mode.
    QTRY_COMPARE(device.received(), QByteArray::fromHex("CEF3012AFF"));
}

QTEST_MAIN(TestInnovateTesterWindow)
#include "tst_innovatetesterwindow.moc"
