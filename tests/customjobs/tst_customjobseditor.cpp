/*
 * Checks how CustomJobsEditor adds, updates, deletes and reads the jobs in config/customjobs.xml.
 * A test usually writes a start file, runs one or more changes, and then compares either the jobs
 * read back or the raw bytes. Most calls are made on a new temporary editor, so the file is what
 * carries the jobs from one call to the next. Every test and data row gets its own work directory,
 * and a write is expected to succeed only if the file already exists and has a root element.
 */
#include "customjobs/customjobseditor.h"
#include "jobs/cjob.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// A relative path that leads into the work directory, so it is usable only while m_work is alive.
constexpr char kPath[] = "config/customjobs.xml";

// ECU, job name and virtual name together form the key by which update and delete find a job.
// Comment and argument are only stored with it. The strings hold UTF-8.
CJob customJob(const std::string& ecu, const std::string& job, const std::string& virtualName,
               const std::string& comment = {}, const std::string& argument = {})
{
    CJob j(ecu, job);
    j.virtualName = virtualName;
    j.comment = comment;
    j.argument = argument;
    return j;
}

// "ECU/job/virtual" of each job, in order.
QStringList keys(const QList<CJob>& jobs)
{
    QStringList out;
    for (const CJob& j : jobs)
        out << QString::fromStdString(j.ecu + '/' + j.jobName + '/' + j.virtualName);
    return out;
}

// Opened without text mode, so line ends are compared as stored. A file that can't be opened gives
// the same empty array as an empty one, which is why missingFileIsNeverCreated asks QFile::exists
// instead.
QByteArray readFile()
{
    QFile file(QString::fromLatin1(kPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Writer = std::function<bool(CustomJobsEditor&, const CJob&)>;

// Lets data rows choose the operation by name, so that one test body covers all three. Any name
// other than "add" and "update" gives the delete writer.
Writer writerNamed(const QString& name)
{
    if (name == QLatin1String("add"))
        return [](CustomJobsEditor& e, const CJob& j) { return e.addJobAndSave(j); };
    if (name == QLatin1String("update"))
        return [](CustomJobsEditor& e, const CJob& j) { return e.updateJobAndSave(j); };
    return [](CustomJobsEditor& e, const CJob& j) { return e.delJobAndSave(j); };
}

} // namespace

class TestCustomJobsEditor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writesTheFourChildrenIndentedByOneSpace();
    void addsBeforeTheFirstJobOfItsEcu();
    void newEcuBecomesTheFirstJobOrTheRootsFirstChild();
    void addingTwiceStoresTwoAndDeletingRemovesBoth();
    void updateReplacesOnlyTheMatchingElements();
    void umlautVirtualNameSurvivesEveryOperation();
    void readersDifferInTheFifthChildAndTheDescription();
    void missingFileIsNeverCreated_data();
    void missingFileIsNeverCreated();
    void fileWithoutRootIsLeftAlone_data();
    void fileWithoutRootIsLeftAlone();
    void failedWriteKeepsTheOldFile();
    void storesOnTwoThreadsKeepEveryChange();

private:
    void writeConfig(const QByteArray& xml);
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// The new directory has no customjobs.xml until a test calls writeConfig;
// missingFileIsNeverCreated depends on that.
void TestCustomJobsEditor::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestCustomJobsEditor::cleanup()
{
    // Released here rather than by the next init, where the new directory would be created before
    // the assignment destroyed the old one.
    m_work.reset();
}

// A failed check returns only from this helper; the calling test goes on, already marked as
// failed.
void TestCustomJobsEditor::writeConfig(const QByteArray& xml)
{
    QVERIFY(!m_work->writeFile(QString::fromLatin1(kPath), xml).isEmpty());
}

void TestCustomJobsEditor::writesTheFourChildrenIndentedByOneSpace()
{
    writeConfig("<customjobs>\n</customjobs>\n");
    CustomJobsEditor store;
    QVERIFY(store.addJobAndSave(customJob("MOTOR", "STATUS_LESEN", "V1", {}, "ARG;X")));
    // Compared as raw bytes, because reading the jobs back would not show the order of the
    // children, the indentation, or that an empty comment is still written as an element.
    QCOMPARE(readFile(),
             QByteArray("<customjobs>\n"
                        " <customjob ecu=\"MOTOR\">\n"
                        "  <jobname>STATUS_LESEN</jobname>\n"
                        "  <virtualname>V1</virtualname>\n"
                        "  <comment/>\n"
                        "  <argument>ARG;X</argument>\n"
                        " </customjob>\n"
                        "</customjobs>\n"));
}

// A new job goes directly before the first job of the same ECU, next to it in the tree and not
// below the root. B0 therefore lands between A1 and B1 inside the group.
void TestCustomJobsEditor::addsBeforeTheFirstJobOfItsEcu()
{
    // The jobs sit anywhere below the root, here one level down.
    writeConfig("<r><group>"
                "<customjob ecu=\"A\"><jobname>J</jobname><virtualname>A1</virtualname></customjob>"
                "<customjob ecu=\"B\"><jobname>J</jobname><virtualname>B1</virtualname></customjob>"
                "<customjob ecu=\"B\"><jobname>J</jobname><virtualname>B2</virtualname></customjob>"
                "</group></r>");
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("B", "J", "B0")));
    // ECU names differing in case are other ECUs.
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("b", "J", "b0")));
    // No job has the ECU "b" yet, so b0 goes before the first job of the file, which is A1. It
    // does not join the "B" jobs.
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs()),
             (QStringList{ "b/J/b0", "A/J/A1", "B/J/B0", "B/J/B1", "B/J/B2" }));
    // The filter compares the case as well, so b0 is left out.
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs(QStringLiteral("B"))),
             (QStringList{ "B/J/B0", "B/J/B1", "B/J/B2" }));
}

void TestCustomJobsEditor::newEcuBecomesTheFirstJobOrTheRootsFirstChild()
{
    writeConfig("<r><other/><customjob ecu=\"A\"><jobname>J</jobname><virtualname>A1</virtualname>"
                "</customjob></r>");
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("N", "J", "N1")));
    // With a job in the file, the new one is placed directly before that job and so stays behind
    // the unrelated element.
    QVERIFY(readFile().indexOf("ecu=\"N\"") > readFile().indexOf("<other/>"));
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs()), (QStringList{ "N/J/N1", "A/J/A1" }));

    writeConfig("<r><other/></r>");
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("N", "J", "N1")));
    // Without any job to go by, the new one becomes the root's first child, ahead of the unrelated
    // element.
    QVERIFY(readFile().indexOf("ecu=\"N\"") < readFile().indexOf("<other/>"));
}

void TestCustomJobsEditor::addingTwiceStoresTwoAndDeletingRemovesBoth()
{
    writeConfig("<r><customjob ecu=\"A\"><jobname>J</jobname><virtualname>KEEP</virtualname>"
                "</customjob></r>");
    // The same object is used for both adds and the delete, so the three calls agree on the key.
    const CJob job = customJob("A", "J", "TWICE", "c", "1");
    QVERIFY(CustomJobsEditor().addJobAndSave(job));
    QVERIFY(CustomJobsEditor().addJobAndSave(job));
    // Adding does not look for an existing job with the same key. Both copies stand before KEEP,
    // because each add goes to the front of its ECU.
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs(QStringLiteral("A"))),
             (QStringList{ "A/J/TWICE", "A/J/TWICE", "A/J/KEEP" }));
    // One delete removes every job with the key, not just the first.
    QVERIFY(CustomJobsEditor().delJobAndSave(job));
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs()), QStringList{ "A/J/KEEP" });
    // The key is exact: another case of the virtual name removes nothing.
    QVERIFY(CustomJobsEditor().delJobAndSave(customJob("A", "J", "keep")));
    // The delete that matched nothing returned true as well, so success does not mean that a job
    // was removed.
    QCOMPARE(keys(CustomJobsEditor().getCustomJobs()), QStringList{ "A/J/KEEP" });
}

void TestCustomJobsEditor::updateReplacesOnlyTheMatchingElements()
{
    writeConfig("<r/>");
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("A", "J", "OTHER", "o", "0")));
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("A", "J", "V", "old", "1")));
    // Has the key of the second job but a new comment and argument. The key itself can't be
    // changed this way, since it is what the job is found by.
    QVERIFY(CustomJobsEditor().updateJobAndSave(customJob("A", "J", "V", "new", "1;2")));
    const QList<CJob> jobs = CustomJobsEditor().getCustomJobs(QStringLiteral("A"));
    // V was added last and therefore stands first. The update leaves it in that place.
    QCOMPARE(keys(jobs), (QStringList{ "A/J/V", "A/J/OTHER" }));
    QCOMPARE(jobs[0].comment, std::string("new"));
    QCOMPARE(jobs[0].argument, std::string("1;2"));
    QCOMPARE(jobs[1].comment, std::string("o"));

    // The caller renamed the job: nothing matches, and the file is written as it was.
    const QByteArray before = readFile();
    // An update without a match reports success and adds no job.
    QVERIFY(CustomJobsEditor().updateJobAndSave(customJob("A", "J", "RENAMED", "x", "9")));
    // The bytes can be the same because the file was last written by the editor itself, so writing
    // it again gives the same formatting.
    QCOMPARE(readFile(), before);
}

void TestCustomJobsEditor::umlautVirtualNameSurvivesEveryOperation()
{
    writeConfig("<r/>");
    // toStdString converts to UTF-8, the encoding in which the job's strings are compared here.
    const std::string name = QStringLiteral("Öltemperatur über 100°").toStdString();
    QVERIFY(CustomJobsEditor().addJobAndSave(customJob("A", "J", name, "ä", "1")));
    QList<CJob> jobs = CustomJobsEditor().getCustomJobs(QStringLiteral("A"));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs[0].virtualName, name);
    QCOMPARE(jobs[0].comment, QStringLiteral("ä").toStdString());
    // The characters themselves must be in the file as UTF-8, not as numeric character references.
    QVERIFY(readFile().contains(QStringLiteral("Öltemperatur").toUtf8()));

    QVERIFY(CustomJobsEditor().updateJobAndSave(customJob("A", "J", name, "ö", "2")));
    jobs = CustomJobsEditor().getCustomJobs(QStringLiteral("A"));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs[0].argument, std::string("2"));
    // Deletes with the job as it was read back, so the name has to match its key even after a
    // round trip through the file.
    QVERIFY(CustomJobsEditor().delJobAndSave(jobs[0]));
    QVERIFY(CustomJobsEditor().getCustomJobs(QStringLiteral("A")).isEmpty());
}

// The two overloads of getCustomJobs fill different fields from the same elements, so a job from
// one can't simply stand in for a job from the other.
void TestCustomJobsEditor::readersDifferInTheFifthChildAndTheDescription()
{
    writeConfig("<r>"
                "<customjob ecu=\"M\"><jobname>J</jobname><virtualname>FIVE</virtualname>"
                "<comment>c5</comment><argument>a</argument><extra>fifth</extra></customjob>"
                "<customjob ecu=\"M\"><jobname>J</jobname><virtualname>FOUR</virtualname>"
                "<comment>c4</comment><argument>b</argument></customjob>"
                "<customjob ecu=\"m\"><jobname>J</jobname><virtualname>LOWER</virtualname>"
                "</customjob></r>");
    const QList<CJob> perEcu = CustomJobsEditor().getCustomJobs(QStringLiteral("M"));
    QCOMPARE(keys(perEcu), (QStringList{ "M/J/FIVE", "M/J/FOUR" }));
    // The reader for one ECU takes the fifth child as the description, whatever its tag is, and
    // shows the comment as the display name. FOUR has no fifth child, so its description stays
    // empty.
    QCOMPARE(perEcu[0].virtualDescription, std::string("fifth"));
    QCOMPARE(perEcu[0].displayName, std::string("c5"));
    QCOMPARE(perEcu[0].argument, std::string("a"));
    QCOMPARE(perEcu[1].virtualDescription, std::string());
    QCOMPARE(perEcu[1].displayName, std::string("c4"));

    const QList<CJob> all = CustomJobsEditor().getCustomJobs();
    // Without a filter the jobs come in file order for every ECU, including LOWER, which has only
    // two children.
    QCOMPARE(keys(all), (QStringList{ "M/J/FIVE", "M/J/FOUR", "m/J/LOWER" }));
    QCOMPARE(all[0].comment, std::string("c5"));
    // The reader for all ECUs fills the comment but leaves description and display name empty,
    // even where a fifth child exists.
    QCOMPARE(all[0].virtualDescription, std::string());
    QCOMPARE(all[0].displayName, std::string());
}

void TestCustomJobsEditor::missingFileIsNeverCreated_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("add") << "add";
    QTest::newRow("update") << "update";
    QTest::newRow("delete") << "delete";
}

// No start file is written here. Every writer has to fail and log it, and must not create the file
// on the way.
void TestCustomJobsEditor::missingFileIsNeverCreated()
{
    QFETCH(QString, writer);
    testsupport::LogCollector log(QStringLiteral("customjobseditor"));
    CustomJobsEditor store;
    QVERIFY(!writerNamed(writer)(store, customJob("A", "J", "V")));
    QVERIFY2(log.contains(QStringLiteral("customjobfile:config/customjobs.xml not found!")),
             qPrintable(log.messages().join('\n')));
    QVERIFY(!QFile::exists(QString::fromLatin1(kPath)));
    // Reading a missing file gives an empty list, so callers can't tell it from a file without
    // jobs.
    QVERIFY(store.getCustomJobs().isEmpty());
    QVERIFY(store.getCustomJobs(QStringLiteral("A")).isEmpty());
}

void TestCustomJobsEditor::fileWithoutRootIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("writer");
    QTest::newRow("empty, add") << QByteArray() << "add";
    // The job element is opened but never closed, so the document can't be parsed although it
    // begins like a valid one.
    QTest::newRow("broken, add") << QByteArray("<r><customjob ecu=\"A\">") << "add";
    QTest::newRow("broken, update") << QByteArray("<r><customjob ecu=\"A\">") << "update";
    QTest::newRow("not xml, delete") << QByteArray("jobs: none\n") << "delete";
}

void TestCustomJobsEditor::fileWithoutRootIsLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, writer);
    writeConfig(content);
    CustomJobsEditor store;
    QVERIFY(!writerNamed(writer)(store, customJob("A", "J", "V")));
    // A refused write must leave the content byte for byte as it was, so that a damaged file can
    // still be repaired by hand.
    QCOMPARE(readFile(), content);
    QVERIFY(store.getCustomJobs().isEmpty());
}

void TestCustomJobsEditor::failedWriteKeepsTheOldFile()
{
    // The file used to be truncated first, so a failed write lost every custom job.
    QByteArray old = "<r>";
    // Forty jobs give the file some size, so that half of it is a limit the new version clearly
    // exceeds.
    for (int i = 0; i < 40; ++i)
        old += "<customjob ecu=\"A\"><jobname>J</jobname><virtualname>V" + QByteArray::number(i)
            + "</virtualname><comment/><argument/></customjob>";
    old += "</r>";
    writeConfig(old);
    testsupport::LogCollector log(QStringLiteral("customjobseditor"));
    {
        // The new file would be the old one plus a job, so it can't fit into half the old size and
        // the write has to fail. The inner block limits this object's life to the write, ahead of
        // the checks on the log and the file.
        testsupport::FileSizeLimit limit(old.size() / 2);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!CustomJobsEditor().addJobAndSave(customJob("A", "J", "NEW")));
    }
    QVERIFY(
        log.contains(QStringLiteral("Can't save to customjobs.xml"), log4cplus::ERROR_LOG_LEVEL));
    QCOMPARE(readFile(), old);
    // Hidden files are listed too, so a temporary file left behind by the failed write would be
    // found.
    QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("customjobs.xml") });
}

void TestCustomJobsEditor::storesOnTwoThreadsKeepEveryChange()
{
    // Each store wrote back the document it had read, dropping what the other added meanwhile.
    writeConfig("<r/>");
    // A constexpr constant, so the lambdas can use it without capturing it.
    constexpr int kPerThread = 40;
    // Every add uses an editor of its own, so the two threads share nothing but the file. Each
    // call reads, changes and rewrites the whole document, and those three steps must not
    // interleave with the other thread's. The captured pointer refers to a string literal and
    // stays valid for the thread's whole life.
    auto adder = [](const char* ecu) {
        return QThread::create([ecu] {
            for (int i = 0; i < kPerThread; ++i)
                CustomJobsEditor().addJobAndSave(customJob(ecu, "J", std::to_string(i)));
        });
    };
    // QThread::create leaves the thread object to the caller. It must have finished before it is
    // destroyed, hence the waits below.
    std::unique_ptr<QThread> first(adder("A"));
    std::unique_ptr<QThread> second(adder("B"));
    first->start();
    second->start();
    // The wait is limited to 60000 ms, so a deadlock between the two writers fails the test
    // instead of hanging it.
    QVERIFY(first->wait(60000));
    QVERIFY(second->wait(60000));
    // The results of the single adds are not checked in the threads. A lost change shows up here,
    // as fewer than 40 jobs for one of the ECUs.
    QCOMPARE(CustomJobsEditor().getCustomJobs(QStringLiteral("A")).size(), kPerThread);
    QCOMPARE(CustomJobsEditor().getCustomJobs(QStringLiteral("B")).size(), kPerThread);
}

// The editor is tested without any window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCustomJobsEditor)
#include "tst_customjobseditor.moc"
