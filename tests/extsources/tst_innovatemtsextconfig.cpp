/*
 * Reads and edits small Innovate XML files through InnovateMTSExtConfig and checks the results.
 * init() puts fresh device and sensor definitions into a temporary directory. A test then adds its
 * own input file where it needs one, calls load(), and compares the lookups as strings. The edit
 * tests compare three things: the return value, the number of inputConfigChanged signals, and the
 * bytes of the file afterwards. An edit works on the file and leaves the loaded lookups as they
 * were, so a test that wants to see its edit there has to load again.
 */
#include "extsources/innovatemtsextconfig.h"
#include "extsources/inputconfigitem.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::readBytes;
using testsupport::writtenLineEnds;

namespace {

// A relative path, used both through m_work and directly by QFile. It relies on the temporary
// directory being the current one while a test runs.
const QString kInputConfigs = QStringLiteral("config/InputConfigs.xml");

// Channels go by position, whatever their tag; a comment is no channel. TC-4 is defined twice.
const QByteArray kDeviceDefs = R"(<Anything>
 <dev type="LC-1" description="lambda">
  <ch defaultFunc="LAMBDA"><function name="LAMBDA"/><function name="O2"/></ch>
  <aux defaultFunc="OIL_P"><function name="OIL_P"/><more><function name="OIL_T"/></more></aux>
 </dev>
 <Group>
  <dev type="TC-4" description="old"><c defaultFunc="EGT"/></dev>
  <dev type="TC-4" description="four">
   <c defaultFunc="EGT"><function name="EGT"/></c>
   <!-- a spare channel follows -->
   <c/>
  </dev>
 </Group>
 <dev type="TRI"><a defaultFunc="LAMBDA"/><b defaultFunc="OIL_P"/><c defaultFunc="MAP"/></dev>
</Anything>
)";

// The four parts of a definition go by position, whatever their tags.
const QByteArray kSensorDefs = R"(<Sensors>
 <Configuration><a>LAMBDA</a><b>AFR</b><c>7.35</c><d>22.39</d></Configuration>
 <Nested><Configuration><n>OIL_P</n><u num="2">bar</u><lo>0</lo><hi>10</hi></Configuration></Nested>
 <Configuration><n>EGT</n><u num="">degC</u><lo>0</lo><hi>1100</hi></Configuration>
 <Configuration><n>OIL_T</n><u num="0">degC</u><lo>-40</lo><hi>150.5</hi></Configuration>
</Sensors>
)";

// Written in the file's own form: one space per level, as the system writes it.
const QByteArray kInputs = "<InputConfigs>\n"
                           " <InputConfig SensorPrefix=\"LC-1\" devType=\"LC-1\">\n"
                           "  <input>\n"
                           "   <number>1</number>\n"
                           "   <config>LAMBDA</config>\n"
                           "  </input>\n"
                           "  <input>\n"
                           "   <number>2</number>\n"
                           "   <config unitNum=\"3\">OIL_P</config>\n"
                           "  </input>\n"
                           "  <input>\n"
                           "   <number>3</number>\n"
                           "   <config unitNum=\"0\">NOPE</config>\n"
                           "  </input>\n"
                           " </InputConfig>\n"
                           " <InputConfig SensorPrefix=\"GHOST\" devType=\"LC-1\">\n"
                           "  <input>\n"
                           "   <number>1</number>\n"
                           "   <config>NOPE</config>\n"
                           "  </input>\n"
                           " </InputConfig>\n"
                           "</InputConfigs>\n";

// Renders a function as name/unit/unitNum/min..max, so one string comparison covers all the fields
// and a failure prints them. LAMBDA without a unit becomes "LAMBDA//-999/7.35..22.39". arg()
// prints a double with six significant digits, so a bound held in single precision still reads
// 7.35.
QString describe(const SensorFunction& f)
{
    return QStringLiteral("%1/%2/%3/%4..%5")
        .arg(f.name, f.unit)
        .arg(f.unitNum)
        .arg(double(f.min))
        .arg(double(f.max));
}

// Lists a device's loaded inputs as "number=description", in the order of the container's keys. An
// unknown prefix gives an empty list, the same as a device without inputs; a test that must tell
// these apart asks hasInputConfig() or inputConfig().
QStringList inputsOf(const InnovateMTSExtConfig& config, const QString& prefix)
{
    QStringList inputs;
    if (const DeviceInputConfig* device = config.inputConfig(prefix)) {
        for (auto it = device->inputs.cbegin(); it != device->inputs.cend(); ++it)
            inputs << QString::number(it.key()) + QLatin1Char('=') + describe(it.value());
    }
    return inputs;
}

// Builds one side of an update. The device type is LC-1 whatever the prefix, even for LC-2. A
// unitNum of -999 means that no unit number is given, while -1 is written out like any other
// number.
InputConfigItem change(const QString& prefix, int number, const QString& function, int unitNum)
{
    return InputConfigItem{ prefix, QStringLiteral("LC-1"), number, function, unitNum };
}

} // namespace

// A new slot starts with both definition files in place and no input file. It has to write one
// itself or let addNewConfig() create it.
class TestInnovateMTSExtConfig : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and around each data row, so
    // files changed by one test or row do not reach the next.
    void init();
    void cleanup();
    void deviceDefinitionsAreReadByPosition();
    void sensorDefinitionsAreReadByPosition();
    void inputsWithoutADefinitionAreSkipped();
    void missingFilesReadAsEmptyAndAreLogged();
    void addNewConfigCreatesAMissingFile();
    void addNewConfigAppendsAndKeepsTheRest();
    void addNewConfigLeavesAConfiguredDeviceAlone();
    // Qt Test finds this by its _data suffix and runs the function of the same name once for each
    // row.
    void updateRewritesTheMatchingInput_data();
    void updateRewritesTheMatchingInput();
    void updateOfAnUnknownDeviceRewritesTheSameContent();
    void aFailedWriteKeepsTheOldFile();
    void aFileThatDoesNotParseIsNotReplaced();
    void announcingChangesNoFile();

private:
    // Holds a directory from init() to cleanup(). It is a pointer so that the object can be built
    // and destroyed once per test, while the test object itself lives for the whole run.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestInnovateMTSExtConfig::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    // When a check in init() fails, Qt Test does not run the test function. No test then goes on
    // to write or delete relative paths in some other directory.
    QVERIFY(m_work->isValid());
    // Only the definitions are written here. The tests for missing files and for creating the
    // input file depend on config/InputConfigs.xml being absent at this point.
    m_work->writeFile(QStringLiteral("config/DeviceDefs.xml"), kDeviceDefs);
    m_work->writeFile(QStringLiteral("config/SensorDefs.xml"), kSensorDefs);
}

void TestInnovateMTSExtConfig::cleanup()
{
    // Destroys the directory object now. Without this, the assignment in the next init() would
    // construct the new one before destroying the old, and the two would overlap.
    m_work.reset();
}

// Loads kDeviceDefs, in which LC-1 and TRI lie directly below the root and both TC-4 entries
// inside a Group. Finding TC-4 therefore shows that the search goes below the first level.
void TestInnovateMTSExtConfig::deviceDefinitionsAreReadByPosition()
{
    InnovateMTSExtConfig config;
    config.load();
    // Four dev elements give three entries, because the two TC-4 definitions share one key.
    QCOMPARE(config.deviceDefs().size(), 3);
    const DeviceDef* lc1 = config.deviceDef(QStringLiteral("LC-1"));
    QVERIFY(lc1);
    QCOMPARE(lc1->description, QStringLiteral("lambda"));
    QCOMPARE(lc1->defaultFuncs, (QMap<int, QString>{ { 1, "LAMBDA" }, { 2, "OIL_P" } }));
    // OIL_T sits one level deeper, inside "more", and is still listed for channel 2 after OIL_P:
    // functions are gathered from below the channel in document order, not just from its direct
    // children.
    QCOMPARE(lc1->functions,
             (QMap<int, QStringList>{ { 1, { "LAMBDA", "O2" } }, { 2, { "OIL_P", "OIL_T" } } }));
    // The second definition of a type wins.
    const DeviceDef* tc4 = config.deviceDef(QStringLiteral("TC-4"));
    QVERIFY(tc4);
    QCOMPARE(tc4->description, QStringLiteral("four"));
    // The bare element after the comment is channel 2. It keeps its number with an empty default
    // function and an empty function list; had the comment been counted, it would be channel 3.
    QCOMPARE(tc4->defaultFuncs, (QMap<int, QString>{ { 1, "EGT" }, { 2, "" } }));
    QCOMPARE(tc4->functions, (QMap<int, QStringList>{ { 1, { "EGT" } }, { 2, {} } }));
    // The type is matched with its case, so "lc-1" does not find "LC-1".
    QCOMPARE(config.deviceDef(QStringLiteral("lc-1")), nullptr);
}

// Loads kSensorDefs, where OIL_P is wrapped in a Nested element and the others are not, and looks
// up each definition by the function name in its first part.
void TestInnovateMTSExtConfig::sensorDefinitionsAreReadByPosition()
{
    InnovateMTSExtConfig config;
    config.load();
    // The TRI device uses MAP as a default function, but no sensor definition exists for it. The
    // lookup answers with null, so a caller has to check before using the result.
    QCOMPARE(config.sensorDef(QStringLiteral("MAP")), nullptr);
    QStringList defs;
    for (const char* name : { "LAMBDA", "OIL_P", "EGT", "OIL_T" }) {
        const SensorDef* def = config.sensorDef(QString::fromLatin1(name));
        // The name is passed as the message because the loop would otherwise not show which
        // definition was missing. The check also has to come before the fields are read through
        // the pointer.
        QVERIFY2(def, name);
        // The same form as describe(), written out again because that takes a SensorFunction.
        // OIL_T's "num" of 0 must stay 0 while EGT's empty one becomes -999: zero is a real unit
        // number and must not be mistaken for none.
        defs << QStringLiteral("%1/%2/%3/%4..%5")
                    .arg(def->name, def->unit)
                    .arg(def->unitNum)
                    .arg(double(def->min))
                    .arg(double(def->max));
    }
    // A missing or empty "num" is no unit number.
    QCOMPARE(defs,
             QStringList({ "LAMBDA/AFR/-999/7.35..22.39", "OIL_P/bar/2/0..10",
                           "EGT/degC/-999/0..1100", "OIL_T/degC/0/-40..150.5" }));
}

// Input 3 of LC-1 and the single input of GHOST name NOPE, which has no sensor definition. For a
// kept input the range comes from the definition and the unit from the input entry: OIL_P is
// defined as bar, 0 to 10, and entered with unit 3, so it reads PSI with the range still 0..10,
// not converted.
void TestInnovateMTSExtConfig::inputsWithoutADefinitionAreSkipped()
{
    m_work->writeFile(kInputConfigs, kInputs);
    // Collects from before load(), since that is where the skipped inputs are reported, as errors.
    LogCollector log(QStringLiteral("innovate"), log4cplus::ERROR_LOG_LEVEL);
    InnovateMTSExtConfig config;
    config.load();
    // A missing unitNum is no unit, with no unit name; 3 is PSI.
    QCOMPARE(inputsOf(config, QStringLiteral("LC-1")),
             QStringList({ "1=LAMBDA//-999/7.35..22.39", "2=OIL_P/PSI/3/0..10" }));
    QCOMPARE(log.count(QStringLiteral("SensorConfig:NOPE not found!!(device:LC-1,type:'LC-1')")),
             1);
    // A device without a known input is not entered at all.
    QVERIFY(log.contains(QStringLiteral("SensorConfig:NOPE not found!!(device:GHOST")));
    // GHOST is present in the file, yet it counts as not configured here.
    // addNewConfigLeavesAConfiguredDeviceAlone() builds on this difference between the file and
    // the lookups.
    QVERIFY(!config.hasInputConfig(QStringLiteral("GHOST")));
    QCOMPARE(config.inputConfig(QStringLiteral("GHOST")), nullptr);
    // Asked after the lookups above, so it also shows that looking up GHOST has not added an entry
    // for it.
    QCOMPARE(config.inputConfigs().keys(), QStringList{ "LC-1" });
    QCOMPARE(config.inputConfig(QStringLiteral("LC-1"))->devType, QStringLiteral("LC-1"));
}

// Runs three loads on one object: with no files at all, with good sensor definitions, and with a
// file cut off before its closing tags. The last shows that old definitions are dropped even when
// nothing can be read in their place.
void TestInnovateMTSExtConfig::missingFilesReadAsEmptyAndAreLogged()
{
    QVERIFY(QFile::remove(QStringLiteral("config/DeviceDefs.xml")));
    QVERIFY(QFile::remove(QStringLiteral("config/SensorDefs.xml")));
    // Collects at INFO, because the messages about absent files are expected below warning level
    // and would otherwise go unseen.
    LogCollector log(QStringLiteral("innovate"), log4cplus::INFO_LOG_LEVEL);
    InnovateMTSExtConfig config;
    config.load();
    QVERIFY(config.deviceDefs().isEmpty());
    QVERIFY(config.inputConfigs().isEmpty());
    // Absent is a fresh install's normal state: noted, no error.
    QCOMPARE(log.messages(),
             QStringList({ "innovate: device defs config:config/DeviceDefs.xml not found!",
                           "innovate: defs config:config/SensorDefs.xml not found!",
                           "innovate: input config: config/InputConfigs.xml" }));
    QVERIFY(log.messages(log4cplus::WARN_LOG_LEVEL).isEmpty());

    // A file that does not parse reads as empty, without a word; a reload forgets the old.
    m_work->writeFile(QStringLiteral("config/SensorDefs.xml"), kSensorDefs);
    config.load();
    // EGT has to be found here first; otherwise its absence after the next load would prove
    // nothing.
    QVERIFY(config.sensorDef(QStringLiteral("EGT")));
    m_work->writeFile(QStringLiteral("config/SensorDefs.xml"), "<Sensors><Configuration>");
    // The first load logged a message with this same path. Without clearing, the last check would
    // find that one and fail.
    log.clear();
    config.load();
    QCOMPARE(config.sensorDef(QStringLiteral("EGT")), nullptr);
    QVERIFY(!log.contains(QStringLiteral("config/SensorDefs.xml")));
}

// TRI has three channels whose default functions are LAMBDA, OIL_P and MAP, so one call covers a
// definition without a unit number, one with a number, and a function without a definition.
void TestInnovateMTSExtConfig::addNewConfigCreatesAMissingFile()
{
    InnovateMTSExtConfig config;
    config.load();
    QSignalSpy changed(&config, &InnovateMTSExtConfig::inputConfigChanged);
    LogCollector log(QStringLiteral("innovate"), log4cplus::INFO_LOG_LEVEL);
    QVERIFY(config.addNewConfig(QStringLiteral("LC-1b"), QStringLiteral("TRI")));
    QCOMPARE(changed.count(), 1);
    // The load above noted the absent file already.
    QVERIFY(log.messages(log4cplus::WARN_LOG_LEVEL).isEmpty());
    // Numbered by position; a unit number only where a definition's unit has one (AFR has
    // none, MAP no definition).
    QCOMPARE(readBytes(kInputConfigs),
             writtenLineEnds("<InputConfigs>\n"
                             " <InputConfig SensorPrefix=\"LC-1b\" devType=\"TRI\">\n"
                             "  <input>\n"
                             "   <number>1</number>\n"
                             "   <config>LAMBDA</config>\n"
                             "  </input>\n"
                             "  <input>\n"
                             "   <number>2</number>\n"
                             "   <config unitNum=\"2\">OIL_P</config>\n"
                             "  </input>\n"
                             "  <input>\n"
                             "   <number>3</number>\n"
                             "   <config>MAP</config>\n"
                             "  </input>\n"
                             " </InputConfig>\n"
                             "</InputConfigs>\n"));
    // The hashes change only at the next load.
    QVERIFY(!config.hasInputConfig(QStringLiteral("LC-1b")));
    config.load();
    // The file has three inputs but two are loaded: MAP was written as the channel's default, and
    // then skipped by load() because it has no sensor definition.
    QCOMPARE(inputsOf(config, QStringLiteral("LC-1b")),
             QStringList({ "1=LAMBDA//-999/7.35..22.39", "2=OIL_P/bar/2/0..10" }));
}

// The existing entry differs from the form the class writes itself: devType comes first, several
// elements share a line, and an XML declaration and a comment precede the root. An edit has to
// bring all of that back unchanged and add only its own element before the closing tag.
void TestInnovateMTSExtConfig::addNewConfigAppendsAndKeepsTheRest()
{
    m_work->writeFile(kInputConfigs,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!-- the blue car -->\n"
                      "<InputConfigs>\n"
                      " <InputConfig devType=\"LC-1\" SensorPrefix=\"LC-1\">"
                      "<input><number>1</number><config>LAMBDA</config></input></InputConfig>\n"
                      "</InputConfigs>\n");
    InnovateMTSExtConfig config;
    config.load();
    QSignalSpy changed(&config, &InnovateMTSExtConfig::inputConfigChanged);
    // EGT's definition has the unit degC and an empty "num", so its own number is -999. The name
    // degC leads to unit number 0, and that is what gets written.
    QVERIFY(config.addNewConfig(QStringLiteral("TC-4"), QStringLiteral("TC-4")));
    QCOMPARE(changed.count(), 1);
    // A unit number from the definition's unit name, though the definition has no number;
    // channel 2 has no default function: an empty "config".
    QCOMPARE(readBytes(kInputConfigs),
             writtenLineEnds("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!-- the blue car -->\n"
                             "<InputConfigs>\n"
                             " <InputConfig devType=\"LC-1\" SensorPrefix=\"LC-1\">"
                             "<input><number>1</number><config>LAMBDA</config></input>"
                             "</InputConfig>\n"
                             " <InputConfig SensorPrefix=\"TC-4\" devType=\"TC-4\">\n"
                             "  <input>\n"
                             "   <number>1</number>\n"
                             "   <config unitNum=\"0\">EGT</config>\n"
                             "  </input>\n"
                             "  <input>\n"
                             "   <number>2</number>\n"
                             "   <config/>\n"
                             "  </input>\n"
                             " </InputConfig>\n"
                             "</InputConfigs>\n"));
    config.load();
    QCOMPARE(inputsOf(config, QStringLiteral("LC-1")).size(), 1);
    // Channel 2 was written with an empty "config", which names no function, so input 1 is the
    // only one loaded.
    QCOMPARE(inputsOf(config, QStringLiteral("TC-4")), QStringList{ "1=EGT/degC/0/0..1100" });

    // An unknown type gets a device without inputs; an empty root takes it on a line of its own.
    m_work->writeFile(kInputConfigs, "<InputConfigs/>");
    // There is no load() between the write above and this call. The lookups still hold LC-1 and
    // TC-4, but the result contains neither: the edit starts from the file as it is now.
    QVERIFY(config.addNewConfig(QStringLiteral("X1"), QStringLiteral("UNKNOWN")));
    QCOMPARE(readBytes(kInputConfigs),
             writtenLineEnds("<InputConfigs>\n"
                             " <InputConfig SensorPrefix=\"X1\" devType=\"UNKNOWN\"/>\n"
                             "</InputConfigs>\n"));
}

// GHOST is the hard case: hasInputConfig() says false, yet its element is in the file. A check
// against the loaded inputs would let it through, so the existing device has to be found in the
// file itself.
void TestInnovateMTSExtConfig::addNewConfigLeavesAConfiguredDeviceAlone()
{
    // The source asks for a default configuration on every packet while a device has no known
    // input; each used to append one more copy of the device, without end.
    m_work->writeFile(kInputConfigs, kInputs);
    InnovateMTSExtConfig config;
    config.load();
    QSignalSpy changed(&config, &InnovateMTSExtConfig::inputConfigChanged);
    QVERIFY(!config.hasInputConfig(QStringLiteral("GHOST")));
    LogCollector log(QStringLiteral("innovate"), log4cplus::WARN_LOG_LEVEL);
    QVERIFY(!config.addNewConfig(QStringLiteral("GHOST"), QStringLiteral("LC-1")));
    QVERIFY(!config.addNewConfig(QStringLiteral("LC-1"), QStringLiteral("LC-1")));
    // Compared with kInputs directly, without writtenLineEnds(): a refused call must not rewrite
    // the file, not even with equal content.
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(log.count(QStringLiteral("has an input configuration already")), 2);
}

// Each row gives the changed item and the "config" elements expected afterwards for inputs 1 and 2
// of LC-1. In "unit added" the old item is input 2 but the changed one is input 1, and input 1 is
// rewritten: the number in the changed item picks the target.
void TestInnovateMTSExtConfig::updateRewritesTheMatchingInput_data()
{
    QTest::addColumn<InputConfigItem>("changed");
    QTest::addColumn<QByteArray>("input1");
    QTest::addColumn<QByteArray>("input2");
    QTest::newRow("function and unit")
        << change("LC-1", 2, "OIL_T", 1) << QByteArray("<config>LAMBDA</config>")
        << QByteArray("<config unitNum=\"1\">OIL_T</config>");
    QTest::newRow("unit added") << change("LC-1", 1, "LAMBDA", -1)
                                << QByteArray("<config unitNum=\"-1\">LAMBDA</config>")
                                << QByteArray("<config unitNum=\"3\">OIL_P</config>");
    // -999 leaves the existing attribute alone, so the function becomes OIL_T while unitNum stays
    // 3.
    QTest::newRow("no unit number keeps the unit")
        << change("LC-1", 2, "OIL_T", -999) << QByteArray("<config>LAMBDA</config>")
        << QByteArray("<config unitNum=\"3\">OIL_T</config>");
    // LC-1 has no input 7. The call still returns true and announces a change, and the content
    // stays as it was.
    QTest::newRow("no such input")
        << change("LC-1", 7, "OIL_T", 1) << QByteArray("<config>LAMBDA</config>")
        << QByteArray("<config unitNum=\"3\">OIL_P</config>");
}

void TestInnovateMTSExtConfig::updateRewritesTheMatchingInput()
{
    QFETCH(InputConfigItem, changed);
    QFETCH(QByteArray, input1);
    QFETCH(QByteArray, input2);
    m_work->writeFile(kInputConfigs, kInputs);
    // load() is not called before the update, which finds its input in the file.
    InnovateMTSExtConfig config;
    QSignalSpy announced(&config, &InnovateMTSExtConfig::inputConfigChanged);
    const InputConfigItem old = change("LC-1", 2, "OIL_P", 3);
    QVERIFY(config.updateSensorConfg(old, changed));
    QCOMPARE(announced.count(), 1);
    // replace() changes every occurrence, but each of the two searched texts appears once in
    // kInputs. The remaining text, with input 3 and GHOST, therefore has to come back byte for
    // byte.
    QByteArray expected = kInputs;
    expected.replace("<config>LAMBDA</config>", input1);
    expected.replace("<config unitNum=\"3\">OIL_P</config>", input2);
    QCOMPARE(readBytes(kInputConfigs), writtenLineEnds(expected));
}

void TestInnovateMTSExtConfig::updateOfAnUnknownDeviceRewritesTheSameContent()
{
    // Lets the class write the starting file, so that it already has the class's own form and line
    // ends. A temporary object will do, because the file is all that the two objects share.
    QVERIFY(InnovateMTSExtConfig().addNewConfig(QStringLiteral("LC-1"), QStringLiteral("LC-1")));
    const QByteArray written = readBytes(kInputConfigs);
    InnovateMTSExtConfig config;
    QSignalSpy announced(&config, &InnovateMTSExtConfig::inputConfigChanged);
    const InputConfigItem item = change("LC-2", 1, "OIL_T", 1);
    // No entry has the prefix LC-2. That is not a failure: the call returns true and announces a
    // change, as with an unknown input number.
    QVERIFY(config.updateSensorConfg(item, item));
    QCOMPARE(announced.count(), 1);
    QCOMPARE(readBytes(kInputConfigs), written);
}

// Makes real writes fail through a limit on the file size, then checks that the old content, the
// signals and the directory show no trace of either attempt.
void TestInnovateMTSExtConfig::aFailedWriteKeepsTheOldFile()
{
    // Both edits truncated the file before writing: a failed write lost every configured input.
    m_work->writeFile(kInputConfigs, kInputs);
    InnovateMTSExtConfig config;
    config.load();
    QSignalSpy announced(&config, &InnovateMTSExtConfig::inputConfigChanged);
    LogCollector log(QStringLiteral("innovate"), log4cplus::ERROR_LOG_LEVEL);
    {
        // Either edit writes back nearly all of the old content, so half its size is sure to be
        // too little. The block ends the limit before the checks below.
        testsupport::FileSizeLimit limit(kInputs.size() / 2);
        // Without a working limit both writes would succeed and the checks for failure would be
        // wrong, so the test is skipped there.
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!config.updateSensorConfg(change("LC-1", 1, "O2", 0), change("LC-1", 1, "O2", 0)));
        QVERIFY(!config.addNewConfig(QStringLiteral("TC-4"), QStringLiteral("TC-4")));
    }
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(log.count(QStringLiteral("can't open file error: config/InputConfigs.xml")), 2);
    // Hidden files are listed too, so a temporary file left behind by a failed write would show up
    // even under a name starting with a dot.
    QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::Files | QDir::Hidden),
             QStringList({ "DeviceDefs.xml", "InputConfigs.xml", "SensorDefs.xml" }));
}

// The damaged text ends inside the start tag of a device. Both edits must refuse it and return
// false, whereas a file with nothing but a line break is treated as new and gets a root element.
void TestInnovateMTSExtConfig::aFileThatDoesNotParseIsNotReplaced()
{
    // A damaged file read as an empty document, and either edit wrote that back in its place.
    const QByteArray damaged = "<InputConfigs>\n <InputConfig SensorPrefix=\"LC-1\"\n";
    m_work->writeFile(kInputConfigs, damaged);
    InnovateMTSExtConfig config;
    config.load();
    QSignalSpy announced(&config, &InnovateMTSExtConfig::inputConfigChanged);
    LogCollector log(QStringLiteral("innovate"), log4cplus::ERROR_LOG_LEVEL);
    QVERIFY(!config.addNewConfig(QStringLiteral("TC-4"), QStringLiteral("TC-4")));
    const InputConfigItem item = change("LC-1", 1, "O2", 0);
    QVERIFY(!config.updateSensorConfg(item, item));
    // The bytes must be the damaged ones exactly, so that whatever is left in the file can still
    // be repaired by hand.
    QCOMPARE(readBytes(kInputConfigs), damaged);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(log.count(QStringLiteral("does not parse; nothing written")), 2);

    // An empty file holds nothing to keep.
    m_work->writeFile(kInputConfigs, "\n");
    QVERIFY(config.addNewConfig(QStringLiteral("TC-4"), QStringLiteral("TC-4")));
    config.load();
    QVERIFY(config.hasInputConfig(QStringLiteral("TC-4")));
}

// Checks that announceInputConfigChange() sends the signal on its own, without reading back or
// rewriting the file.
void TestInnovateMTSExtConfig::announcingChangesNoFile()
{
    m_work->writeFile(kInputConfigs, kInputs);
    InnovateMTSExtConfig config;
    QSignalSpy announced(&config, &InnovateMTSExtConfig::inputConfigChanged);
    config.announceInputConfigChange();
    QCOMPARE(announced.count(), 1);
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    // Nor does updating a missing file create one.
    QVERIFY(QFile::remove(kInputConfigs));
    const InputConfigItem item = change("LC-1", 1, "O2", 0);
    // Unlike addNewConfig(), which creates a missing file, an update has nothing to change there
    // and returns false.
    QVERIFY(!config.updateSensorConfg(item, item));
    QVERIFY(!QFile::exists(kInputConfigs));
    // Still one, from the announcement above: the failed update sent no signal.
    QCOMPARE(announced.count(), 1);
}

QTEST_GUILESS_MAIN(TestInnovateMTSExtConfig)
#include "tst_innovatemtsextconfig.moc"
