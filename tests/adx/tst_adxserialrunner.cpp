/*
 * Runs AdxSerialRunner against a scripted unit on the far side of a pseudo-terminal and checks how
 * it loads a definition, sets the port, connects, polls, decodes and disconnects. The tests
 * register request and reply pairs, call run() and compare the result with the bytes the unit
 * heard, the port settings asked for and the log lines. Between runs the runner keeps the loaded
 * file, the applied rate, the connection and the count of failures, so the order of the calls
 * within a test matters. init() builds the whole chain anew for each test, and cleanup() takes it
 * down from the runner to the pseudo-terminal.
 */
#include "adx/adxdefinitionparser.h"
#include "adx/adxserialrunner.h"
#include "support/adxdemo.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PtyPair;

namespace {

using namespace testsupport::adxdemo;

// A unit without a connect command whose values have no parent packet.
const QByteArray kLooseDefinition = R"(<ADXFORMAT><ADXHEADER><baud>9600</baud>
    <monitorcmd>M</monitorcmd></ADXHEADER>
  <ADXCSENDCOMMAND id="Q"><bytestring>51</bytestring></ADXCSENDCOMMAND>
  <ADXCLISTENPACKET id="R" idhash="0x10"><headerstring>52</headerstring>
    <packetbodylength>2</packetbodylength></ADXCLISTENPACKET>
  <ADXMACRO id="M"><NODE commandID="Q"/><NODE commandID="R"/></ADXMACRO>
  <ADXVALUE id="FIRST" idhash="0x20"><packetoffset>0</packetoffset></ADXVALUE>
  <ADXVALUE id="SECOND" idhash="0x21"><packetoffset>1</packetoffset></ADXVALUE>
  <ADXVALUE id="BEYOND" idhash="0x22"><packetoffset>5</packetoffset></ADXVALUE>
  <ADXBITMASK id="LOW_BIT" idhash="0x30"><operand>1</operand><result>1</result></ADXBITMASK>
</ADXFORMAT>)";

// Another unit on the same line: its connect command only sends.
const QByteArray kOtherDefinition = R"(<ADXFORMAT><ADXHEADER><baud>19200</baud>
    <connectcmd>HELLO</connectcmd><monitorcmd>POLL</monitorcmd></ADXHEADER>
  <ADXCSENDCOMMAND id="HELLO"><bytestring>0102</bytestring></ADXCSENDCOMMAND>
  <ADXCSENDCOMMAND id="ASK"><bytestring>0304</bytestring></ADXCSENDCOMMAND>
  <ADXCLISTENPACKET id="DATA" idhash="0x10"><headerstring>05</headerstring>
    <packetbodylength>1</packetbodylength></ADXCLISTENPACKET>
  <ADXMACRO id="POLL"><NODE commandID="ASK"/><NODE commandID="DATA"/></ADXMACRO>
  <ADXVALUE id="LEVEL" idhash="0x20"><parentcmdidhash>0x10</parentcmdidhash></ADXVALUE>
</ADXFORMAT>)";

// Keeps the order of the readings, so comparing the ids also checks the order in which they were
// decoded.
QStringList idsOf(const QList<AdxReading>& readings)
{
    QStringList ids;
    for (const AdxReading& r : readings)
        ids.append(r.id);
    return ids;
}

// Sets the modification time ahead of now, so the file looks changed even when it was written a
// moment ago and the clock of the file system is coarse. Returns false if the open or the change
// of time fails.
bool touch(const QString& path, int secondsAhead)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(secondsAhead),
                            QFileDevice::FileModificationTime);
}

} // namespace

class TestAdxSerialRunner : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void decodesWithAndWithoutEcho_data();
    void decodesWithAndWithoutEcho();
    void reportsBrokenReplies_data();
    void reportsBrokenReplies();
    void checksThePortBeforeAnyIo();
    void reconnectsAfterTwoFailuresInARow();
    void countsAsConnectedWhenOnlyTheMonitorAnswers();
    void reloadsATouchedFileWithoutLeaving();
    void leavesTheOldUnitBeforeLoadingAnotherFile();
    void configuresThePortOnlyWhenTheRateChanges();
    void appliesPortSettingsToSerialPorts_data();
    void appliesPortSettingsToSerialPorts();
    void leaveSendsTheDisconnectCommand();
    void refusesCommandsWithoutDataPackets_data();
    void refusesCommandsWithoutDataPackets();
    void decodesUnparentedValuesFromTheMonitorPacket();

private:
    // The unit answers a request; an echoing adapter first hears the request itself.
    void answer(const QByteArray& request, const QByteArray& reply, bool echo = false)
    {
        // With echo the request and the reply arrive as one run of bytes: request 51 and reply 52
        // 05 07 give 51 52 05 07.
        m_device->addRule(request, echo ? request + reply : reply);
    }
    // Covers the wake-up and both data requests. The disconnect bytes kQuiet get no rule, so that
    // command goes unanswered.
    void answerDemo(bool echo = false)
    {
        answer(kWake, kAck, echo);
        answer(kRequestBlock, kBlock, echo);
        answer(kRequestTemps, kTemps, echo);
    }
    // Returns an empty string when the file could not be written. The file name matters, as the
    // runner quotes it in its errors.
    QString writeDefinition(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir->filePath(name);
        return testsupport::writeBytes(path, content) ? path : QString();
    }

    // The members from here to the runner build on one another: the port opens the slave of this
    // pair, and the runner works through a bare pointer to the port.
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<FakeSerialDevice> m_device;
    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AdxSerialRunner> m_runner;
    QString m_demo;
    QList<QPair<int, int>> m_portCalls; // baud and parity, as the runner asked
};

void TestAdxSerialRunner::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    m_device = std::make_unique<FakeSerialDevice>(*m_pty);
    m_port = std::make_unique<QSerialPort>(m_pty->slavePath());
    QVERIFY2(m_port->open(QIODevice::ReadWrite), qPrintable(m_port->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    m_demo = writeDefinition("demo_engine.adx", definition());
    QVERIFY(!m_demo.isEmpty());
    m_portCalls.clear();
    // The callback notes each request before passing it on, so the tests can count the calls while
    // the port really changes its rate. It uses m_port and m_portCalls, which must outlive the
    // runner.
    m_runner = std::make_unique<AdxSerialRunner>(m_port.get(), [this](int baud, int parity) {
        m_portCalls.append({ baud, parity });
        AdxSerialRunner::applyPortSettings(m_port.get(), baud, parity);
    });
}

void TestAdxSerialRunner::cleanup()
{
    // The runner goes first because it does not own the port, and the device goes before the pair
    // it was built on.
    m_runner.reset();
    m_port.reset();
    m_device.reset();
    m_pty.reset();
    m_dir.reset();
}

void TestAdxSerialRunner::decodesWithAndWithoutEcho_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("trailing");
    QTest::newRow("no echo") << false << QByteArray();
    QTest::newRow("echo") << true << QByteArray();
    QTest::newRow("no echo, bytes beyond the packet") << false << QByteArray::fromHex("5555");
    QTest::newRow("echo, bytes beyond the packet") << true << QByteArray::fromHex("ff");
}

void TestAdxSerialRunner::decodesWithAndWithoutEcho()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, trailing);
    // The surplus bytes follow the acknowledgement as well as the data packet, so they are in the
    // way of the next request each time.
    answer(kWake, kAck + trailing, echo);
    answer(kRequestBlock, kBlock + trailing, echo);

    // The second round polls over the existing connection and also shows that surplus bytes from
    // the first round do not end up in the next reply.
    for (int round = 0; round < 2; ++round) {
        const AdxSerialRunner::Result result = m_runner->run(m_demo, QString());
        QVERIFY2(result.ok, qPrintable(result.error));
        // The demo definition has five values and one bit. These four belong to the BLOCK packet,
        // and the other two come only with TEMPERATURES.
        QCOMPARE(idsOf(result.readings), (QStringList{ "RPM", "BATTERY", "GEAR", "AC_ON" }));
        QCOMPARE(result.readings[0].value, 2000.0);
        QCOMPARE(result.readings[1].value, 13.8);
        QCOMPARE(result.readings[2].value, 3.0);
        QCOMPARE(result.readings[3].value, 1.0);
        QVERIFY(result.messages.isEmpty());
    }
    QVERIFY(m_runner->isConnected());
    // Connected once, then polled twice.
    QCOMPARE(m_device->received(), kWake + kRequestBlock + kRequestBlock);
}

void TestAdxSerialRunner::reportsBrokenReplies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("error");

    QByteArray badSum = kBlock;
    // Flipping one bit of the last byte spoils the checksum and leaves header and length right, so
    // the earlier checks pass.
    badSum[badSum.size() - 1] = char(badSum.back() ^ 0x01);
    QByteArray badHeader = kBlock;
    // BLOCK starts with 80 0a, and the second byte equals its length of 10. Only the first byte is
    // changed, so the error shows 810a against 800a.
    badHeader[0] = char(0x81);
    // An empty command stands for the monitor command, and the error then begins with "monitor" in
    // place of a command name.
    QTest::newRow("short") << "" << kRequestBlock << kBlock.left(5) << false
                           << "monitor: BLOCK: 5 of 10 bytes";
    // The count is still 5, as the echoed request is taken off before the bytes are counted.
    QTest::newRow("short, echo removed first")
        << "" << kRequestBlock << kBlock.left(5) << true << "monitor: BLOCK: 5 of 10 bytes";
    QTest::newRow("header") << "" << kRequestBlock << badHeader << false
                            << "monitor: BLOCK: header 810a, expected 800a";
    QTest::newRow("checksum") << "" << kRequestBlock << badSum << true
                              << "monitor: BLOCK: checksum";
    // The second header byte of TEMPS is no length, so its last byte is data, not a checksum.
    QTest::newRow("no checksum without a length byte")
        << "TEMPERATURES" << kRequestTemps << QByteArray::fromHex("f49550000001") << false << "";
    // The reply has the right length but the wrong second byte, so it is refused because of its
    // header and nothing is decoded.
    QTest::newRow("header of another command")
        << "TEMPERATURES" << kRequestTemps << QByteArray::fromHex("f49650000000") << false
        << "TEMPERATURES: TEMPS: header f496, expected f495";
}

void TestAdxSerialRunner::reportsBrokenReplies()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, echo);
    QFETCH(QString, error);
    // The wake-up has to succeed in every row. Otherwise the run would end with a "connect: "
    // error and not the one under test.
    answer(kWake, kAck, echo);
    answer(request, reply, echo);

    const AdxSerialRunner::Result result = m_runner->run(m_demo, command);
    QCOMPARE(result.error, error);
    // An empty error in the table marks a row that is expected to succeed.
    QCOMPARE(result.ok, error.isEmpty());
    if (result.ok)
        QCOMPARE(idsOf(result.readings), (QStringList{ "COOLANT", "OIL_DELTA" }));
    else
        QVERIFY(result.readings.isEmpty());
}

void TestAdxSerialRunner::checksThePortBeforeAnyIo()
{
    QString error;
    // Loading alone needs no open port, and it supplies the steps that are run after the port is
    // closed.
    QVERIFY(m_runner->load(m_demo, &error));
    m_port->close();
    QVERIFY(!m_runner->runSteps(m_runner->loadedDefinition().steps("MONITOR"), nullptr, &error));
    QCOMPARE(error, QString("serial port not open"));
    // The port is checked before the rate is applied, so the configurer has not been called.
    QVERIFY(m_portCalls.isEmpty());
    // Through run() the same failure turns up while connecting and gets that prefix.
    QCOMPARE(m_runner->run(m_demo, QString()).error, QString("connect: serial port not open"));

    // Has neither a port nor a configurer. Even an empty list of steps is refused, so the port is
    // checked before the steps are looked at.
    AdxSerialRunner portless(nullptr, {});
    error.clear();
    QVERIFY(!portless.runSteps({}, nullptr, &error));
    QCOMPARE(error, QString("serial port not open"));
    QVERIFY(m_device->received().isEmpty());
}

void TestAdxSerialRunner::reconnectsAfterTwoFailuresInARow()
{
    answer(kWake, kAck);
    answer(kRequestBlock, kBlock);
    answer(kRequestTemps, QByteArray::fromHex("f49650000000")); // always the wrong header
    LogCollector log("serial");
    const QString warning = "ADX: request failed twice, connecting again on the next run";

    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QVERIFY(!m_runner->run(m_demo, "TEMPERATURES").ok);
    QVERIFY(m_runner->run(m_demo, QString()).ok); // a success in between starts the count anew
    // The second failure in total but the first since a success, so the connection is kept and no
    // warning is logged.
    QVERIFY(!m_runner->run(m_demo, "TEMPERATURES").ok);
    QVERIFY(m_runner->isConnected());
    QCOMPARE(log.count(warning), 0);
    QCOMPARE(m_device->received(),
             kWake + kRequestBlock + kRequestTemps + kRequestBlock + kRequestTemps);

    // TEMPERATURES runs at 9600 and not at the definition's 8192, so the line stands at the wrong
    // rate for a wake-up when the next failure comes.
    QCOMPARE(m_portCalls.last(), qMakePair(9600, 2));
    // Now two failures follow each other: the runner warns once, gives up the connection and sets
    // the port back.
    QVERIFY(!m_runner->run(m_demo, "TEMPERATURES").ok);
    QCOMPARE(log.count(warning, log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(!m_runner->isConnected());
    // Back on the definition's rate.
    QCOMPARE(m_portCalls.last(), qMakePair(8192, 2));
    QCOMPARE(m_runner->appliedBaud(), 8192);

    m_device->clearReceived();
    // The lost connection shows in the bytes: the wake-up is sent again ahead of the poll.
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QCOMPARE(m_device->received(), kWake + kRequestBlock);
}

void TestAdxSerialRunner::countsAsConnectedWhenOnlyTheMonitorAnswers()
{
    LogCollector log("serial");
    // With no rules the unit answers neither the wake-up nor the monitor command. The error
    // reported is the one from the wake-up.
    const AdxSerialRunner::Result silent = m_runner->run(m_demo, QString());
    QCOMPARE(silent.error, QString("connect: ACK: 0 of 3 bytes"));
    QVERIFY(log.contains("ADX connect failed: ACK: 0 of 3 bytes", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!m_runner->isConnected());

    // The unit is awake from an earlier session: it ignores the wake-up but answers polls.
    m_device->clearReceived();
    answer(kRequestBlock, kBlock);
    // The wake-up is tried again and fails, then the monitor command is answered, and that is
    // enough to count as connected.
    const AdxSerialRunner::Result awake = m_runner->run(m_demo, QString());
    QVERIFY2(awake.ok, qPrintable(awake.error));
    QCOMPARE(awake.readings.size(), 4);
    QVERIFY(m_runner->isConnected());
    QVERIFY(log.contains("ADX connect: no answer (ACK: 0 of 3 bytes), but the monitor command "
                         "answers - already connected",
                         log4cplus::INFO_LOG_LEVEL));
}

void TestAdxSerialRunner::reloadsATouchedFileWithoutLeaving()
{
    answerDemo();
    LogCollector log("serial");
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QVERIFY(m_runner->run(m_demo, QString()).ok); // same time: not parsed again
    // The text includes the path and the counts of the definition, and it is found once after two
    // runs, so the second run used the definition in memory.
    QCOMPARE(log.count("ADX loaded: " + m_demo + " (5 values, 1 bits, 8192 baud)"), 1);
    const int portCalls = m_portCalls.size();

    // Ten seconds ahead gives a time that differs from the one seen at the first load, and the
    // difference triggers the reload.
    QVERIFY(touch(m_demo, 10));
    m_device->clearReceived();
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QCOMPARE(log.count("ADX loaded: "), 2);
    // Still connected: neither the disconnect nor the connect command went out.
    QCOMPARE(m_device->received(), kRequestBlock);
    // The reload forgot the applied rate, so the same rate was applied again.
    QCOMPARE(m_portCalls.size(), portCalls + 1);

    // The content now breaks off inside the header. The new time set next differs from the last
    // one, so the runner has to parse it.
    QVERIFY(testsupport::writeBytes(m_demo, "<ADXFORMAT><ADXHEADER>"));
    QVERIFY(touch(m_demo, 20));
    QString parserError;
    AdxDefinitionParser::parseFile(m_demo, &parserError);
    QVERIFY(!parserError.isEmpty());
    const AdxSerialRunner::Result broken = m_runner->run(m_demo, QString());
    QCOMPARE(broken.error, "load: " + parserError);
    QVERIFY(log.contains("ADX " + m_demo + ": " + parserError, log4cplus::ERROR_LOG_LEVEL));
    // A failed reload is reported but replaces nothing: the earlier definition stays loaded and
    // valid, and the connection remains.
    QCOMPARE(m_runner->loadedDefinition().title, QString("Demo engine stream"));
    QVERIFY(m_runner->loadedDefinition().valid);
    QVERIFY(m_runner->isConnected());
}

void TestAdxSerialRunner::leavesTheOldUnitBeforeLoadingAnotherFile()
{
    answerDemo();
    // The reply is header 05 and one data byte, 2a, which is 42 and becomes the reading of LEVEL.
    answer(QByteArray::fromHex("0304"), QByteArray::fromHex("052a"));
    const QString other = writeDefinition("other.adx", kOtherDefinition);
    QVERIFY(m_runner->run(m_demo, QString()).ok);

    m_device->clearReceived();
    const AdxSerialRunner::Result result = m_runner->run(other, QString());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(idsOf(result.readings), QStringList{ "LEVEL" });
    QCOMPARE(result.readings[0].value, 42.0);
    // The order is the point here: first the disconnect of the old unit, then the new unit's
    // connect command 0102 and its poll 0304. The device has no rule for 0102, as that command
    // waits for no reply.
    QCOMPARE(m_device->received(), kQuiet + QByteArray::fromHex("01020304"));
    QCOMPARE(m_runner->loadedPath(), other);
    // This definition gives no parity, which counts as 0.
    QCOMPARE(m_portCalls.last(), qMakePair(19200, 0));
}

void TestAdxSerialRunner::configuresThePortOnlyWhenTheRateChanges()
{
    answerDemo();
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    // Two runs make a single call, because the second one finds the wanted rate and parity already
    // applied.
    QCOMPARE(m_portCalls, (QList<QPair<int, int>>{ { 8192, 2 } }));

    QVERIFY(m_runner->run(m_demo, "TEMPERATURES").ok);
    // This command has a rate of its own, 9600, so the port is set again although the definition
    // is the same.
    QCOMPARE(m_portCalls, (QList<QPair<int, int>>{ { 8192, 2 }, { 9600, 2 } }));
    // The configurer reached the real port. A Linux pty refuses any parity, so only the rate
    // shows in the kernel's settings; the parity is checked on a closed port below.
    QCOMPARE(m_device->lineSettings().baudRate, 9600);

    // The comparison is with the settings applied last, 9600, so going back to the definition's
    // 8192 takes a third call.
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    QCOMPARE(m_portCalls.size(), 3);
    QCOMPARE(m_portCalls.last(), qMakePair(8192, 2));
}

void TestAdxSerialRunner::appliesPortSettingsToSerialPorts_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<QSerialPort::Parity>("applied");
    QTest::newRow("odd") << 1 << QSerialPort::OddParity;
    QTest::newRow("even") << 2 << QSerialPort::EvenParity;
    QTest::newRow("none") << 0 << QSerialPort::NoParity;
    // A code the setter does not know clears the parity and does not leave the old one in place.
    QTest::newRow("any other code") << 3 << QSerialPort::NoParity;
}

void TestAdxSerialRunner::appliesPortSettingsToSerialPorts()
{
    QFETCH(int, parity);
    QFETCH(QSerialPort::Parity, applied);
    // A closed port keeps what it is given for its next open.
    QSerialPort port;
    // Mark parity is none of the expected results, so a setter that did nothing would fail in each
    // row. A new port has no parity, which would let the last two rows pass by themselves.
    port.setParity(QSerialPort::MarkParity);
    AdxSerialRunner::applyPortSettings(&port, 19200, parity);
    QCOMPARE(port.parity(), applied);
    // QSerialPort keeps one rate per direction, so both are checked.
    QCOMPARE(port.baudRate(QSerialPort::Input), 19200);
    QCOMPARE(port.baudRate(QSerialPort::Output), 19200);

    // A device that is no serial port and a null pointer are both accepted. There is nothing to
    // compare, and coming back without a crash is the result.
    QBuffer notASerialPort;
    AdxSerialRunner::applyPortSettings(&notASerialPort, 19200, parity);
    AdxSerialRunner::applyPortSettings(nullptr, 19200, parity);
}

void TestAdxSerialRunner::leaveSendsTheDisconnectCommand()
{
    answerDemo();
    LogCollector log("serial");
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    m_device->clearReceived();
    m_runner->leave();
    // The bytes may reach the device only after leave() has returned, so the comparison is
    // retried.
    QTRY_COMPARE(m_device->received(), kQuiet);
    QVERIFY(!m_runner->isConnected());
    QCOMPARE(log.count("ADX disconnect done", log4cplus::INFO_LOG_LEVEL), 1);
    // Leaving without a connection does nothing. The shorter search text matches any line about
    // disconnecting, and the count stays at the one from the first call.
    m_runner->leave();
    QCOMPARE(log.count("ADX disconnect"), 1);

    // A port that went away: nothing is sent, and the unit is left to the ignition.
    QVERIFY(m_runner->run(m_demo, QString()).ok);
    m_port->close();
    m_runner->leave();
    // The connection counts as ended even though the command could not be sent, so a later run
    // starts with the wake-up again.
    QVERIFY(!m_runner->isConnected());
    QVERIFY(log.contains("ADX disconnect:  (the ECU resets with the ignition)",
                         log4cplus::WARN_LOG_LEVEL));
}

void TestAdxSerialRunner::refusesCommandsWithoutDataPackets_data()
{
    QTest::addColumn<QString>("command");
    // These three commands fail for different reasons, but each lacks a packet to decode, so they
    // share one error text.
    QTest::newRow("acknowledgements only") << "WAKE_TWICE";
    QTest::newRow("send only") << "QUIET";
    QTest::newRow("unknown") << "NOPE";
}

void TestAdxSerialRunner::refusesCommandsWithoutDataPackets()
{
    QFETCH(QString, command);
    // The unit would answer if asked, so an empty record of received bytes proves that nothing was
    // sent.
    answerDemo();
    const AdxSerialRunner::Result result = m_runner->run(m_demo, command);
    QCOMPARE(result.error, "load: demo_engine.adx has no data request " + command);
    // Refused before connecting.
    QVERIFY(!m_runner->isConnected());
    QVERIFY(m_device->received().isEmpty());
}

void TestAdxSerialRunner::decodesUnparentedValuesFromTheMonitorPacket()
{
    const QString loose = writeDefinition("loose.adx", kLooseDefinition);
    // 52 is the header and 05 07 the body. Offsets count from the body, so FIRST at 0 reads 5 and
    // SECOND at 1 reads 7.
    answer(QByteArray::fromHex("51"), QByteArray::fromHex("520507"));
    LogCollector log("serial");

    const AdxSerialRunner::Result result = m_runner->run(loose, QString());
    QVERIFY2(result.ok, qPrintable(result.error));
    // BEYOND is left out, as offset 5 lies past the two body bytes. LOW_BIT masks with 1 and gives
    // 1, since both body bytes are odd.
    QCOMPARE(idsOf(result.readings), (QStringList{ "FIRST", "SECOND", "LOW_BIT" }));
    QCOMPARE(result.readings[0].value, 5.0);
    QCOMPARE(result.readings[1].value, 7.0);
    QCOMPARE(result.readings[2].value, 1.0);
    // A value that failed is a message of a request that still succeeded.
    QCOMPARE(result.messages, QStringList{ "BEYOND: offset 0x5 outside the packet" });
    // The same text goes to the log at debug level only, as the request as a whole succeeded.
    QVERIFY(log.contains("ADX decode: BEYOND: offset 0x5 outside the packet",
                         log4cplus::DEBUG_LOG_LEVEL));
}

QTEST_GUILESS_MAIN(TestAdxSerialRunner)
#include "tst_adxserialrunner.moc"
