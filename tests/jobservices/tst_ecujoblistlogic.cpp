/*
 * Checks the code behind the ECU job list against real files in a temporary folder, without
 * opening the list's window. Several tests follow the path of a job: JobListFileReader reads what
 * the fixture wrote, EcuJobSet splits it into custom and ECU jobs, and an entry's index is what
 * EcuJobLauncher needs to open a view and queue the job. The others give small inputs to the text
 * folding, the ECU and vehicle lists, the filter and the file watcher. initTestCase() has to run
 * first, because the later tests share its fixture files and the resolved ECU path.
 */
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobservices/ecujobdetails.h"
#include "jobservices/ecujoblauncher.h"
#include "jobservices/ecujobset.h"
#include "jobservices/eculistbuilder.h"
#include "jobservices/foldtolatin1.h"
#include "jobservices/joblistfilereader.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "jobservices/scanfilewatcher.h"
#include "modulescan/scannedvehiclestore.h"
#include "shell/appsettings.h"
#include "support/ecujobfixture.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// Serves as the name lookup that EcuJobSet::load() takes. An empty result means that the job has
// no translation.
QString noName(const QString&)
{
    return {};
}

// Builds a job by hand, without a file behind it, so that a data row can pair any name, argument
// and virtual name.
CJob job(const char* ecu, const char* name, const char* argument = "", const char* virt = "")
{
    CJob j(ecu, name);
    j.argument = argument;
    j.virtualName = virt;
    return j;
}

} // namespace

// The fixture files are written once for the whole class. A test that needs a file of its own
// writes it under a name no other test uses, so the order of the tests does not matter.
class TestEcuJobListLogic : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void foldsToLatin1_data();
    void foldsToLatin1();
    void ecuDisplayText_data();
    void ecuDisplayText();
    void preferredIndex_data();
    void preferredIndex();
    void vehicleEntriesKeepFirstModuleWithPrg();
    void vehicleChoicesListSavedCars();
    void brokenScanFileLeavesEmptyStore();

    void customJobsComeFirstInReverseOrder();
    void serialEcuWithoutBivHasNoList();
    void serialEcuListsTelegramJobs();
    void tableArgNamesHaveBothKeys_data();
    void tableArgNamesHaveBothKeys();
    void filterIsLiteral_data();
    void filterIsLiteral();

    void detailCutsRawCommentBeforeEscaping();
    void detailDescribesJobs_data();
    void detailDescribesJobs();

    void launchQueuesOnceAndRaisesSecondTime();
    void launchRefusesMissingJobs_data();
    void launchRefusesMissingJobs();
    void refusedSerialPortOpensNothing();

    void scanFileBurstGivesOneReload();
    void laterFolderIsNoticed();

private:
    // Kept for the life of the test object, since the ECU path and the default scan file lie in
    // this folder.
    std::unique_ptr<TempWorkDir> m_dir;
};

// Prepares the folder the other tests read from. The order matters: writeAll() gets no target
// path, so the temporary folder has to be in place before it, and the ECU path is resolved once
// the files exist.
void TestEcuJobListLogic::initTestCase()
{
    registerJobMetaTypes();
    m_dir = std::make_unique<TempWorkDir>();
    QString error;
    QVERIFY2(ecujobfixture::writeAll(&error), qPrintable(error));
    PRGUtils::resolveEcuPath();
    // Both sides go through absolutePath(), so a relative ECU path compares equal to the absolute
    // one.
    QCOMPARE(QDir(PRGUtils::ecuPath()).absolutePath(), QDir(m_dir->filePath("ecu")).absolutePath());
}

// Characters with a plain look-alike are replaced by it, Latin-1 letters stay, and whatever is
// left becomes a question mark.
void TestEcuJobListLogic::foldsToLatin1_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    // The result can be longer than the input: the single ellipsis character turns into three full
    // stops.
    QTest::newRow("en dash and ellipsis") << QStringLiteral("A \u2013 B\u2026") << "A - B...";
    // U+00A0 is a Latin-1 character itself and still becomes a normal space, like the two spaces
    // from outside Latin-1.
    QTest::newRow("spaces") << QStringLiteral("a\u00a0b\u2009c\u202fd") << "a b c d";
    QTest::newRow("quotes") << QStringLiteral("\u201eq\u201c \u2018s\u2019 \u2032\u2033")
                            << "\"q\" 's' '\"";
    QTest::newRow("minus and hyphens") << QStringLiteral("\u2212\u2010\u2014") << "---";
    QTest::newRow("latin-1 kept") << QStringLiteral("K\u00fchler \u00df")
                                  << QStringLiteral("K\u00fchler \u00df");
    QTest::newRow("others") << QStringLiteral("\u0100\u20ac") << "??";
}

void TestEcuJobListLogic::foldsToLatin1()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldToLatin1(text), folded);
}

// The name is always MOTOR here; the rows vary the description, which is added only when it says
// something other than the name.
void TestEcuJobListLogic::ecuDisplayText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("display");
    QTest::newRow("empty") << ""
                           << "MOTOR";
    QTest::newRow("same as name") << "MOTOR"
                                  << "MOTOR";
    // The comparison with the name respects case, so "motor" counts as a description of its own
    // and is shown.
    QTest::newRow("other case counts") << "motor" << QStringLiteral("MOTOR — motor");
    QTest::newRow("description") << "Motor DME" << QStringLiteral("MOTOR — Motor DME");
}

void TestEcuJobListLogic::ecuDisplayText()
{
    QFETCH(QString, description);
    QFETCH(QString, display);
    QCOMPARE(EcuListBuilder::displayText(QStringLiteral("MOTOR"), description), display);
}

// A preferred name is found whatever its case. Without a match the first entry is taken, so the
// index stays valid for a list that has entries.
void TestEcuJobListLogic::preferredIndex_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<int>("index");
    QTest::newRow("exact") << "GETRIEBE" << 1;
    QTest::newRow("other case") << "getriebe" << 1;
    QTest::newRow("missing") << "KLIMA" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestEcuJobListLogic::preferredIndex()
{
    QFETCH(QString, preferred);
    QFETCH(int, index);
    const QList<EcuEntry> entries{ { "MOTOR — x", "MOTOR" }, { "GETRIEBE", "GETRIEBE" } };
    QCOMPARE(EcuListBuilder::preferredIndex(entries, preferred), index);
    // An empty list has no first entry to fall back to, which is why the answer is -1 and not 0.
    QCOMPARE(EcuListBuilder::preferredIndex({}, preferred), -1);
}

// Builds the ECU list of one scanned car. Modules are kept in scan order, and one is listed only
// if its PRG file exists in the given folder.
void TestEcuJobListLogic::vehicleEntriesKeepFirstModuleWithPrg()
{
    // Written to a file of its own, so the scan file at the default path keeps the single car that
    // vehicleChoicesListSavedCars() counts.
    const QString path = m_dir->writeFile(
        "data/other.json", ecujobfixture::scanFile(QLatin1String(ecujobfixture::kVin), true));
    ScannedVehicleStore store(path);
    QVERIFY(store.load());
    // The blanks around the VIN and its lower case must not prevent the match.
    const auto record = store.findByVin(QStringLiteral("  wba12345678901234 "));
    QVERIFY(record);
    // Duplicate MOTOR keeps the first module's address, label and bus; NOPRG has no file; the
    // GETRIEBE label equals its name and is left out.
    const QList<EcuEntry> entries = EcuListBuilder::vehicleEntries(*record, PRGUtils::ecuPath());
    const QList<EcuEntry> expected{ { QStringLiteral("0x12 DME — MOTOR (PT-CAN)"), "MOTOR" },
                                    { "GETRIEBE", "GETRIEBE" } };
    QCOMPARE(entries, expected);
    // The same record gives no entries for a folder without PRG files, so the result depends on
    // the files and not on the scan alone.
    QVERIFY(EcuListBuilder::vehicleEntries(*record, m_dir->filePath("nowhere")).isEmpty());
}

// The choice "All ECUs" is put before the saved cars, so one car gives two choices. Its empty key
// tells it apart from a car, whose key is the VIN.
void TestEcuJobListLogic::vehicleChoicesListSavedCars()
{
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    QVERIFY(store.load());
    const QList<VehicleChoice> choices = EcuListBuilder::vehicleChoices(store.records());
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices.at(0).text, QStringLiteral("All ECUs"));
    QVERIFY(choices.at(0).key.isEmpty());
    QCOMPARE(choices.at(1).text, QStringLiteral("E90 330i - WBA12345678901234 (4 modules)"));
    QCOMPARE(choices.at(1).key, QStringLiteral("WBA12345678901234"));
    // The two ends of the tool tip are compared; the text between them is left open.
    QVERIFY(choices.at(1).toolTip.startsWith(QStringLiteral("Scanned ")));
    QVERIFY(choices.at(1).toolTip.endsWith(QStringLiteral(", quick scan")));
}

// Separates two cases that both end with no records: a damaged file is a failure with an error
// text, while a file that does not exist loads as an empty store without an error.
void TestEcuJobListLogic::brokenScanFileLeavesEmptyStore()
{
    ScannedVehicleStore store(m_dir->writeFile("data/broken.json", "{\"vehicles\": [ {"));
    QVERIFY(!store.load());
    QVERIFY(!store.lastError().isEmpty());
    QVERIFY(store.records().isEmpty());
    ScannedVehicleStore missing(m_dir->filePath("data/none.json"));
    QVERIFY(missing.load());
    QVERIFY(missing.lastError().isEmpty());
}

// Fixes how indexes are laid out: custom jobs take the first places and the ECU's own jobs follow.
// For MOTOR that is 0 and 1 for the custom jobs and 2 and 3 for the others, four in all.
void TestEcuJobListLogic::customJobsComeFirstInReverseOrder()
{
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    QVERIFY(jobs.prgFile());
    QCOMPARE(jobs.jobCount(), 4);

    // File order A then B lists B on top; the lower-case "motor" job belongs to another ECU.
    QCOMPARE(jobs.customJobs().size(), 2);
    // The position in the list and the index in the PRG file agree here, and the launcher relies
    // on that index to find the job.
    QCOMPARE(jobs.customJobs().at(0).text, QStringLiteral("Custom B"));
    QCOMPARE(jobs.customJobs().at(0).prgIndex, 0);
    QCOMPARE(jobs.customJobs().at(1).text, QStringLiteral("Custom A"));
    QCOMPARE(jobs.customJobs().at(1).prgIndex, 1);
    QVERIFY(jobs.customJobs().at(0).highlight);
    QCOMPARE(jobs.ecuJobs().size(), 2);
    QCOMPARE(jobs.ecuJobs().at(0).prgIndex, 2);
    QCOMPARE(jobs.ecuJobs().at(0).jobName, QStringLiteral("STATUS_LESEN"));
    // An entry carries the job name in upper case, whatever case the file has. The loop also
    // proves that each index leads back to the job it was made from.
    for (const EcuJobEntry& entry : jobs.customJobs() + jobs.ecuJobs())
        QCOMPARE(QString::fromStdString(jobs.jobAt(entry.prgIndex)->jobName).toUpper(),
                 entry.jobName);
    QCOMPARE(jobs.jobAt(1)->virtualName, std::string("A_VIRT"));

    // For a custom job the answer comes from the ECU job it calls. Index 99 lies past the end and
    // gives false instead of being looked up.
    QVERIFY(jobs.takesArguments(1)); // A calls STATUS_LESEN
    QVERIFY(!jobs.takesArguments(0)); // B calls IDENT
    QVERIFY(!jobs.takesArguments(3));
    QVERIFY(!jobs.takesArguments(99));
    QVERIFY(jobs.jobInfos().contains(QStringLiteral("STATUS_LESEN")));
    QCOMPARE(jobs.tableArgNames().value(QStringLiteral("0x10")), QStringLiteral("STAT_A"));

    // Reloading replaces everything, translations included.
    jobs.load(reader, QStringLiteral("GETRIEBE"), [](const QString& name) {
        return name == "IDENT" ? QStringLiteral("Ident") : QString();
    });
    // GETRIEBE has no custom jobs and no table of argument names, so anything still present here
    // would be left over from MOTOR.
    QCOMPARE(jobs.customJobCount(), 0);
    QCOMPARE(jobs.ecuJobs().size(), 1);
    // The translated name replaces the job name as the text shown, and is also kept apart in its
    // own field.
    QCOMPARE(jobs.ecuJobs().at(0).text, QStringLiteral("Ident"));
    QCOMPARE(jobs.ecuJobs().at(0).translated, QStringLiteral("Ident"));
    QVERIFY(jobs.tableArgNames().isEmpty());
}

// MOTOR is loaded first so that the second load has something to clear. On a set that was empty
// from the start, the checks below would prove nothing.
void TestEcuJobListLogic::serialEcuWithoutBivHasNoList()
{
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    jobs.load(reader, QStringLiteral("NOPE_SERIAL"), &noName);
    QVERIFY(!jobs.prgFile());
    QCOMPARE(jobs.jobCount(), 0);
    QVERIFY(jobs.ecuJobs().isEmpty());
    QVERIFY(jobs.customJobs().isEmpty());
    QVERIFY(jobs.jobInfos().isEmpty());
    // Without a list even index 0 has no job, so a caller has to test the pointer that jobAt()
    // returns.
    QVERIFY(!jobs.jobAt(0));
}

// These jobs carry their telegram themselves. There are no job descriptions for them, so
// jobInfos() is empty although a list was loaded.
void TestEcuJobListLogic::serialEcuListsTelegramJobs()
{
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("X_SERIAL"), &noName);
    QVERIFY(jobs.prgFile());
    QCOMPARE(jobs.ecuJobs().size(), 1);
    QVERIFY(jobs.jobAt(0)->hasTelegram());
    QVERIFY(jobs.jobInfos().isEmpty());
}

// Each table value is stored under two lower-case keys, with and without 0x, so an argument is
// found in either spelling.
void TestEcuJobListLogic::tableArgNamesHaveBothKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pairs"); // key=value
    // The ID column wins over ARG: row A is filed under 0x1a and 1a, not under a. The value 2b has
    // no prefix and gets 0x2b as its second key.
    QTest::newRow("ID before ARG, both forms")
        << "ARG\tID\tRESULTNAME\nA\t0x1A\tSTAT_A\nB\t2b\tSTAT_B\n"
        << QStringList{ "0x1a=STAT_A", "1a=STAT_A", "2b=STAT_B", "0x2b=STAT_B" };
    QTest::newRow("NAME fallback, short row skipped") << "ADR\tNAME\n0x01\tRPM\nonly\n"
                                                      << QStringList{ "0x01=RPM", "01=RPM" };
    // Line one files ONE under x and 0xx. The key 0xX of line two comes down to the same pair, so
    // TWO replaces both. The last line counts without a line break at its end.
    QTest::newRow("later line wins")
        << "LABEL\tNAME\nX\tONE\n0xX\tTWO" << QStringList{ "x=TWO", "0xx=TWO" };
    QTest::newRow("no name column") << "ARG\tINFO\nA\tB\n" << QStringList{};
    QTest::newRow("header only") << "ARG\tNAME" << QStringList{};
}

void TestEcuJobListLogic::tableArgNamesHaveBothKeys()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pairs);
    // Splits a pair at its first equals sign and collects the results in a hash, so the order of
    // the rows has no influence on the comparison.
    QHash<QString, QString> expected;
    for (const QString& pair : pairs)
        expected.insert(pair.section('=', 0, 0), pair.section('=', 1));
    QCOMPARE(EcuJobSet::parseTableArgNames(text), expected);
}

// The pattern is plain text, not a wildcard or regular expression: it is trimmed, searched for
// anywhere in the text, and compared without regard to case.
void TestEcuJobListLogic::filterIsLiteral_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("full stop in other case") << "a.b"
                                             << "XA.BY" << true;
    QTest::newRow("full stop is not a wildcard") << "a.b"
                                                 << "aXb" << false;
    QTest::newRow("brackets literal") << "[x]"
                                      << "x" << false;
    QTest::newRow("trimmed") << "  lesen "
                             << "STATUS_LESEN" << true;
    QTest::newRow("empty matches all") << ""
                                       << "anything" << true;
}

void TestEcuJobListLogic::filterIsLiteral()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    // The text comes second after an empty one, which shows that the search does not stop at the
    // first text and that a single hit is enough.
    QCOMPARE(EcuJobSet::matchesFilter(pattern, { QString(), text }), matches);
}

// A long comment has to be cut while it is still raw text. Escaping first would count "&amp;" as
// five characters and could cut through the middle of it.
void TestEcuJobListLogic::detailCutsRawCommentBeforeEscaping()
{
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    const QString html
        = EcuJobDetails::buildHtml(*jobs.jobAt(2), jobs.jobInfos(), jobs.tableArgNames());
    // Cutting the escaped comment used to split "&amp;" and show "&a..." as garbage.
    QVERIFY2(html.contains(QString(117, 'c') + QStringLiteral("x&amp;y...</td>")),
             qPrintable(html));
    // The zzz follows the cut in the raw comment, so it must not appear anywhere in the page.
    QVERIFY(!html.contains(QStringLiteral("zzz")));
    QVERIFY(html.startsWith(QStringLiteral("STATUS_LESEN<br>reads a status<br>")));
    QVERIFY(html.contains(QStringLiteral("<br>Arguments: 1 required<table cellpadding=\"2\">"
                                         "<tr><td>ARG</td><td>(string)</td>")));
    QVERIFY(html.contains(
        QStringLiteral("<br>Results: 1<table cellpadding=\"2\"><tr><td>JOB_STATUS"
                       "</td><td>(string)</td><td>OKAY when done</td></tr></table>")));
    // 101 characters are one over the limit of 100, so the "<" is dropped and the dots take its
    // place. The next text is short enough and is only escaped.
    QCOMPARE(EcuJobDetails::shortened(QString(100, 'r') + "<", 100), QString(100, 'r') + "...");
    QCOMPARE(EcuJobDetails::shortened(QStringLiteral("a<b"), 100), QStringLiteral("a&lt;b"));
}

// The html column holds a part of the page that has to appear word for word, not the whole page.
void TestEcuJobListLogic::detailDescribesJobs_data()
{
    QTest::addColumn<CJob>("job");
    QTest::addColumn<QString>("html");
    const QString table = QStringLiteral("<table cellpadding=\"2\">");
    // The argument is split at the semicolons and each part is looked up in MOTOR's table: 0x10
    // gives STAT_A and 20 gives STAT_B. ARG is not in the table, so its row has no third cell.
    QTest::newRow("custom job over an SGBD job")
        << job("MOTOR", "STATUS_LESEN", "ARG;0x10;20", "A_VIRT")
        << QStringLiteral("<br>Custom argument values:") + table
            + "<tr><td>1.</td><td>ARG</td></tr><tr><td>2.</td><td>0x10</td><td>STAT_A</td></tr>"
              "<tr><td>3.</td><td>20</td><td>STAT_B</td></tr></table>";
    QTest::newRow("SGBD job without arguments")
        << job("MOTOR", "IDENT") << QStringLiteral("<br>Arguments: none<br><br>Results: 1");
    QTest::newRow("job file job") << job(
        "X", "read_rpm") << QStringLiteral("READ_RPM<br>Custom job<br><br>Arguments: none<br>");
    // The argument appears unchanged under its own heading. The virtual name is escaped in both
    // places that show it, or its angle brackets would be taken for a tag.
    QTest::newRow("virtual name and bad MW argument")
        << job("X", "MW_SELECT_LESEN_NORM", "0A1B0C", "MY<V>")
        << QStringLiteral("MW_SELECT_LESEN_NORM &lt;- MY&lt;V&gt;<br>Custom job<br>Virtual name: "
                          "MY&lt;V&gt;<br><br>Job argument:<br>0A1B0C");
}

void TestEcuJobListLogic::detailDescribesJobs()
{
    QFETCH(CJob, job);
    QFETCH(QString, html);
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    // The descriptions and argument names are those of MOTOR for every row, also for the jobs that
    // name the ECU X.
    const QString built = EcuJobDetails::buildHtml(job, jobs.jobInfos(), jobs.tableArgNames());
    QVERIFY2(built.contains(html), qPrintable(built));
    // For this job the expected part has to close the page, so no list of results may follow it.
    if (job.jobName == "read_rpm")
        QVERIFY(built.endsWith(html));
}

// Launches the same job twice. The first launch creates a view and puts the job into the queue and
// the scheduler; the second finds that view and only raises it.
void TestEcuJobListLogic::launchQueuesOnceAndRaisesSecondTime()
{
    JobQueue queue;
    JobService service(&queue);
    JobViews views(&service);
    JobScheduler scheduler;
    int created = 0;
    int raised = 0;
    // Owns the widgets the factory hands out. Being declared after the views object, it is
    // destroyed first, so the widgets go while that object still exists.
    std::vector<std::unique_ptr<QWidget>> made;
    views.setViewFactories(
        [&](const CJob& j, JobViews::Kind, const JobKey&) {
            ++created;
            made.push_back(std::make_unique<QLabel>(QString::fromStdString(j.jobName)));
            return made.back().get();
        },
        [&](QWidget*) { ++raised; });
    // The callback stands for the choice of a serial port; returning true lets the launch go on.
    EcuJobLauncher launcher(&views, &scheduler, [](CJob&) { return true; });

    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    QWidget* first = launcher.launch(jobs.prgFile(), 1);
    QVERIFY(first);
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.jobs().first().virtualName, std::string("A_VIRT"));
    QCOMPARE(scheduler.count(), 1);

    QCOMPARE(launcher.launch(jobs.prgFile(), 1), first);
    QCOMPARE(created, 1);
    QCOMPARE(raised, 1);
    QCOMPARE(queue.count(), 1);
    // One row with one holder shows that the second launch did not register the same view again.
    QCOMPARE(service.rows().size(), 1);
    QCOMPARE(service.rows().first().holders.size(), 1);
}

// MOTOR has four jobs with the indexes 0 to 3, so 4 is the first one past the end. A missing list
// gives the same warning as a missing index.
void TestEcuJobListLogic::launchRefusesMissingJobs_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no index") << true << -1 << "launchJobFromItem: no PRG index on item";
    QTest::newRow("no list") << false << 0 << "launchJobFromItem: no PRG index on item";
    QTest::newRow("past the end") << true << 4 << "launchJobFromItem: no job at index 4";
}

void TestEcuJobListLogic::launchRefusesMissingJobs()
{
    QFETCH(bool, withList);
    QFETCH(int, index);
    QFETCH(QString, warning);
    JobQueue queue;
    JobService service(&queue);
    JobViews views(&service);
    // This factory would deliver a view, so a null result from launch() can only come from the
    // refusal. The launcher also gets no scheduler and no port callback, as it must stop before
    // needing them.
    views.setViewFactories([](const CJob&, JobViews::Kind, const JobKey&) { return new QLabel; },
                           {});
    EcuJobLauncher launcher(&views, nullptr, {});
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("MOTOR"), &noName);
    LogCollector log(QStringLiteral("ecujoblist"));
    QVERIFY(!launcher.launch(withList ? jobs.prgFile() : nullptr, index));
    QVERIFY2(log.contains(warning, log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(queue.count(), 0);
}

// When the port callback returns false, the launch has to end before it leaves a trace: no view,
// no queued job and nothing scheduled.
void TestEcuJobListLogic::refusedSerialPortOpensNothing()
{
    JobQueue queue;
    JobService service(&queue);
    JobViews views(&service);
    JobScheduler scheduler;
    int created = 0;
    views.setViewFactories(
        [&](const CJob&, JobViews::Kind, const JobKey&) {
            ++created;
            return static_cast<QWidget*>(nullptr);
        },
        {});
    QList<std::string> asked;
    EcuJobLauncher launcher(&views, &scheduler, [&](CJob& j) {
        asked << j.telegram;
        return false;
    });
    JobListFileReader reader;
    EcuJobSet jobs;
    jobs.load(reader, QStringLiteral("X_SERIAL"), &noName);
    LogCollector log(QStringLiteral("ecujoblist"));
    QVERIFY(!launcher.launch(jobs.prgFile(), 0));
    // The callback was asked exactly once and had the job's telegram at hand.
    QCOMPARE(asked, QList<std::string>{ "12050B031F" });
    QCOMPARE(created, 0);
    QCOMPARE(queue.count(), 0);
    QCOMPARE(scheduler.count(), 0);
    // Giving up the port choice is logged as information, not as a warning.
    QVERIFY(log.contains("serial job aborted: no COM port selected", log4cplus::INFO_LOG_LEVEL));
}

// Several writes in quick succession have to end in a single reload. The spy is connected before
// the first write, so no signal can be missed.
void TestEcuJobListLogic::scanFileBurstGivesOneReload()
{
    const QString path = m_dir->writeFile("burst/scan.json", "{}");
    ScanFileWatcher watcher(path);
    watcher.watch();
    QVERIFY(watcher.watchedPaths().contains(path));
    QSignalSpy reloads(&watcher, &ScanFileWatcher::reloadRequested);
    for (int i = 0; i < 3; ++i)
        m_dir->writeFile("burst/scan.json", QByteArray::number(i));
    QVERIFY(reloads.wait(3000));
    // Nothing else may follow the one reload of the burst.
    QTest::qWait(ScanFileWatcher::kReloadDelayMs * 2);
    // By now twice the reload delay has passed since the first signal, long enough for a second
    // reload to show up.
    QCOMPARE(reloads.size(), 1);
}

// A file whose folder does not exist yet cannot be watched, so the watcher starts at the folder
// above and moves closer as the parts appear: current folder, new folder, then the file.
void TestEcuJobListLogic::laterFolderIsNoticed()
{
    const QString path = m_dir->filePath("later/scan.json");
    ScanFileWatcher watcher(path);
    watcher.watch();
    const QString current = QDir::current().absolutePath();
    QVERIFY(watcher.watchedPaths().contains(current));
    QSignalSpy reloads(&watcher, &ScanFileWatcher::reloadRequested);
    QVERIFY(QDir().mkpath(m_dir->filePath("later")));
    QVERIFY(reloads.wait(3000));
    QVERIFY(watcher.watchedPaths().contains(QDir(m_dir->filePath("later")).absolutePath()));
    // Once the new folder is watched, the one above is dropped, so unrelated changes there cause
    // no more reloads.
    QVERIFY(!watcher.watchedPaths().contains(current));

    reloads.clear();
    m_dir->writeFile("later/scan.json", "{}");
    QVERIFY(reloads.wait(3000));
    // Checked repeatedly for a while, so the file may join the watched paths shortly after the
    // signal.
    QTRY_VERIFY(watcher.watchedPaths().contains(path));
}

// The factories above create QLabel objects, so this main function has to provide a QApplication
// and not just a core application.
QTEST_MAIN(TestEcuJobListLogic)
#include "tst_ecujoblistlogic.moc"
