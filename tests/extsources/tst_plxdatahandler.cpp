/*
 * Follows PLX bytes from the serial block to the finished job. The conversion table and the frame
 * assembler are tested directly, the rest through PLXDataHandler, which names and scales results
 * by a configuration file that it also writes and watches. feed() hands over a block on the test's
 * thread, while the last test uses a running source with a worker. Many tests tell the active
 * configuration by one value: raw 23 at address 4 is 23 / 22.73 in unit 0 and 23 / 329.47 in unit
 * 1. File changes arrive through the event loop, so they are polled.
 */
#include "extsources/plxconversion.h"
#include "extsources/plxdatahandler.h"
#include "extsources/plxframeassembler.h"
#include "extsources/plxsensorconfigmanager.h"
#include "support/logcollector.h"
#include "support/plxframes.h"
#include "support/plxsourcerig.h"
#include "support/tempworkdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

using testsupport::LogCollector;
using testsupport::plxFrame;
using testsupport::PlxRecord;

namespace {

const QString kConfigFile = QStringLiteral("config/PLXSensorsConfig.xml");
const QString kDefsFile = QStringLiteral("config/PLXSensors.xml");

const QByteArray kBoostDefinition = R"(<PLXSensors>
 <SensorDefinition>
  <Name>Boost</Name>
  <Address>4</Address>
  <Units><Unit name="PSI" num="0"/><Unit name="Bar" num="1"/></Units>
 </SensorDefinition>
</PLXSensors>
)";

// Each tuple is address, instance and unit, so { 4, 0, 1 } sets sensor 4 #0 to unit 1.
QByteArray configWith(const QList<std::tuple<int, int, int>>& entries)
{
    QByteArray xml = "<SensorConfigs>\n";
    for (const auto& [address, instance, unit] : entries)
        xml += QStringLiteral(" <SensorConfig address=\"%1\" instance=\"%2\" unitNum=\"%3\"/>\n")
                   .arg(address)
                   .arg(instance)
                   .arg(unit)
                   .toLatin1();
    return xml + "</SensorConfigs>\n";
}

struct Fed
{
    bool ready = false;
    CJob job;
    QByteArray data;
};

// The handler works on the copy in the result, and job and ready start fresh for each block. What
// carries over between calls is therefore the handler's own state.
Fed feed(PLXDataHandler& handler, const QByteArray& block)
{
    Fed fed;
    fed.data = block;
    handler.onDataReceived(fed.data, fed.job, fed.ready);
    return fed;
}

// "NAME=value" per result, for comparing whole jobs at a glance.
QStringList summary(const CJob& job)
{
    QStringList items;
    // QString::number keeps six significant digits, so 23 / 22.73 reads as "STAT_BOOST_0=1.01188".
    // Expected texts must be built the same way.
    for (const CJobResult& r : job.results)
        items << QString::fromStdString(r.name) + QLatin1Char('=') + QString::number(r.realValue);
    return items;
}

// Gives -1e9 when no job or no result came. No expected value is near it, so a comparison fails or
// polls again instead of reading an empty list.
double firstValue(PLXDataHandler& handler, const QByteArray& frame)
{
    const Fed fed = feed(handler, frame);
    return fed.ready && fed.job.resultCount() > 0 ? fed.job.results.front().realValue : -1e9;
}

const QByteArray kBoostFrame = plxFrame({ { 4, 0, 23 } });

} // namespace

class TestPLXDataHandler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void convertsByAddressAndUnit_data();
    void convertsByAddressAndUnit();
    void unlistedPairShowsTheRawValueAndIsLoggedOncePerPair();
    void resultsAreNamedAndScaledByTheConfiguration();
    void framesAreAssembledAcrossBlocks_data();
    void framesAreAssembledAcrossBlocks();
    void frameWithoutEndIsDroppedAtTheCap_data();
    void frameWithoutEndIsDroppedAtTheCap();
    void firstCompleteFrameWritesTheConfigurationFile();
    void rewrittenConfigurationReachesTheNextBlock();
    void deletedConfigurationIsWrittenAgainByTheNextFrame();
    void configWrittenOnTheWorkerIsWatchedAgain();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// Writes no configuration, so a test that needs one must write it before it builds its handler.
// The tests of the first written file rely on this.
void TestPLXDataHandler::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestPLXDataHandler::cleanup()
{
    m_work.reset();
}

void TestPLXDataHandler::convertsByAddressAndUnit_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("raw");
    // An empty optional means that the pair of address and unit has no conversion.
    QTest::addColumn<std::optional<double>>("value");
    using V = std::optional<double>;
    // Worked through: 120 / 3.75 is 32, plus 68 is 100, divided by 100 is 1.0.
    QTest::newRow("lambda") << 0 << 0 << 120 << V((120 / 3.75 + 68) / 100);
    QTest::newRow("air/fuel, last unit") << 0 << 6 << 120 << V((120 / 2.18 + 117) / 10);
    QTest::newRow("address 1 unit 1") << 1 << 1 << 100 << V(100 / 0.555 + 32);
    QTest::newRow("vacuum unit 0") << 3 << 0 << 0 << V(29.93);
    QTest::newRow("vacuum unit 1") << 3 << 1 << 0 << V(-760.4);
    QTest::newRow("boost unit 0") << 4 << 0 << 23 << V(23 / 22.73);
    QTest::newRow("boost unit 5") << 4 << 5 << 23 << V(23 / 329.47);
    // Unit 9 still converts: for this address the unit number makes no difference.
    QTest::newRow("rpm, any unit") << 6 << 9 << 10 << V(195.5);
    QTest::newRow("fluid pressure unit 2") << 10 << 2 << 742 << V(742 / 74.22);
    QTest::newRow("timing") << 11 << 0 << 70 << V(6.0);
    QTest::newRow("fuel trim") << 15 << 3 << 90 << V(-10.0);
    QTest::newRow("duty cycle unit 1") << 20 << 1 << 1023 << V(0.0);
    // Two ways to have no conversion: a known address with a unit past its last, and an address
    // past the end of the table.
    QTest::newRow("unit beyond the address's") << 1 << 2 << 5 << V();
    QTest::newRow("address beyond the table") << 21 << 0 << 5 << V();
}

void TestPLXDataHandler::convertsByAddressAndUnit()
{
    QFETCH(int, address);
    QFETCH(int, unit);
    QFETCH(int, raw);
    QFETCH(std::optional<double>, value);
    const std::optional<double> got = PLXConversion::convert(address, unit, raw);
    // Compared before the values, so that an empty optional is never dereferenced below.
    QCOMPARE(got.has_value(), value.has_value());
    // The tolerance is absolute because one row expects 0.0, where the relative comparison of
    // QCOMPARE would accept no rounding error.
    if (value)
        QVERIFY2(qAbs(*got - *value) < 1e-9, qPrintable(QString::number(*got, 'g', 12)));
}

void TestPLXDataHandler::unlistedPairShowsTheRawValueAndIsLoggedOncePerPair()
{
    // Address 4 is configured with a unit that has no conversion, and address 21 is not configured
    // at all. Both must show their raw values, 50 and 77.
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 9 } }));
    LogCollector log(QStringLiteral("plx"), log4cplus::WARN_LOG_LEVEL);
    PLXDataHandler handler;
    const QByteArray frame = plxFrame({ { 4, 0, 50 }, { 21, 0, 77 } });
    QCOMPARE(summary(feed(handler, frame).job),
             QStringList({ "STAT_BOOST_0=50", "STAT_SENSOR_21_0=77" }));
    // The same frame again: the counts below stay at 1 because each pair is reported the first
    // time only. The sensor without an entry is reported as unit 0.
    feed(handler, frame);
    QCOMPARE(log.count(QStringLiteral("no conversion for address 4 unit 9")), 1);
    QCOMPARE(log.count(QStringLiteral("no conversion for address 21 unit 0")), 1);
}

void TestPLXDataHandler::resultsAreNamedAndScaledByTheConfiguration()
{
    m_work->writeFile(kDefsFile, kBoostDefinition);
    // The second sensor has a configuration but no definition. It gets a name made of its numbers,
    // no unit text, and in unit 0 its raw value unchanged.
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 1 }, { 1, 2, 0 } }));
    PLXDataHandler handler;
    const Fed fed = feed(handler, plxFrame({ { 4, 0, 23 }, { 1, 2, 23 } }));
    QVERIFY(fed.ready);
    QCOMPARE(fed.job.ecu, std::string("PLX"));
    QCOMPARE(fed.job.jobName, std::string("PLX_SERIAL_REALTIME"));
    QVERIFY(fed.job.endTime > 0);
    QCOMPARE(fed.job.resultCount(), 2);

    const CJobResult boost = fed.job.resultAt(0);
    QCOMPARE(boost.name, std::string("STAT_BOOST_0"));
    QCOMPARE(boost.displayName, std::string("Boost #0"));
    QCOMPARE(boost.comment, std::string("Boost #0"));
    QCOMPARE(boost.unit, std::string("Bar"));
    QCOMPARE(boost.formatName, std::string("real"));
    QCOMPARE(boost.format, int32_t(CJobResult::FormatReal));
    QCOMPARE(boost.realValue, 23 / 329.47);
    // The text carries the converted value in C's %E form, here 6.980909E-02.
    QCOMPARE(boost.text, QString::asprintf("%E", 23 / 329.47));

    const CJobResult other = fed.job.resultAt(1);
    QCOMPARE(other.name, std::string("STAT_SENSOR_1_2"));
    QCOMPARE(other.displayName, std::string("Sensor_1 #2"));
    QCOMPARE(other.comment, std::string("Sensor_1 #2"));
    QCOMPARE(other.unit, std::string());
    QCOMPARE(other.realValue, 23.0);
}

void TestPLXDataHandler::framesAreAssembledAcrossBlocks_data()
{
    // Entry i of jobs is what block i must produce. All blocks of a row go to the same handler.
    QTest::addColumn<QList<QByteArray>>("blocks");
    // Per block: "-" when it publishes nothing, else the job's results.
    QTest::addColumn<QList<QStringList>>("jobs");
    const QStringList boost{ "STAT_BOOST_0=" + QString::number(23 / 22.73) };
    const QStringList none{ "-" };
    auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    QTest::newRow("one frame") << QList<QByteArray>{ kBoostFrame } << QList<QStringList>{ boost };
    // Joined, the blocks are 80 0004 00 0017 40: start byte, address 4, instance 0, raw 0x17 = 23,
    // end byte.
    QTest::newRow("split frame publishes with the second block")
        << QList<QByteArray>{ hex("800004"), hex("00001740") } << QList<QStringList>{ none, boost };
    // The 40 in the leading 11 40 22 is an end byte outside a frame, so it must complete nothing.
    QTest::newRow("noise before the start and a stray end byte are ignored")
        << QList<QByteArray>{ hex("1140228000040000") + hex("1740") }
        << QList<QStringList>{ boost };
    // Expects an empty result list rather than "-": the job is published although it holds no
    // results.
    QTest::newRow("frame without records")
        << QList<QByteArray>{ hex("8040") } << QList<QStringList>{ {} };
    // A block yields at most one job, and the later frame supplies it.
    QTest::newRow("of two frames in a block the second")
        << QList<QByteArray>{ kBoostFrame + plxFrame({ { 6, 0, 10 } }) }
        << QList<QStringList>{ { "STAT_RPM_0=195.5" } };
    // The half record 00 04 is thrown away when the second 80 arrives, so no trace of address 4
    // remains.
    QTest::newRow("a start byte restarts the frame")
        << QList<QByteArray>{ hex("800004") + plxFrame({ { 6, 0, 10 } }) }
        << QList<QStringList>{ { "STAT_RPM_0=195.5" } };
    // A block that completed one frame and began the next used to lose the completed one.
    QTest::newRow("completed frame kept when the next begins")
        << QList<QByteArray>{ kBoostFrame + hex("800001"), hex("00000540") }
        << QList<QStringList>{ boost, { "STAT_SENSOR_1_0=5" } };
    QTest::newRow("empty block") << QList<QByteArray>{ {} } << QList<QStringList>{ none };
}

void TestPLXDataHandler::framesAreAssembledAcrossBlocks()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QList<QStringList>, jobs);
    PLXDataHandler handler;
    for (int i = 0; i < blocks.size(); ++i) {
        const Fed fed = feed(handler, blocks.at(i));
        // The ecu name is filled in for each block, also when nothing is published.
        QCOMPARE(fed.job.ecu, std::string("PLX"));
        const QStringList got = fed.ready ? summary(fed.job) : QStringList{ "-" };
        QCOMPARE(got, jobs.at(i));
    }
}

void TestPLXDataHandler::frameWithoutEndIsDroppedAtTheCap_data()
{
    QTest::addColumn<int>("noise"); // record bytes after the start byte, no end byte among them
    QTest::addColumn<int>("dropped");
    // The long run counts as one drop: after it, bytes are ignored until a start byte, so they
    // cannot fill the frame again.
    QTest::newRow("wrong baud rate") << 5000 << 1;
    QTest::newRow("one byte past the cap") << PLXFrameAssembler::kMaxFrameBytes << 1;
    // The start byte counts towards the cap. With it this row holds exactly kMaxFrameBytes and is
    // kept, while the row above holds one more and is dropped.
    QTest::newRow("at the cap") << PLXFrameAssembler::kMaxFrameBytes - 1 << 0;
}

void TestPLXDataHandler::frameWithoutEndIsDroppedAtTheCap()
{
    QFETCH(int, noise);
    QFETCH(int, dropped);
    PLXFrameAssembler assembler;
    // The filler value 1 is neither start nor end byte, so the frame just grows.
    QVERIFY(!assembler.feed(QByteArray(1, PLXFrameAssembler::kStartByte) + QByteArray(noise, 1)));
    QCOMPARE(assembler.droppedFrames(), uint64_t(dropped));
    // What is held stays bounded: after a drop the rest waits for the next start byte.
    QCOMPARE(assembler.pendingFrame().size(), dropped ? 0 : 1 + noise);
    // A good frame must get through in both cases. When a frame is still held, the new start byte
    // replaces it, and the last check shows that this does not count as a drop.
    QVERIFY(assembler.feed(kBoostFrame));
    QCOMPARE(assembler.completedFrame(), kBoostFrame);
    QCOMPARE(assembler.droppedFrames(), uint64_t(dropped));
}

void TestPLXDataHandler::firstCompleteFrameWritesTheConfigurationFile()
{
    PLXDataHandler handler;
    QVERIFY(!QFile::exists(kConfigFile));
    LogCollector log(QStringLiteral("plx"), log4cplus::DEBUG_LOG_LEVEL);
    const QByteArray frame = plxFrame({ { 4, 0, 23 }, { 6, 1, 10 } });
    // An unfinished frame must not create the file. The complete frame fed next begins with its
    // own start byte and so discards this piece.
    QVERIFY(feed(handler, QByteArray::fromHex("800004")).ready == false);
    QVERIFY(!QFile::exists(kConfigFile));
    QVERIFY(feed(handler, frame).ready);

    PLXSensorConfigManager written;
    written.reload();
    QCOMPARE(written.sensorConfigs().size(), 2);
    // Sensors first seen in a frame are stored with unit 0. The size check above ends the test
    // early if entries are missing.
    QCOMPARE(written.findConf(4, 0)->unitNum, 0);
    QCOMPARE(written.findConf(6, 1)->unitNum, 0);

    // Forgets what the first frame logged while there was no configuration. The second frame must
    // find both sensors in the entries just written.
    log.clear();
    QVERIFY(feed(handler, frame).ready);
    QCOMPARE(log.count(QStringLiteral("could not find conf")), 0);
}

void TestPLXDataHandler::rewrittenConfigurationReachesTheNextBlock()
{
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 0 } }));
    PLXDataHandler handler;
    QCOMPARE(firstValue(handler, kBoostFrame), 23 / 22.73);
    // Rewritten in place...
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 1 } }));
    // The change is noticed through the event loop, which QTRY_COMPARE runs between attempts.
    // Until then the frame still gives the old value.
    QTRY_COMPARE(firstValue(handler, kBoostFrame), 23 / 329.47);
    // ...and replaced by a safe write, which the watcher sees as a new file.
    PLXSensorConfigManager form;
    form.reload();
    QVERIFY(form.updateSensorConf(form.findConf(4, 0), 0));
    QTRY_COMPARE(firstValue(handler, kBoostFrame), 23 / 22.73);
    // A second replacement, because the first one took away the file being watched. This one is
    // noticed only if the handler has begun to watch the new file.
    QVERIFY(form.updateSensorConf(form.findConf(4, 0), 1));
    QTRY_COMPARE(firstValue(handler, kBoostFrame), 23 / 329.47);
}

void TestPLXDataHandler::deletedConfigurationIsWrittenAgainByTheNextFrame()
{
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 1 } }));
    PLXDataHandler handler;
    QCOMPARE(firstValue(handler, kBoostFrame), 23 / 329.47);
    QVERIFY(QFile::remove(kConfigFile));
    // Until the handler notices the removal it keeps its old entries and writes nothing, so the
    // frame is repeated until the file is back.
    QTRY_VERIFY(feed(handler, plxFrame({ { 6, 0, 10 } })).ready && QFile::exists(kConfigFile));
    PLXSensorConfigManager written;
    written.reload();
    // Written from that frame alone, every sensor on its first unit.
    QCOMPARE(written.sensorConfigs().size(), 1);
    QCOMPARE(written.sensorConfigs().front()->address, 6);
    // The old entry with unit 1 is gone: address 4 is not in the new file and converts in unit 0.
    QCOMPARE(firstValue(handler, kBoostFrame), 23 / 22.73);
}

void TestPLXDataHandler::configWrittenOnTheWorkerIsWatchedAgain()
{
    // The worker used to re-add the watch itself, racing the watcher's notifier on the GUI
    // thread; now the handler's own thread does it.
    testsupport::PlxSourceRig source;
    // There is no configuration yet, so this first frame makes the worker write the file that is
    // watched afterwards.
    QTRY_COMPARE(source.sendAndReadFirstValue(kBoostFrame), 23 / 22.73);
    QVERIFY(QFile::exists(kConfigFile));
    QCOMPARE(source.ring().last().tag, 0);
    QCOMPARE(QString::fromStdString(source.ring().last().job->results.front().name),
             QStringLiteral("STAT_BOOST_0"));
    // The re-watch was posted before the job was published.
    QCoreApplication::processEvents();
    // Must come after the events were processed: the posted re-watch runs on this thread, and a
    // rewrite before it could go unnoticed.
    m_work->writeFile(kConfigFile, configWith({ { 4, 0, 1 } }));
    QTRY_COMPARE(source.sendAndReadFirstValue(kBoostFrame), 23 / 329.47);
    QVERIFY(source.stop());
}

// No widgets here, but the file watching needs an event loop, which the QCoreApplication made by
// this macro provides.
QTEST_GUILESS_MAIN(TestPLXDataHandler)
#include "tst_plxdatahandler.moc"
