/*
 * Checks how the PLX sensor manager loads, looks up and rewrites its two XML files. A test puts
 * files into a fresh work folder or lets the manager write them, then compares the loaded objects,
 * the bytes on disk or the log. The manager is given no path, so both sides meet through the same
 * relative paths and the folder has to be in place first. Loading happens in reload(), while an
 * update goes straight to the file.
 */
#include "extsources/plxsensorconfigmanager.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTest>

#include <memory>

using testsupport::LogCollector;

namespace {

const QString kConfigFile = QStringLiteral("config/PLXSensorsConfig.xml");
const QString kDefsFile = QStringLiteral("config/PLXSensors.xml");

// Tags are whatever the author chose; only positions count. Address 4 is defined twice.
const QByteArray kDefinitions = R"(<AnyRoot>
 <SensorDefinition>
  <Title>Old boost</Title><Id>4</Id>
  <List><U name="PSI" num="0"/></List>
 </SensorDefinition>
 <Group>
  <SensorDefinition>
   <N>Boost</N><A> 4 </A>
   <Units><Unit name="PSI" num="0"/><Unit name="Bar" num="1"/><Unit name="Bar again" num="1"/></Units>
  </SensorDefinition>
 </Group>
 <SensorDefinition>
  <N>RPM</N><A>6</A><Units><Unit name="rpm" num="0"/></Units>
 </SensorDefinition>
</AnyRoot>
)";

// Flattens the units into one string in stored order, so a single comparison covers names,
// numbers, order and duplicates. def must not be null. Units PSI/0 and Bar/1 give "PSI=0,Bar=1".
QString unitNames(const PLXSensorDef* def)
{
    QStringList names;
    for (const auto& unit : def->units)
        names << unit.first + QLatin1Char('=') + unit.second;
    return names.join(QLatin1Char(','));
}

} // namespace

class TestPLXSensorConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void definitionsAreReadByPosition();
    void configurationsTakeEveryChildAndTheirUnitNames();
    void missingFilesReadAsEmpty();
    void writeConfigWritesOneSpaceIndentedEntries();
    void updateChangesOnlyTheFirstMatchingEntry();
    void updateWithoutMatchLeavesTheFileAlone();
    void updateKeepsTheRestOfTheDocument();
    void failedWriteIsReportedAndLogged();
    void removeConfigFileToleratesAMissingFile();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestPLXSensorConfigManager::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestPLXSensorConfigManager::cleanup()
{
    // make_unique in init() builds the new folder object before the assignment drops the old one,
    // so without this reset two of them would exist at once.
    m_work.reset();
}

// The first child is the name, the second the address, the third the unit list, whatever the tags
// say. Three elements at two depths give two definitions, because the later one for address 4
// replaces the earlier: the name is Boost, not Old boost.
void TestPLXSensorConfigManager::definitionsAreReadByPosition()
{
    m_work->writeFile(kDefsFile, kDefinitions);
    PLXSensorConfigManager manager;
    manager.reload();
    QCOMPARE(manager.sensorDefs().size(), 2);
    const PLXSensorDef* boost = manager.sensorDefs().value(4);
    QVERIFY(boost);
    QCOMPARE(boost->name, QStringLiteral("Boost"));
    // Loading keeps both units numbered 1; the choice between them is made when a configuration's
    // unit name is looked up.
    QCOMPARE(unitNames(boost), QStringLiteral("PSI=0,Bar=1,Bar again=1"));
    QCOMPARE(manager.sensorName(6), QStringLiteral("RPM"));
    QCOMPARE(manager.sensorName(9), QStringLiteral("Sensor_9"));
}

// Five entries come from four SensorConfig elements and one Other, since the tag doesn't matter
// here either. Unit names are taken from the definitions during loading, so both files must be
// written before reload().
void TestPLXSensorConfigManager::configurationsTakeEveryChildAndTheirUnitNames()
{
    m_work->writeFile(kDefsFile, kDefinitions);
    m_work->writeFile(kConfigFile, R"(<Root>
 <SensorConfig address="4" instance="0" unitNum="1"/>
 <Other address="6" instance="2"/>
 <SensorConfig address="9" instance="1" unitNum="0"/>
 <SensorConfig address="4" instance="1" unitNum="7"/>
 <SensorConfig address="x" unitNum="0"/>
</Root>
)");
    LogCollector log(QStringLiteral("plx"), log4cplus::WARN_LOG_LEVEL);
    PLXSensorConfigManager manager;
    manager.reload();
    const QList<PLXSensorConf*> confs = manager.sensorConfigs();
    QCOMPARE(confs.size(), 5);
    QStringList seen;
    for (const PLXSensorConf* c : confs)
        seen << QStringLiteral("%1/%2/%3/%4")
                    .arg(c->address)
                    .arg(c->instance)
                    .arg(c->unitNum)
                    .arg(c->unitName);
    // Of the two units numbered 1 the last wins; a missing or non-numeric attribute reads as 0.
    QCOMPARE(seen, QStringList({ "4/0/1/Bar again", "6/2/0/rpm", "9/1/0/", "4/1/7/", "0/0/0/" }));
    // The address "x" reads as 0 and is therefore reported as address 0. Unit 7 of address 4 is
    // unknown too, but shows just as an empty name.
    QCOMPARE(log.count(QStringLiteral("address 9 not found")), 1);
    QCOMPARE(log.count(QStringLiteral("address 0 not found")), 1);
    // findConf() returns the pointer held in the list, not a copy, and null unless address and
    // instance both match.
    QCOMPARE(manager.findConf(4, 1), confs.at(3));
    QCOMPARE(manager.findConf(4, 2), nullptr);
}

void TestPLXSensorConfigManager::missingFilesReadAsEmpty()
{
    // The text breaks off inside the first entry and the definitions file isn't written at all, so
    // one reload() meets a malformed and an absent file.
    m_work->writeFile(kConfigFile, "<SensorConfigs><SensorConfig address=\"4\"");
    LogCollector log(QStringLiteral("plx"), log4cplus::INFO_LOG_LEVEL);
    PLXSensorConfigManager manager;
    manager.reload();
    QVERIFY(manager.sensorDefs().isEmpty());
    QVERIFY(manager.sensorConfigs().isEmpty()); // malformed reads as empty, without a word
    // Absent is a fresh install's normal state: noted, no error.
    QCOMPARE(log.messages(), QStringList{ "plx: defs config:config/PLXSensors.xml not found!" });
    QVERIFY(log.messages(log4cplus::WARN_LOG_LEVEL).isEmpty());
}

void TestPLXSensorConfigManager::writeConfigWritesOneSpaceIndentedEntries()
{
    PLXSensorConfigManager manager;
    QVERIFY(manager.writeConfig({}));
    QCOMPARE(testsupport::readBytes(kConfigFile),
             testsupport::writtenLineEnds("<SensorConfigs/>\n"));
    // The fourth field, the unit name, never reaches the file; loading finds it again from the
    // definitions.
    QVERIFY(manager.writeConfig({ { 4, 0, 0, {} }, { 6, 2, 1, {} } }));
    QCOMPARE(
        testsupport::readBytes(kConfigFile),
        testsupport::writtenLineEnds("<SensorConfigs>\n"
                                     " <SensorConfig address=\"4\" instance=\"0\" unitNum=\"0\"/>\n"
                                     " <SensorConfig address=\"6\" instance=\"2\" unitNum=\"1\"/>\n"
                                     "</SensorConfigs>\n"));
}

void TestPLXSensorConfigManager::updateChangesOnlyTheFirstMatchingEntry()
{
    PLXSensorConfigManager manager;
    QVERIFY(manager.writeConfig({ { 4, 0, 0, {} }, { 6, 0, 0, {} }, { 4, 0, 0, {} } }));
    manager.reload();
    // An update matches on address and instance, which entries 0 and 2 share. Passing entry 2
    // therefore changes entry 0, the first hit in the file, and leaves entry 2 at unit 0.
    QVERIFY(manager.updateSensorConf(manager.sensorConfigs().at(2), 3));
    // Only the file changes until the next reload.
    QCOMPARE(manager.sensorConfigs().at(0)->unitNum, 0);
    manager.reload();
    QCOMPARE(manager.sensorConfigs().at(0)->unitNum, 3);
    QCOMPARE(manager.sensorConfigs().at(1)->unitNum, 0);
    QCOMPARE(manager.sensorConfigs().at(2)->unitNum, 0);
    // Choosing the same unit again writes the same content.
    const QByteArray before = testsupport::readBytes(kConfigFile);
    // True although nothing changes: the result tells that an entry was found and written, not
    // that its unit differs.
    QVERIFY(manager.updateSensorConf(manager.sensorConfigs().at(0), 3));
    QCOMPARE(testsupport::readBytes(kConfigFile), before);
}

void TestPLXSensorConfigManager::updateWithoutMatchLeavesTheFileAlone()
{
    const QByteArray content = "<SensorConfigs>\n <SensorConfig address=\"4\" instance=\"0\" "
                               "unitNum=\"0\"/>\n</SensorConfigs>\n";
    m_work->writeFile(kConfigFile, content);
    PLXSensorConfigManager manager;
    const PLXSensorConf other{ 4, 1, 0, {} };
    // The address fits but the file has no instance 1, so the result is false. No reload() came
    // before: the search runs on the file, not on loaded entries.
    QVERIFY(!manager.updateSensorConf(&other, 2));
    QCOMPARE(testsupport::readBytes(kConfigFile), content);
}

// An update must carry over what an entry object has no field for: the declaration, the comment,
// the attribute order and the extra note. Entry 6 has no unitNum, so its update appends one after
// the existing attributes.
void TestPLXSensorConfigManager::updateKeepsTheRestOfTheDocument()
{
    m_work->writeFile(kConfigFile,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<SensorConfigs>\n"
                      " <!-- chain of the blue car -->\n"
                      " <SensorConfig unitNum=\"0\" instance=\"0\" address=\"4\" "
                      "note=\"left\"/>\n"
                      " <SensorConfig address=\"6\" instance=\"0\"/>\n"
                      "</SensorConfigs>\n");
    PLXSensorConfigManager manager;
    const PLXSensorConf boost{ 4, 0, 0, {} };
    const PLXSensorConf rpm{ 6, 0, 0, {} };
    QVERIFY(manager.updateSensorConf(&boost, 1));
    QVERIFY(manager.updateSensorConf(&rpm, 2));
    QCOMPARE(testsupport::readBytes(kConfigFile),
             testsupport::writtenLineEnds(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<SensorConfigs>\n"
                 " <!-- chain of the blue car -->\n"
                 " <SensorConfig unitNum=\"1\" instance=\"0\" address=\"4\" note=\"left\"/>\n"
                 " <SensorConfig address=\"6\" instance=\"0\" unitNum=\"2\"/>\n"
                 "</SensorConfigs>\n"));
}

void TestPLXSensorConfigManager::failedWriteIsReportedAndLogged()
{
    // "config" is a file here, so nothing can be written below it.
    m_work->writeFile(QStringLiteral("config"), "not a folder");
    LogCollector log(QStringLiteral("plx"), log4cplus::ERROR_LOG_LEVEL);
    PLXSensorConfigManager manager;
    QVERIFY(!manager.writeConfig({ { 4, 0, 0, {} } }));
    QVERIFY(log.contains(QStringLiteral("can't open file error: config/PLXSensorsConfig.xml")));
    QCOMPARE(testsupport::readBytes(QStringLiteral("config")), QByteArray("not a folder"));
}

void TestPLXSensorConfigManager::removeConfigFileToleratesAMissingFile()
{
    PLXSensorConfigManager manager;
    // Nothing has been written in this fresh folder yet; removal still succeeds because the wanted
    // state, no file, already holds.
    QVERIFY(manager.removeConfigFile());
    QVERIFY(manager.writeConfig({ { 4, 0, 0, {} } }));
    QVERIFY(manager.removeConfigFile());
    QVERIFY(!QFile::exists(kConfigFile));
}

QTEST_GUILESS_MAIN(TestPLXSensorConfigManager)
#include "tst_plxsensorconfigmanager.moc"
