/*
 * Feeds hand-made job records into the bridge and checks what comes out on the other side: entries
 * in the ring, jobs in the queue, registered source names and log lines. The helpers below build
 * the records and a bridge in simulator mode; the checks then read the results back through
 * RingRecorder, JobQueue, ExternalSourceRegistry and LogCollector. Queue, registry and settings
 * are shared by the whole process, so cleanup() puts them back after a test function or data row.
 * A test that registers a further source name has to add it to the list there.
 */
#include "inpa/inpabridgeconfig.h"
#include "inpa/inparingbridge.h"
#include "inpa/inpasettings.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using testsupport::LogCollector;
using testsupport::RingRecorder;

namespace {

// The defaults give a result that has a number and the text "1", so a test spells out only what it
// is about. hasValue is kept apart from value because 0 is a valid number: a result that is only
// text passes 0 with hasValue false.
Inpa::ResultRecord result(const std::string& name, std::uint8_t type, double value,
                          bool hasValue = true, const std::string& text = "1")
{
    Inpa::ResultRecord r;
    r.name = name;
    r.type = type;
    r.value = value;
    r.hasValue = hasValue;
    r.text = text;
    return r;
}

// The start time is a constant, so no check depends on the clock. Arguments and status are left as
// the record type sets them; a test that needs them assigns them afterwards.
Inpa::EcuJobRecord record(const std::string& ecu, const std::string& job,
                          std::vector<Inpa::ResultRecord> results = {})
{
    Inpa::EcuJobRecord r;
    r.ecu = ecu;
    r.job = job;
    r.startMs = 1700000000000;
    r.results = std::move(results);
    return r;
}

// The mode is set here because it becomes part of the published job's comment, "source=INPA;
// mode=Simulator". A default config publishes without a whitelist and leaves status results out,
// and the tests that pass no config count on that.
std::unique_ptr<InpaRingBridge> simulatorBridge(const InpaBridgeConfig& config = {})
{
    auto bridge = std::make_unique<InpaRingBridge>(config);
    bridge->mode = QStringLiteral("Simulator");
    return bridge;
}

// Looks the job up by a key made from ECU and job name alone. Arguments play no part in it:
// publishedJobCarriesTheRecord() finds a job that was queued with an argument by the same kind of
// key.
bool queued(const std::string& ecu, const std::string& job)
{
    return JobQueue::instance()->findJob(JobQueue::keyFor(CJob(ecu, job))).has_value();
}

} // namespace

// Qt Test runs the private slots as tests, so a helper must stay out of that section. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestInpaRingBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void settingsGiveTheConfig_data();
    void settingsGiveTheConfig();
    void disabledBridgeTouchesNothing();
    void whitelistMatchesJobNamesExactly();
    void repeatedJobIsQueuedOnceAndWithdrawnOnce();
    void statusResultsFollowTheSetting_data();
    void statusResultsFollowTheSetting();
    void publishedJobCarriesTheRecord();
    void valuesFollowTheTypeCode_data();
    void valuesFollowTheTypeCode();
    void withdrawingLeavesWhatOthersQueuedAndRegistered();

private:
    // A member, so that the folder lasts as long as the test object and the settings file stays
    // usable from the first test to the last.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestInpaRingBridge::initTestCase()
{
    // Done once, before a test spies on signals that carry job types.
    registerJobMetaTypes();
    // Before the first settings access, which fixes the INI file in the current folder.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

// Runs after a failed test as well: a failing QVERIFY or QCOMPARE returns from the test function
// at once, so tidying up at the end of a test would be skipped. The bridge is a local of the test
// function and is gone by the time the queue is destroyed.
void TestInpaRingBridge::cleanup()
{
    // Tests compare the number of queued jobs with 0 or 1, so a job left over from the test before
    // would break them.
    JobQueue::destroy();
    for (const char* name : { "D_MOTOR", "ADX_SRC", "D_EGS" })
        ExternalSourceRegistry::instance()->unregisterName(QLatin1String(name));
    // Keeps the section written for one row from reaching the next row or test. The result is not
    // checked, because a test that wrote no file has nothing to remove.
    QFile::remove(AppSettings::instance()->filePath());
}

// The first column is the raw text placed under the group header; the others are the config
// expected from it.
void TestInpaRingBridge::settingsGiveTheConfig_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("whitelist");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<bool>("includeJobStatus");
    QTest::addColumn<QString>("comment");

    const QStringList none;
    QTest::newRow("defaults") << QByteArray() << true << false << none << false << "source=INPA";
    // The remaining keys are read even though the bridge is switched off.
    QTest::newRow("disabled, status included, own comment")
        << QByteArray("enabled=false\nincludeJobStatus=true\nsourceComment=bench car\n") << false
        << false << none << true << "bench car";
    // Cut at the commas, the filter gives a padded STATUS_LESEN, a blank and FS_LESEN; trimming
    // and dropping the blank leaves two names. Case is ignored for the mode, while the job names
    // keep theirs.
    QTest::newRow("whitelist in any case, filter trimmed and blanks dropped")
        << QByteArray("mode=WhiteList\njobFilter= STATUS_LESEN , ,FS_LESEN\n") << true << true
        << QStringList{ "STATUS_LESEN", "FS_LESEN" } << false << "source=INPA";
    // Inside quotes the filter is one text that still contains its commas, and it must give the
    // same two names as the form without quotes.
    QTest::newRow("filter written as one quoted text")
        << QByteArray("mode=whitelist\njobFilter=\" STATUS_LESEN , ,FS_LESEN\"\n") << true << true
        << QStringList{ "STATUS_LESEN", "FS_LESEN" } << false << "source=INPA";
    // "white list" with a blank is not the known word, so the mode falls back to all jobs. The
    // filter is loaded all the same.
    QTest::newRow("other mode means all jobs")
        << QByteArray("mode=white list\njobFilter=FS_LESEN\n") << true << false
        << QStringList{ "FS_LESEN" } << false << "source=INPA";
}

void TestInpaRingBridge::settingsGiveTheConfig()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, enabled);
    QFETCH(bool, whitelist);
    QFETCH(QStringList, filter);
    QFETCH(bool, includeJobStatus);
    QFETCH(QString, comment);

    // As a user edits kovra.ini by hand.
    QFile ini(AppSettings::instance()->filePath());
    // Opening with WriteOnly alone truncates, so the file holds nothing but this row's section.
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[" + QByteArray(InpaSettings::kBridgeGroup) + "]\n" + section);
    // The text may still sit in the buffer of this QFile. Closing writes it out before the loader
    // opens the file by itself.
    ini.close();

    const InpaBridgeConfig config = loadInpaBridgeConfig();
    QCOMPARE(config.enabled, enabled);
    QCOMPARE(config.whitelist, whitelist);
    QCOMPARE(config.jobFilter, filter);
    QCOMPARE(config.includeJobStatus, includeJobStatus);
    QCOMPARE(config.sourceComment, comment);
}

// The record is one that an enabled bridge would publish, so the empty results come from the
// switch and not from the record. Ring, queue, registry and the bridge's own key set are checked
// separately, as each could be touched without the others.
void TestInpaRingBridge::disabledBridgeTouchesNothing()
{
    InpaBridgeConfig config;
    config.enabled = false;
    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge(config);
    RingRecorder ring;

    bridge->onJob(record("D_MOTOR", "STATUS_LESEN", { result("RPM", 5, 800) }));
    QCOMPARE(ring.take(), 0);
    QCOMPARE(JobQueue::instance()->count(), 0);
    QVERIFY(!ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));
    QVERIFY(bridge->publishedKeys.isEmpty());
}

void TestInpaRingBridge::whitelistMatchesJobNamesExactly()
{
    InpaBridgeConfig config;
    config.whitelist = true;
    config.jobFilter = QStringList{ "STATUS_LESEN", "FS_LESEN" };
    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge(config);
    RingRecorder ring;
    // Must be listening before onJob() runs, since the skip is logged during that call.
    LogCollector log(QStringLiteral("inpaengine"));

    bridge->onJob(record("D_MOTOR", "status_lesen"));
    QVERIFY2(log.hasMessage(QStringLiteral("[bridge] skip (not in whitelist): status_lesen")),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(ring.take(), 0);
    QCOMPARE(JobQueue::instance()->count(), 0);

    // The same bridge goes on publishing after a skip, here with the second name of the filter.
    bridge->onJob(record("D_MOTOR", "FS_LESEN"));
    QCOMPARE(ring.take(), 1);
    QVERIFY(queued("D_MOTOR", "FS_LESEN"));
}

// The ring takes an entry for each run of a job, while queue and registry change only at the first
// run and at the withdrawal.
void TestInpaRingBridge::repeatedJobIsQueuedOnceAndWithdrawnOnce()
{
    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge();
    RingRecorder ring;
    // Connected before the first job, so that the add is counted too.
    QSignalSpy queueChanges(JobQueue::instance(), &JobQueue::statusChanged);

    // RPM runs from 800 to 809. The tenth entry, index 9, must therefore hold 809, which shows
    // that later runs carry their own values and not those of the first.
    for (int i = 0; i < 10; ++i)
        bridge->onJob(record("D_MOTOR", "STATUS_LESEN", { result("RPM", 5, 800 + i) }));
    QCOMPARE(ring.take(), 10);
    QCOMPARE(ring.entries().at(9).job->results.at(0).realValue, 809.0);
    QCOMPARE(JobQueue::instance()->count(), 1);
    // A key is the ECU name and the job name joined by a bar.
    QCOMPARE(bridge->publishedKeys, QSet<QString>{ QStringLiteral("D_MOTOR|STATUS_LESEN") });
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));

    bridge->withdrawJobs();
    QCOMPARE(JobQueue::instance()->count(), 0);
    QVERIFY(!ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));
    QVERIFY(bridge->publishedKeys.isEmpty());
    QCOMPARE(queueChanges.count(), 2); // one add, one removal
    // Index 1 is the second signal, and at(0) its first argument, the kind of change.
    QCOMPARE(queueChanges.at(1).at(0).value<JobQueue::Event>(), JobQueue::JobRemoved);
}

// The names are listed in the order expected in the published job. The log line gives published
// results over received ones, so leaving out two of four reads 2/4.
void TestInpaRingBridge::statusResultsFollowTheSetting_data()
{
    QTest::addColumn<bool>("include");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("logLine");
    // JOB_STATUS goes but JOB_STATUS_TEXT stays: the names are compared whole, not by their
    // beginning.
    QTest::newRow("left out by default")
        << false << QStringList{ "RPM", "JOB_STATUS_TEXT" }
        << "[bridge] published job=STATUS_LESEN prg=D_MOTOR results=2/4 status=3";
    QTest::newRow("included on request")
        << true << QStringList{ "JOB_STATUS", "_TEL_ANTWORT", "RPM", "JOB_STATUS_TEXT" }
        << "[bridge] published job=STATUS_LESEN prg=D_MOTOR results=4/4 status=3";
}

void TestInpaRingBridge::statusResultsFollowTheSetting()
{
    QFETCH(bool, include);
    QFETCH(QStringList, names);
    QFETCH(QString, logLine);
    InpaBridgeConfig config;
    config.includeJobStatus = include;
    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge(config);
    RingRecorder ring;
    LogCollector log(QStringLiteral("inpaengine"));

    Inpa::EcuJobRecord job = record("D_MOTOR", "STATUS_LESEN",
                                    { result("JOB_STATUS", 6, 0, false, "OKAY"),
                                      result("_TEL_ANTWORT", 6, 0, false, "12 34"),
                                      result("RPM", 5, 800), result("JOB_STATUS_TEXT", 6, 0) });
    // The status in the log line comes from this field of the record. The result called JOB_STATUS
    // holds the text OKAY and has no say in it.
    job.status = 3;
    bridge->onJob(job);

    QCOMPARE(ring.take(), 1);
    QStringList published;
    // Collected as a list and not as a set, so the comparison also proves that filtering keeps the
    // order.
    for (const CJobResult& r : ring.last().job->results)
        published << QString::fromStdString(r.name);
    QCOMPARE(published, names);
    QVERIFY2(log.hasMessage(logLine), qPrintable(log.messages().join('\n')));
}

void TestInpaRingBridge::publishedJobCarriesTheRecord()
{
    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge();
    RingRecorder ring;

    Inpa::EcuJobRecord job = record("D_MOTOR", "STATUS_LESEN");
    job.arg1 = "0x10;A";
    // Does not turn up in the published argument, which is checked below to be arg1 alone.
    job.arg2 = "RPM";
    // Comes out as the tag of the ring entry.
    job.status = 7;
    // Becomes the job's end time. It differs from the default of record() in its last three
    // digits, so a value cut to whole seconds would be noticed.
    job.startMs = 1700000000123;
    Inpa::ResultRecord temperature = result("TEMP_\xC4L", 5, 91.5, true, "91.5");
    // The literal is split because C is a hex digit: written in one piece, the escape would take
    // it in and become \xB0C, which does not fit a char.
    temperature.unit = "\xB0"
                       "C"; // Windows-1252, as EDIABAS hands it over
    temperature.format = "5.1";
    job.results = { temperature };
    bridge->onJob(job);

    QCOMPARE(ring.take(), 1);
    // Held in a local of its own, because published and r below refer to the job it points to.
    const RingRecorder::Entry entry = ring.last();
    QCOMPARE(entry.tag, 7);
    const CJob& published = *entry.job;
    QCOMPARE(published.ecu, "D_MOTOR");
    QCOMPARE(published.jobName, "STATUS_LESEN");
    QCOMPARE(published.displayName, "STATUS_LESEN");
    QCOMPARE(published.comment, "source=INPA; mode=Simulator");
    QCOMPARE(published.endTime, 1700000000123);
    QCOMPARE(published.argument, "0x10;A");
    QCOMPARE(published.results.size(), 1u);
    const CJobResult& r = published.results.front();
    // fromStdString() reads UTF-8, so this holds only if the single byte C4 was converted to the
    // two bytes C3 84 on the way.
    QCOMPARE(QString::fromStdString(r.name), QStringLiteral("TEMP_\u00C4L"));
    QCOMPARE(r.displayName, r.name);
    QCOMPARE(QString::fromStdString(r.unit), QStringLiteral("\u00B0C"));
    QCOMPARE(r.numberFormat, "5.1");
    QCOMPARE(r.text, QStringLiteral("91.5"));
    // The queue holds the job without results.
    const std::optional<CJob> inQueue
        = JobQueue::instance()->findJob(JobQueue::keyFor(CJob("D_MOTOR", "STATUS_LESEN")));
    QVERIFY(inQueue);
    QCOMPARE(inQueue->argument, "0x10;A");
    QVERIFY(inQueue->results.empty());
}

// A row names the field that receives the number and expects 0 in the other number fields. The
// integer format fills two of them, intValue and wordValue, with the same 16 bits read as signed
// and as unsigned; bool sets intValue only.
void TestInpaRingBridge::valuesFollowTheTypeCode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("formatName");
    QTest::addColumn<int>("intValue");
    QTest::addColumn<int>("wordValue");
    QTest::addColumn<int>("byteValue");
    QTest::addColumn<int>("longValue");
    QTest::addColumn<uint>("dwordValue");
    QTest::addColumn<double>("realValue");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // type, value, hasValue, format, name, int, word, byte, long, dword, real
    QTest::newRow("bool 0.5") << 1 << 0.5 << true << 2 << "integer" << 1 << 0 << 0 << 0 << 0u
                              << 0.0;
    // Only 0 itself counts as false. The 0.5 above gives 1 because it is not truncated first, and
    // NaN below gives 1 because it compares unequal to 0.
    QTest::newRow("bool 0") << 1 << 0.0 << true << 2 << "integer" << 0 << 0 << 0 << 0 << 0u << 0.0;
    QTest::newRow("bool NaN") << 1 << nan << false << 2 << "integer" << 1 << 0 << 0 << 0 << 0u
                              << 0.0;
    // Only the low 8 bits are kept: 300 - 256 = 44.
    QTest::newRow("byte 300") << 2 << 300.0 << true << 1 << "byte" << 0 << 0 << 44 << 0 << 0u
                              << 0.0;
    QTest::newRow("int -1") << 3 << -1.0 << true << 2 << "integer" << -1 << 65535 << 0 << 0 << 0u
                            << 0.0;
    // The fraction is cut first, then the low 16 bits are taken: 70000 - 65536 = 4464.
    QTest::newRow("int 70000.7") << 3 << 70000.7 << true << 2 << "integer" << 4464 << 4464 << 0 << 0
                                 << 0u << 0.0;
    // Cut towards zero, giving -70000; rounding down would give -70001.
    QTest::newRow("long -70000.9")
        << 4 << -70000.9 << true << 4 << "long" << 0 << 0 << 0 << -70000 << 0u << 0.0;
    // 3000000000 - 4294967296 = -1294967296.
    QTest::newRow("long 3e9 keeps the low 32 bits")
        << 4 << 3e9 << true << 4 << "long" << 0 << 0 << 0 << -1294967296 << 0u << 0.0;
    QTest::newRow("real") << 5 << 2.5 << true << 8 << "real" << 0 << 0 << 0 << 0 << 0u << 2.5;
    QTest::newRow("ulong -1") << 7 << -1.0 << true << 5 << "dword" << 0 << 0 << 0 << 0
                              << 4294967295u << 0.0;
    // 5000000000 - 4294967296 = 705032704.
    QTest::newRow("ulong 5e9") << 7 << 5e9 << true << 5 << "dword" << 0 << 0 << 0 << 0 << 705032704u
                               << 0.0;
    QTest::newRow("string without number")
        << 6 << 0.0 << false << 6 << "text" << 0 << 0 << 0 << 0 << 0u << 0.0;
    // For a string it is hasValue that decides: with a number it is published as real, without one
    // as text.
    QTest::newRow("string with number")
        << 6 << 12.5 << true << 8 << "real" << 0 << 0 << 0 << 0 << 0u << 12.5;
    // Codes without a rule of their own, here 0 and 9, are treated like strings.
    QTest::newRow("type 0 with number")
        << 0 << 3.0 << true << 8 << "real" << 0 << 0 << 0 << 0 << 0u << 3.0;
    QTest::newRow("type 9 without number")
        << 9 << 0.0 << false << 6 << "text" << 0 << 0 << 0 << 0 << 0u << 0.0;

    // Used to be a plain cast, undefined for NaN and for values outside the integer's range:
    // NaN gives 0, and beyond the 64-bit range the value saturates before the low bits are taken.
    struct Odd
    {
        const char* name;
        double value;
        bool high; // saturates to the largest 64-bit value, whose low 32 bits are all ones
    };
    // -inf and -1e20 saturate to the smallest 64-bit value. Its low 32 bits are all zero, so they
    // expect the same 0 as NaN and have high set to false.
    const Odd odd[] = { { "NaN", nan, false },
                        { "+inf", inf, true },
                        { "-inf", -inf, false },
                        { "1e20", 1e20, true },
                        { "-1e20", -1e20, false } };
    // Five odd values times four integer types give 20 more rows. The low 8, 16 or 32 bits of the
    // largest 64-bit value are all ones, which reads as 255, 65535 or 4294967295 unsigned and as
    // -1 signed.
    for (const Odd& o : odd) {
        const bool h = o.high;
        QTest::addRow("byte %s", o.name)
            << 2 << o.value << true << 1 << "byte" << 0 << 0 << (h ? 255 : 0) << 0 << 0u << 0.0;
        QTest::addRow("int %s", o.name) << 3 << o.value << true << 2 << "integer" << (h ? -1 : 0)
                                        << (h ? 65535 : 0) << 0 << 0 << 0u << 0.0;
        QTest::addRow("long %s", o.name)
            << 4 << o.value << true << 4 << "long" << 0 << 0 << 0 << (h ? -1 : 0) << 0u << 0.0;
        QTest::addRow("ulong %s", o.name) << 7 << o.value << true << 5 << "dword" << 0 << 0 << 0
                                          << 0 << (h ? 4294967295u : 0u) << 0.0;
    }
}

void TestInpaRingBridge::valuesFollowTheTypeCode()
{
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(bool, hasValue);
    QFETCH(int, format);
    QFETCH(QString, formatName);
    QFETCH(int, intValue);
    QFETCH(int, wordValue);
    QFETCH(int, byteValue);
    QFETCH(int, longValue);
    QFETCH(uint, dwordValue);
    QFETCH(double, realValue);

    // The conversion is static and needs neither bridge nor queue. The text "7" matches none of
    // the numbers in the table, so finding it again shows that the text is passed on and not made
    // from the value.
    const CJobResult r = InpaRingBridge::toJobResult(
        result("VALUE", static_cast<std::uint8_t>(type), value, hasValue, "7"));
    QCOMPARE(r.format, format);
    QCOMPARE(QString::fromStdString(r.formatName), formatName);
    QCOMPARE(int(r.intValue), intValue);
    QCOMPARE(int(r.wordValue), wordValue);
    QCOMPARE(int(r.byteValue), byteValue);
    QCOMPARE(int(r.longValue), longValue);
    QCOMPARE(uint(r.dwordValue), dwordValue);
    QCOMPARE(r.realValue, realValue);
    QCOMPARE(r.text, QStringLiteral("7"));
}

void TestInpaRingBridge::withdrawingLeavesWhatOthersQueuedAndRegistered()
{
    // Used to remove every key and name the bridge had touched: a user's view of the same job
    // stopped updating for good after the script, and another source lost its registration.
    CJob users("D_MOTOR", "STATUS_LESEN");
    // Queued before the bridge sees the same job, so this entry is not the bridge's to remove. The
    // name D_MOTOR, in contrast, is first registered by the bridge and has to go.
    QVERIFY(JobQueue::instance()->addJob(users));
    ExternalSourceRegistry::instance()->registerName(QStringLiteral("ADX_SRC"),
                                                     ExternalSourceRegistry::FreeRunning);

    const std::unique_ptr<InpaRingBridge> bridge = simulatorBridge();
    RingRecorder ring;
    bridge->onJob(record("D_MOTOR", "STATUS_LESEN", { result("RPM", 5, 800) }));
    // The reverse case: the name was registered by somebody else, but the queued job is the
    // bridge's own. D_EGS below is the plain case in which both belong to the bridge.
    bridge->onJob(record("ADX_SRC", "READ"));
    bridge->onJob(record("D_EGS", "FS_LESEN"));
    QCOMPARE(ring.take(), 3);
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_EGS")));

    // Ownership is settled separately for jobs and names: one job and one name stay, two jobs and
    // two names go.
    bridge->withdrawJobs();
    QVERIFY(queued("D_MOTOR", "STATUS_LESEN"));
    QVERIFY(!queued("ADX_SRC", "READ"));
    QVERIFY(!queued("D_EGS", "FS_LESEN"));
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("ADX_SRC")));
    QVERIFY(!ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));
    QVERIFY(!ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_EGS")));
}

QTEST_GUILESS_MAIN(TestInpaRingBridge)
#include "tst_inparingbridge.moc"
