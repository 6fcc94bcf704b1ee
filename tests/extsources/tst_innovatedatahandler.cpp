/*
 * Checks how InnovateDataHandler turns chain packets into published jobs, from the device lists
 * and input configuration to result names, units and values. init() fills a fresh directory with
 * three small XML documents; a test then builds a handler, usually tells it the devices through
 * announce(), and hands it data packets whose jobs come back through a RingRecorder. The
 * announcing has to come first, because a data packet publishes nothing until the name and type
 * lists agree. Packets are given to onMTSPacketRead() as ready structures, except in the last
 * test, which sends raw bytes through a pseudo terminal to a started handler.
 */
#include "extsources/innovatedatahandler.h"
#include "extsources/innovatemtsextconfig.h"
#include "jobs/cjob.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::RingRecorder;
using testsupport::TempWorkDir;

namespace {

// TRI4 is the type whose defaults are written out when no input configuration covers a device: its
// two children become inputs 1 and 2 in document order, LAMBDA and then AUX5. The type "ODD!" must
// stay absent, since unknownAndUnconfiguredDevices() relies on it being undefined.
const QByteArray kDeviceDefs = R"(<DeviceDefs>
 <dev type="LC-1"><ch defaultFunc="LAMBDA"><function name="LAMBDA"/></ch></dev>
 <dev type="TRI4"><a defaultFunc="LAMBDA"/><b defaultFunc="AUX5"/></dev>
</DeviceDefs>
)";

// For auxiliary channels lo and hi are the readings at raw 0 and raw 1023. AUX1020 and BOOST do
// not start at zero, so a conversion that lost the offset would fail: raw 0 on AUX1020 has to give
// 10, not 0.
const QByteArray kSensorDefs = R"(<Sensors>
 <Configuration><n>LAMBDA</n><u>AFR</u><lo>0</lo><hi>200</hi></Configuration>
 <Configuration><n>AUX5</n><u num="11">V</u><lo>0</lo><hi>5</hi></Configuration>
 <Configuration><n>AUX1020</n><u num="11">V</u><lo>10</lo><hi>20</hi></Configuration>
 <Configuration><n>BOOST</n><u num="2">bar</u><lo>-1</lo><hi>3</hi></Configuration>
 <Configuration><n>FUEL_P</n><u num="3">PSI</u><lo>0</lo><hi>100</hi></Configuration>
</Sensors>
)";

// "LC-1   " has a lambda input; "AUXES  " three auxiliary ones; "PRESS  " one pressure in PSI
// from a bar sensor (a rule exists) and one in bar from a PSI sensor (no rule).
const QByteArray kInputs = R"(<InputConfigs>
 <InputConfig SensorPrefix="LC-1   " devType="LC-1">
  <input><number>1</number><config>LAMBDA</config></input>
 </InputConfig>
 <InputConfig SensorPrefix="AUXES  " devType="AUX">
  <input><number>1</number><config unitNum="11">AUX5</config></input>
  <input><number>2</number><config unitNum="11">AUX5</config></input>
  <input><number>3</number><config unitNum="11">AUX1020</config></input>
 </InputConfig>
 <InputConfig SensorPrefix="PRESS  " devType="PRS">
  <input><number>1</number><config unitNum="3">BOOST</config></input>
  <input><number>2</number><config unitNum="2">FUEL_P</config></input>
 </InputConfig>
 <InputConfig SensorPrefix="GAPPY  " devType="AUX">
  <input><number>1</number><config unitNum="11">AUX5</config></input>
  <input><number>3</number><config unitNum="11">AUX5</config></input>
 </InputConfig>
</InputConfigs>
)";

// One 8-byte record of a name reply: any first byte, then seven characters.
QByteArray nameRecord(const QByteArray& name)
{
    // Short names are padded with spaces and long ones cut, so a record is 8 bytes whatever the
    // name and records can be joined end to end. This padding is why the expected names look like
    // "LC-1   ", with three trailing spaces.
    return QByteArray(1, '\x07') + name.leftJustified(7, ' ', true);
}

// One 8-byte record of a type reply: the four characters at offset 2.
QByteArray typeRecord(const QByteArray& type)
{
    // Two filler bytes on each side keep the record at 8 bytes. They are not printable, so a type
    // cut out at the wrong offset could not match the expected text.
    return QByteArray(2, '\x01') + type.leftJustified(4, ' ', true) + QByteArray(2, '\x02');
}

// The payload must fit into packet.reply, because the whole of it is copied. replyLength tells the
// handler how many of those bytes belong to this reply.
InnovateMTSPacket reply(uint8_t code, const QByteArray& payload)
{
    InnovateMTSPacket packet;
    packet.replyType = code;
    packet.replyLength = uint16_t(payload.size());
    std::copy(payload.cbegin(), payload.cend(), packet.reply.begin());
    return packet;
}

// One channel as a test row writes it. The legacy flag is left out because data() sets it to 0 for
// each channel.
struct Channel
{
    uint8_t function;
    uint16_t value;
};

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and opened again after it. Without it Channel lists could
// not be test table columns.
Q_DECLARE_METATYPE(Channel)

namespace {

// Builds a data packet in which the list position is the channel index the handler reads. The list
// must not be longer than the packet's channel array. The default multiplier of 147 stands for
// 14.7, the value expected for a raw lambda of 500.
InnovateMTSPacket data(QList<Channel> channels, int16_t afrMultiplier = 147, int64_t interval = 0)
{
    InnovateMTSPacket packet;
    packet.afrMultiplier = afrMultiplier;
    packet.interval = interval;
    packet.channelCount = int32_t(channels.size());
    for (qsizetype i = 0; i < channels.size(); ++i)
        packet.channels[size_t(i)] = { 0, channels.at(i).function, channels.at(i).value };
    return packet;
}

// The bytes of a reply as the chain sends it: header, code word, payload.
QByteArray replyBytes(uint8_t code, const QByteArray& payload)
{
    // The length counts 16-bit words and includes the code word: an 8-byte record gives 1 + 4 = 5,
    // sent as 85. The payload must have an even size, and the count must stay below 128 to fit
    // beside bit 7.
    const int words = 1 + int(payload.size()) / 2;
    QByteArray bytes;
    bytes.append(char(0xA2)).append(char(0x80 | words));
    // The code is split so that bit 7 stays clear in both bytes: CE goes out as 01 4E and F3 as 01
    // 73.
    bytes.append(char(code >> 7)).append(char(code & 0x7F));
    return bytes + payload;
}

// Lists the names in job order, so that one comparison covers the number of results, their names
// and their sequence.
QStringList namesOf(const CJob& job)
{
    QStringList names;
    for (const CJobResult& result : job.results)
        names << QString::fromStdString(result.name);
    return names;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and, for table-driven tests, around
// each row, so no row sees files changed by another. The _data() functions run outside that pair
// and must not use m_dir.
class TestInnovateDataHandler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceNamesAreMadeUnique_data();
    void deviceNamesAreMadeUnique();
    void typeRepliesReplaceTheTypes();
    void nothingIsPublishedUntilBothListsAgree();
    void inputValues_data();
    void inputValues();
    void jobCarriesTheSourceTheIntervalAndTheOrder();
    void unknownAndUnconfiguredDevices();
    void announcedChangesArePickedUpBeforeTheNextPacket();
    void unitPairsWithoutARuleKeepTheMeasuredValue();
    void inputsPastThePacketGetNoResult();
    void queriesGoOutInOrderAndPacketsReachTheRing();

private:
    // The handler told of the chain's devices.
    void announce(InnovateDataHandler& handler, const QList<QByteArray>& names,
                  const QList<QByteArray>& types);
    // Gives the job published for this one packet, or a default-constructed CJob if the number of
    // new ring entries is not exactly one.
    CJob publishedBy(InnovateDataHandler& handler, const InnovateMTSPacket& packet);

    // Owned from init() to cleanup() and null outside them.
    std::unique_ptr<TempWorkDir> m_dir;
};

void TestInnovateDataHandler::init()
{
    // The documents are in place before the test body constructs its handler. They are written
    // anew each time because tests change the input configuration, either themselves or through
    // the handler.
    m_dir = std::make_unique<TempWorkDir>();
    m_dir->writeFile(QString::fromLatin1(InnovateMTSExtConfig::kDeviceDefsPath), kDeviceDefs);
    m_dir->writeFile(QString::fromLatin1(InnovateMTSExtConfig::kSensorDefsPath), kSensorDefs);
    m_dir->writeFile(QString::fromLatin1(InnovateMTSExtConfig::kInputConfigsPath), kInputs);
}

void TestInnovateDataHandler::cleanup()
{
    // Released here so that the old directory is gone before the next init() makes another;
    // assigning over a live pointer would construct the new one first.
    m_dir.reset();
}

void TestInnovateDataHandler::announce(InnovateDataHandler& handler, const QList<QByteArray>& names,
                                       const QList<QByteArray>& types)
{
    QByteArray nameBytes;
    for (const QByteArray& name : names)
        nameBytes += nameRecord(name);
    QByteArray typeBytes;
    for (const QByteArray& type : types)
        typeBytes += typeRecord(type);
    // The names go first, the order in which the handler itself asks for them in the serial test.
    // With equally long arguments the lists agree once the second reply is in, and data packets
    // publish from then on.
    handler.onMTSPacketRead(reply(0xCE, nameBytes));
    handler.onMTSPacketRead(reply(0xF3, typeBytes));
}

CJob TestInnovateDataHandler::publishedBy(InnovateDataHandler& handler,
                                          const InnovateMTSPacket& packet)
{
    // The recorder is created just before the packet, so entries published earlier are not
    // counted. This lets a test call the function in a loop and expect one job each time.
    RingRecorder ring;
    handler.onMTSPacketRead(packet);
    if (ring.take() != 1)
        return CJob();
    // Returned as a copy, because the recorder does not outlive this function.
    return *ring.last().job;
}

void TestInnovateDataHandler::deviceNamesAreMadeUnique_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two of three alike") << QList<QByteArray>{ "LC-1", "LC-1", "LM-2" }
                                        << QStringList{ "LC-1   ", "LC-1   a", "LM-2   " };
    // The letters count repeats of the same name, not positions: TC-4 in between gets no suffix
    // and does not disturb the sequence, so the third and fourth devices end in a and b.
    QTest::newRow("three alike, another between")
        << QList<QByteArray>{ "LC-1", "TC-4", "LC-1", "LC-1" }
        << QStringList{ "LC-1   ", "TC-4   ", "LC-1   a", "LC-1   b" };
    // Seventeen equal names cover each form of suffix: the first has none, the next fourteen take
    // a to n, and the last two are numbered.
    QList<QByteArray> seventeen(17, "SSI4");
    QStringList numbered{ "SSI4   " };
    for (char letter = 'a'; letter <= 'n'; ++letter)
        numbered << QStringLiteral("SSI4   ") + QLatin1Char(letter);
    // The number is the count of repeats so far: the sixteenth device is the fifteenth repeat,
    // hence _15.
    numbered << "SSI4   _15"
             << "SSI4   _16";
    QTest::newRow("past the fourteen letters") << seventeen << numbered;
}

void TestInnovateDataHandler::deviceNamesAreMadeUnique()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QStringList, expected);
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    RingRecorder ring;
    QByteArray payload;
    for (const QByteArray& name : names)
        payload += nameRecord(name);
    // Only the name reply is sent, which shows that names are made unique as they arrive, without
    // waiting for the types.
    handler.onMTSPacketRead(reply(0xCE, payload));
    QCOMPARE(handler.deviceNames(), expected);
    // A reply is no reading.
    QCOMPARE(ring.take(), 0);
}

void TestInnovateDataHandler::typeRepliesReplaceTheTypes()
{
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    RingRecorder ring;
    handler.onMTSPacketRead(reply(0xF3, typeRecord("LC-1") + typeRecord("TC-4")));
    QCOMPARE(handler.deviceTypes(), (QStringList{ "LC-1", "TC-4" }));
    // Under one record: the list is cleared and nothing added.
    handler.onMTSPacketRead(reply(0xF3, QByteArray("\x01\x02LC-1", 6)));
    QCOMPARE(handler.deviceTypes(), QStringList());
    QCOMPARE(ring.take(), 0);
}

void TestInnovateDataHandler::nothingIsPublishedUntilBothListsAgree()
{
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    RingRecorder ring;
    // The same packet is offered in four situations: no lists at all, one name without a type, one
    // name with two types, and one of each. Only the last may publish, so the ring stays empty
    // until then and holds one entry afterwards.
    const InnovateMTSPacket packet = data({ { 0, 500 } });
    handler.onMTSPacketRead(packet);
    handler.onMTSPacketRead(reply(0xCE, nameRecord("LC-1")));
    handler.onMTSPacketRead(packet);
    // One name, two types.
    handler.onMTSPacketRead(reply(0xF3, typeRecord("LC-1") + typeRecord("LC-1")));
    handler.onMTSPacketRead(packet);
    QCOMPARE(ring.take(), 0);
    handler.onMTSPacketRead(reply(0xF3, typeRecord("LC-1")));
    handler.onMTSPacketRead(packet);
    QCOMPARE(ring.take(), 1);
}

void TestInnovateDataHandler::inputValues_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QList<Channel>>("channels");
    // Zero-based index into the job's results, while the number at the end of a result name counts
    // from 1.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::newRow("lambda") << QByteArray("LC-1") << QList<Channel>{ { 0, 500 } } << 0
                            << "LC-1   _LAMBDA_1" << 14.7f << "1.470000E+01"
                            << "AFR";
    QTest::newRow("lambda, function 1 times ten")
        << QByteArray("LC-1") << QList<Channel>{ { 1, 500 } } << 0 << "LC-1   _LAMBDA_1" << 147.0f
        << "1.470000E+02"
        << "AFR";
    // One packet serves three rows, each looking at another result: raw 1023 gives the full 5 V,
    // raw 2000 is held at that same 5 V, and raw 0 gives the 10 V minimum of the third sensor.
    const QList<Channel> aux{ { 9, 1023 }, { 9, 2000 }, { 9, 0 } };
    QTest::newRow("aux at full scale")
        << QByteArray("AUXES") << aux << 0 << "AUXES  _AUX5_1" << 5.0f << "5.000000E+00"
        << "V";
    QTest::newRow("aux clamped") << QByteArray("AUXES") << aux << 1 << "AUXES  _AUX5_2" << 5.0f
                                 << "5.000000E+00"
                                 << "V";
    QTest::newRow("aux at its minimum")
        << QByteArray("AUXES") << aux << 2 << "AUXES  _AUX1020_3" << 10.0f << "1.000000E+01"
        << "V";
    // 2 bar measured, PSI wanted.
    const float twoBar = float(1023 / 2) * (4.0f / 1023.0f) - 1.0f;
    // Raw 511 on a range of -1 to 3 is 511 * 4 / 1023 - 1, about 0.998 bar, which is then
    // converted to PSI. The empty text tells inputValues() to skip the text comparison for this
    // row.
    QTest::newRow("converted unit")
        << QByteArray("PRESS") << QList<Channel>{ { 9, 1023 / 2 }, { 9, 0 } } << 0
        << "PRESS  _BOOST_1" << float(UnitConverter::convert(2, 3, twoBar)) << QString() << "PSI";
}

void TestInnovateDataHandler::inputValues()
{
    QFETCH(QByteArray, device);
    QFETCH(QList<Channel>, channels);
    QFETCH(int, result);
    QFETCH(QString, displayName);
    QFETCH(float, value);
    QFETCH(QString, text);
    QFETCH(QString, unit);
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    // "TYPE" appears in no definition. The values are still expected, because the device name
    // matches a configured SensorPrefix.
    announce(handler, { device }, { "TYPE" });
    const CJob job = publishedBy(handler, data(channels));
    QVERIFY(result < job.resultCount());
    const CJobResult r = job.resultAt(result);
    const QString name = QString::fromLatin1(device.leftJustified(7, ' '));
    // The result name holds only the padded device name and the input number; the sensor name
    // appears in the display name alone.
    QCOMPARE(QString::fromStdString(r.name), name + QLatin1Char('_') + QString::number(result + 1));
    QCOMPARE(QString::fromStdString(r.displayName), displayName);
    // The expected value is widened from float on purpose. QCOMPARE allows doubles to differ by
    // only about one part in 10^12, while 14.7f and 14.7 are already about one part in 10^8 apart.
    QCOMPARE(r.realValue, double(value));
    if (!text.isEmpty())
        QCOMPARE(r.text, text);
    QCOMPARE(QString::fromStdString(r.formatName), QStringLiteral("real"));
    QCOMPARE(r.format, CJobResult::FormatReal);
    QCOMPARE(QString::fromStdString(r.unit), unit);
}

void TestInnovateDataHandler::jobCarriesTheSourceTheIntervalAndTheOrder()
{
    // The handler's name differs from "INNOVATE" here, so the checks can tell the fixed ecu apart
    // from the job name, which follows the constructor argument.
    InnovateDataHandler handler(QStringLiteral("INNOVATE_USB"));
    announce(handler, { "AUXES", "LC-1" }, { "AUX", "LC-1" });
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const CJob job
        = publishedBy(handler, data({ { 9, 10 }, { 9, 20 }, { 9, 30 }, { 0, 500 } }, 147, 82));
    QCOMPARE(job.ecu, std::string("INNOVATE"));
    QCOMPARE(job.jobName, std::string("INNOVATE_USB"));
    QCOMPARE(job.duration, int64_t(82));
    QVERIFY(job.endTime >= before);
    QCOMPARE(namesOf(job), (QStringList{ "AUXES  _1", "AUXES  _2", "AUXES  _3", "LC-1   _1" }));
    // The lambda device reads the channel after the three auxiliary ones.
    QCOMPARE(job.resultAt(3).realValue, double(14.7f));
}

void TestInnovateDataHandler::unknownAndUnconfiguredDevices()
{
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    // Three cases in one chain: a type with no definition, a defined type without an input
    // configuration, and a fully configured device. Their order matters, since a device that
    // wrongly used up a channel would shift the lambda reading.
    announce(handler, { "ODD", "TRI", "LC-1" }, { "ODD!", "TRI4", "LC-1" });
    const CJob first = publishedBy(handler, data({ { 0, 500 }, { 9, 0 }, { 9, 0 } }));
    // The unknown device reads nothing, and the unconfigured one yields nothing yet: the lambda
    // device reads channel 0.
    QCOMPARE(namesOf(first), (QStringList{ "STAT_UNKNOWN", "LC-1   _1" }));
    QCOMPARE(QString::fromStdString(first.resultAt(0).displayName),
             QStringLiteral("ODD! NOT DEFINED"));
    QCOMPARE(first.resultAt(0).realValue, 0.0);
    QCOMPARE(first.resultAt(0).text, QStringLiteral("0.000000E+00"));
    QCOMPARE(first.resultAt(1).realValue, double(14.7f));

    // The known type got its default configuration, in the file and from the next packet.
    const QByteArray file = testsupport::readBytes(
        m_dir->filePath(QString::fromLatin1(InnovateMTSExtConfig::kInputConfigsPath)));
    QVERIFY(file.contains("SensorPrefix=\"TRI    \" devType=\"TRI4\""));
    // TRI now takes channels 0 and 1, so the lambda device has moved on to channel 2. Result 2 is
    // TRI's second input, AUX5, at raw 1023 and therefore 5 V.
    const CJob second = publishedBy(handler, data({ { 0, 500 }, { 9, 1023 }, { 0, 500 } }));
    QCOMPARE(namesOf(second),
             (QStringList{ "STAT_UNKNOWN", "TRI    _1", "TRI    _2", "LC-1   _1" }));
    QCOMPARE(second.resultAt(2).realValue, 5.0);
}

void TestInnovateDataHandler::announcedChangesArePickedUpBeforeTheNextPacket()
{
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    announce(handler, { "LC-1" }, { "LC-1" });
    QCOMPARE(
        QString::fromStdString(publishedBy(handler, data({ { 9, 1023 } })).resultAt(0).displayName),
        QStringLiteral("LC-1   _LAMBDA_1"));
    QByteArray changed = kInputs;
    changed.replace("<number>1</number><config>LAMBDA</config>",
                    "<number>1</number><config unitNum=\"11\">AUX5</config>");
    // Rewriting the file is only half of the change: the announcement that follows is what makes
    // the handler, which already has a configuration in use, apply the new one before its next
    // packet.
    m_dir->writeFile(QString::fromLatin1(InnovateMTSExtConfig::kInputConfigsPath), changed);
    InnovateMTSExtConfig::instance()->announceInputConfigChange();
    const CJob job = publishedBy(handler, data({ { 9, 1023 } }));
    QCOMPARE(QString::fromStdString(job.resultAt(0).displayName), QStringLiteral("LC-1   _AUX5_1"));
    QCOMPARE(job.resultAt(0).realValue, 5.0);
}

void TestInnovateDataHandler::unitPairsWithoutARuleKeepTheMeasuredValue()
{
    LogCollector log(QStringLiteral("innovate"), log4cplus::INFO_LOG_LEVEL);
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    announce(handler, { "PRESS" }, { "PRS" });
    // Two packets meet the same missing rule, yet the log must hold the message once: it is
    // reported per unit pair, not per reading.
    for (int i = 0; i < 2; ++i) {
        const CJob job = publishedBy(handler, data({ { 9, 0 }, { 9, 1023 } }));
        QCOMPARE(job.resultCount(), 2);
        // PSI to bar has no rule: the 100 PSI measured, not -999, and in PSI.
        QCOMPARE(job.resultAt(1).realValue, 100.0);
        QCOMPARE(QString::fromStdString(job.resultAt(1).unit), QStringLiteral("PSI"));
    }
    QCOMPARE(log.count(QStringLiteral("no conversion PSI -> bar")), 1);
}

void TestInnovateDataHandler::inputsPastThePacketGetNoResult()
{
    LogCollector log(QStringLiteral("innovate"), log4cplus::WARN_LOG_LEVEL);
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    // AUXES takes channels 0 to 2, so the first input of GAPPY starts at channel 3. With two
    // channels, AUXES still yields its first two results and GAPPY none, and each warning appears
    // once over both packets.
    announce(handler, { "AUXES", "GAPPY" }, { "AUX", "AUX" });
    // Two channels for five inputs.
    for (int i = 0; i < 2; ++i) {
        const CJob job = publishedBy(handler, data({ { 9, 1023 }, { 9, 0 } }));
        QCOMPARE(namesOf(job), (QStringList{ "AUXES  _1", "AUXES  _2" }));
    }
    QCOMPARE(log.count(QStringLiteral("AUXES  : input 3 reads channel 2 of a packet with 2")), 1);
    QCOMPARE(log.count(QStringLiteral("GAPPY  : input 1")), 1);

    // GAPPY has two inputs, numbered 1 and 3: input 2 is missing and skipped, 3 lies past them.
    const CJob full = publishedBy(handler, data({ { 9, 0 }, { 9, 0 }, { 9, 0 }, { 9, 1023 } }));
    QCOMPARE(namesOf(full), (QStringList{ "AUXES  _1", "AUXES  _2", "AUXES  _3", "GAPPY  _1" }));
    QCOMPARE(full.resultAt(3).realValue, 5.0);
}

void TestInnovateDataHandler::queriesGoOutInOrderAndPacketsReachTheRing()
{
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    testsupport::FakeSerialDevice device(pty);
    // The fake device answers each one-byte query with the matching reply. Both rules have to
    // exist before start(), because the handler begins asking at once.
    device.addRule(QByteArray(1, char(0xCE)), replyBytes(0xCE, nameRecord("LC-1")));
    device.addRule(QByteArray(1, char(0xF3)), replyBytes(0xF3, typeRecord("LC-1")));
    InnovateDataHandler handler(QStringLiteral("INNOVATE"));
    QCOMPARE(handler.serialSettings().baudRate, 19200);
    QCOMPARE(handler.serialSettings().name, QStringLiteral("COM1"));
    // The defaults are checked first, then only the port name is changed, so the handler opens the
    // pseudo terminal with its other settings untouched.
    SerialPortSettings settings = handler.serialSettings();
    settings.name = pty.slavePath();
    handler.setSerialSettings(settings);
    RingRecorder ring;
    handler.start();
    // Exactly these two bytes in this order are expected. The waits let the handler work through
    // the replies, and data is sent only once both lists are filled.
    QTRY_COMPARE(device.received(), QByteArray("\xCE\xF3"));
    QTRY_COMPARE(handler.deviceTypes(), QStringList{ "LC-1" });
    QCOMPARE(handler.deviceNames(), QStringList{ "LC-1   " });

    // A lambda of 500 at a multiplier of 147; the first such packet after a start is swallowed.
    const QByteArray packet = QByteArray::fromHex("B2824313 0374");
    // The packet's last word, 03 74, is 3 * 128 + 116 = 500. Three copies are sent because the
    // first is swallowed; the test needs just one to arrive and reads the latest.
    device.send(packet + packet + packet);
    QTRY_VERIFY(ring.take() > 0);
    const CJob job = *ring.last().job;
    QCOMPARE(namesOf(job), QStringList{ "LC-1   _1" });
    QCOMPARE(job.resultAt(0).realValue, double(14.7f));
    handler.stop();
}

#include "tst_innovatedatahandler.moc"

// Uses a QCoreApplication, so the test needs no display but still has the event handling that the
// QTRY_ waits depend on.
QTEST_GUILESS_MAIN(TestInnovateDataHandler)
