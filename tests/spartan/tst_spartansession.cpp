/*
 * Drives a session with a Spartan 3 controller over a serial port, against a scripted controller
 * that answers commands and records them. The tests go from the single command and reply, through
 * reading numbers out of text, to identifying the device and polling it. Identifying comes before
 * polling where the ratio matters, because the session keeps the multiplier it read and divides by
 * it. Failures are checked as closely as successes: the error text, the output left untouched and
 * the commands that must not have been sent.
 */
#include "spartan/spartansession.h"
#include "support/logcollector.h"
#include "support/spartancontroller.h"

#include <QDateTime>
#include <QSerialPort>
#include <QTest>

#include <memory>
#include <optional>

using testsupport::SpartanController;

namespace {

// A session on an open port to the controller; short time-outs, as none of the replies is slow.
struct Rig
{
    Rig()
    {
        // The port name exists only once the controller has been constructed, so the controller
        // has to stay declared before the port. A constructor cannot fail a test, hence the flag
        // that tests check before they use the session.
        port.setPortName(controller.portName());
        opened = port.open(QIODevice::ReadWrite);
        session.setReplyTimeoutMs(60);
    }

    SpartanController controller;
    QSerialPort port;
    bool opened = false;
    // Holds a pointer to the port, so it is declared after it and destroyed before it.
    SpartanSession session{ &port };
};

} // namespace

class TestSpartanSession : public QObject
{
    Q_OBJECT
private slots:
    void exchangeTakesTheReplyLine_data();
    void exchangeTakesTheReplyLine();
    void exchangeDropsWhatCameBeforeTheCommand();
    void exchangeNeedsAnOpenDevice();
    void numbersAreReadFromReplies_data();
    void numbersAreReadFromReplies();
    void identifyReadsTheController_data();
    void identifyReadsTheController();
    void identifyWithoutFirmwareReplyFails();
    void pollReadsTheRatioAndKeepsTheTemperature();
    void pollFailures_data();
    void pollFailures();
};

void TestSpartanSession::exchangeTakesTheReplyLine_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("reply");
    QTest::newRow("LF") << QByteArray("14.7\n") << true << "14.7";
    QTest::newRow("CR LF") << QByteArray("14.7\r\n") << true << "14.7";
    QTest::newRow("CR") << QByteArray("14.7\r") << true << "14.7";
    // A line equal to the command is taken for its echo and skipped; the next row shows that case
    // and surrounding blanks do not matter.
    QTest::newRow("echo first") << QByteArray("H\r\n14.7\r\n") << true << "14.7";
    QTest::newRow("echo in another case, blanks")
        << QByteArray(" h \r\n 14.7 \r\n") << true << "14.7";
    QTest::newRow("empty lines dropped") << QByteArray("\r\n\n\r14.7\r\n") << true << "14.7";
    // Without a line end nothing marks the reply as complete, so the text collected so far counts
    // only when the time-out expires. An echo left over in the same way is still no reply, as a
    // later row checks.
    QTest::newRow("no line end: taken at the time-out") << QByteArray("14.7") << true << "14.7";
    QTest::newRow("second line left") << QByteArray("14.7\r\n15.0\r\n") << true << "14.7";
    QTest::newRow("only the echo") << QByteArray("H\r\n") << false << "";
    QTest::newRow("only the echo, no line end") << QByteArray("H") << false << "";
    QTest::newRow("blank") << QByteArray("  \r\n ") << false << "";
    QTest::newRow("silence") << QByteArray() << false << "";
}

void TestSpartanSession::exchangeTakesTheReplyLine()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, answered);
    QFETCH(QString, reply);
    Rig rig;
    QVERIFY(rig.opened);
    // With no answer scripted the controller stays silent, which is the "silence" row.
    if (!sent.isEmpty())
        rig.controller.answerRaw("H", { sent });
    // A marker that a failed exchange must leave in place.
    QString got = QStringLiteral("untouched");
    QCOMPARE(rig.session.exchange(QStringLiteral(" H "), &got), answered);
    QCOMPARE(got, answered ? reply : QStringLiteral("untouched"));
    // Trimmed, with the line end; LF unless set.
    QTRY_COMPARE(rig.controller.device().received(), QByteArray("H\n"));
}

void TestSpartanSession::exchangeDropsWhatCameBeforeTheCommand()
{
    Rig rig;
    QVERIFY(rig.opened);
    rig.controller.answer("H", { "14.7" });
    // A reply to an earlier command that came after its time-out.
    QVERIFY(rig.controller.pty().write("99.9\r\n"));
    // All 6 bytes of "99.9\r\n" must be waiting before the command goes out. If they arrived
    // later, the session could not tell them from the reply and the test would depend on timing.
    QVERIFY(rig.controller.pty().waitUntilUnread(6));
    QString reply;
    QVERIFY(rig.session.exchange(QStringLiteral("H"), &reply));
    QCOMPARE(reply, QStringLiteral("14.7"));
}

void TestSpartanSession::exchangeNeedsAnOpenDevice()
{
    // Neither a port that was not opened nor a null device may crash the exchange; both just fail.
    QSerialPort closed;
    SpartanSession session(&closed);
    QString reply;
    QVERIFY(!session.exchange(QStringLiteral("H"), &reply));
    SpartanSession none(nullptr);
    QVERIFY(!none.exchange(QStringLiteral("H"), &reply));
}

void TestSpartanSession::numbersAreReadFromReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("number");
    QTest::newRow("point") << "14.7" << true << 14.7;
    QTest::newRow("decimal comma") << "14,7" << true << 14.7;
    QTest::newRow("within text") << "AFR=14.70 ok" << true << 14.7;
    QTest::newRow("signed") << "-3" << true << -3.0;
    QTest::newRow("plus") << "+2.5x" << true << 2.5;
    // Reading stops at the second point, so 1.2 is the number and ".3" is ignored.
    QTest::newRow("first of two") << "1.2.3" << true << 1.2;
    QTest::newRow("integer") << "780" << true << 780.0;
    QTest::newRow("no digits") << "ERR" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestSpartanSession::numbersAreReadFromReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, found);
    QFETCH(double, number);
    const std::optional<double> got = SpartanSession::numberIn(reply);
    QCOMPARE(got.has_value(), found);
    // An empty optional must not be dereferenced; the 0.0 in those rows is only a filler.
    if (found)
        QCOMPARE(*got, number);
}

void TestSpartanSession::identifyReadsTheController_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("multiplier");
    QTest::addColumn<QString>("sensorType");
    QTest::addColumn<double>("afrMultiplier");
    QTest::addColumn<bool>("fromDevice");
    QTest::addColumn<bool>("versionKnown");
    QTest::addColumn<bool>("liveData");
    QTest::newRow("1.12, LSU 4.9") << QByteArray("1.12") << QByteArray("0") << QByteArray("14.1")
                                   << "Bosch LSU 4.9" << 14.1 << true << true << true;
    // Type 0 and type 1 have names; other replies, such as " 7 " in the next row, are passed on
    // trimmed.
    QTest::newRow("2.0, ADV, comma") << QByteArray("v2.0") << QByteArray("1") << QByteArray("14,6")
                                     << "Bosch LSU ADV" << 14.6 << true << true << true;
    // A multiplier of 0 could not serve as a divisor, so the default 14.7 is used and marked as
    // not from the device. Text without a number, as in the last row, ends the same way.
    QTest::newRow("1.11 too old, multiplier 0")
        << QByteArray("1.11") << QByteArray(" 7 ") << QByteArray("0") << "7" << 14.7 << false
        << true << false;
    // An unreadable version does not rule out live data; only a version known to be below 1.12
    // does.
    QTest::newRow("no version, text multiplier")
        << QByteArray("Spartan 3 v") << QByteArray("LSU?") << QByteArray("n/a") << "LSU?" << 14.7
        << false << false << true;
}

void TestSpartanSession::identifyReadsTheController()
{
    QFETCH(QByteArray, firmware);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, multiplier);
    QFETCH(QString, sensorType);
    QFETCH(double, afrMultiplier);
    QFETCH(bool, fromDevice);
    QFETCH(bool, versionKnown);
    QFETCH(bool, liveData);
    Rig rig;
    QVERIFY(rig.opened);
    rig.controller.identifyAs(firmware, type, multiplier);
    // Has to exist before identify runs, or the line checked below would be missed.
    testsupport::LogCollector log(QStringLiteral("spartan"));
    SpartanSession::Info info;
    QString error;
    // Succeeds even for firmware 1.11: the device was identified, and the error text then only
    // tells that live data is missing.
    QVERIFY(rig.session.identify(&info, &error));
    QCOMPARE(info.firmware, QString::fromLatin1(firmware));
    QCOMPARE(info.hardware, QStringLiteral("SP3-HW2"));
    QCOMPARE(info.sensorType, sensorType);
    QCOMPARE(info.afrMultiplier, afrMultiplier);
    QCOMPARE(info.afrMultiplierFromDevice, fromDevice);
    QCOMPARE(info.versionKnown, versionKnown);
    QCOMPARE(info.liveDataSupported, liveData);
    QCOMPARE(error,
             liveData ? QString()
                      : QStringLiteral("Firmware 1.11: live data (H / I) needs firmware "
                                       "1.12 or newer."));
    // For the 1.11 row this gives "Spartan 3: firmware '1.11' hardware 'SP3-HW2' sensor '7' AFR
    // multiplier 14.7 (default)".
    const QString identity
        = QStringLiteral(
              "Spartan 3: firmware '%1' hardware 'SP3-HW2' sensor '%2' AFR multiplier %3")
              .arg(QString::fromLatin1(firmware), sensorType, QString::number(afrMultiplier))
        + (fromDevice ? QString() : QStringLiteral(" (default)"));
    QVERIFY2(log.lines().size() > 0 && log.contains(identity, log4cplus::INFO_LOG_LEVEL),
             qPrintable(log.messages(log4cplus::INFO_LOG_LEVEL).join('\n')));
    // Identifying must not ask for live data, whatever the firmware.
    QVERIFY(!rig.controller.commands().contains("H"));
}

void TestSpartanSession::identifyWithoutFirmwareReplyFails()
{
    Rig rig;
    QVERIFY(rig.opened);
    // The hardware query would be answered, so the failure comes from the firmware query alone.
    // The command list below shows that identify gives up after it instead of waiting out further
    // time-outs.
    rig.controller.answer("GETHW", { "SP3-HW2" });
    QString error;
    QVERIFY(!rig.session.identify(nullptr, &error));
    QCOMPARE(
        error,
        QStringLiteral("No reply from the Spartan 3. It cannot be powered over USB: check 12 V "
                       "power and the grounds, the COM port and 9600 baud."));
    QCOMPARE(rig.controller.commands(), QList<QByteArray>{ "GETFW" });
}

void TestSpartanSession::pollReadsTheRatioAndKeepsTheTemperature()
{
    Rig rig;
    QVERIFY(rig.opened);
    rig.controller.identifyAs("1.12", "0", "14.0");
    rig.controller.answer("H", { "14.7" });
    // One reply for each temperature query, in order. The third poll sends none, so the last "ERR"
    // goes to the fourth.
    rig.controller.answer("I", { "ERR", "780", "ERR" });
    // Both outputs are optional. The call is needed for the 14.0 that the session keeps: lambda is
    // then 14.7 / 14.0 = 1.05, not 14.7 / 14.7 = 1.
    QVERIFY(rig.session.identify(nullptr, nullptr));

    struct Step
    {
        bool withTemperature;
        bool hasTemperature;
        double temperature;
    };
    const QList<Step> steps{
        { true, false, 0 }, // no number yet: no temperature
        { true, true, 780 },
        { false, true, 780 }, // kept across polls
        { true, true, 780 }, // a failed read keeps the last one
    };
    for (const Step& step : steps) {
        // Fresh for each poll, so a temperature of 780 in the last two steps can only come from
        // the session.
        SpartanSession::Reading reading;
        QString error;
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(rig.session.poll(step.withTemperature, &reading, &error));
        QVERIFY(reading.timestampMs >= before
                && reading.timestampMs <= QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(reading.afr, 14.7);
        QCOMPARE(reading.lambda, 14.7 / 14.0);
        QCOMPARE(reading.hasTemperature, step.hasTemperature);
        QCOMPARE(reading.temperature, step.temperature);
    }
    // Polls one, two and four asked for the temperature; the ratio is read in all four.
    QCOMPARE(rig.controller.commands().count("I"), 3);
    QCOMPARE(rig.controller.commands().count("H"), 4);
}

void TestSpartanSession::pollFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("error");
    QTest::newRow("no number") << QList<QByteArray>{ "ERR\r\n" } << "H: no number in 'ERR'.";
    QTest::newRow("no reply") << QList<QByteArray>{} << "No reply to H.";
}

void TestSpartanSession::pollFailures()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, error);
    Rig rig;
    QVERIFY(rig.opened);
    if (!replies.isEmpty())
        rig.controller.answerRaw("H", replies);
    SpartanSession::Reading reading;
    // A ratio no reply here could give, to show that a failed poll does not write it.
    reading.afr = -1;
    QString got;
    // Asks for the temperature too, so that its absence from the command list means something.
    QVERIFY(!rig.session.poll(true, &reading, &got));
    QCOMPARE(got, error);
    QCOMPARE(reading.afr, -1.0);
    // No temperature read after a failed ratio.
    QCOMPARE(rig.controller.commands(), QList<QByteArray>{ "H" });
}

// Provides a core application without a GUI, for the serial port and for the event processing
// while QTRY_COMPARE waits.
QTEST_GUILESS_MAIN(TestSpartanSession)
#include "tst_spartansession.moc"
