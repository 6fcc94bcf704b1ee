/*
 * Tests the functions that list a folder of ADX definition files, derive job names from file
 * names, find a file by its job name and build a CJob for one command. The tests write small XML
 * definitions into a temporary folder that init() makes anew, then load the folder and compare the
 * entries. A definition that cannot be parsed stays in the list, marked unusable and carrying the
 * parser's message. makeAdxJob goes back to the file for the telegram, so the result depends on
 * the file still being there.
 */
#include "adx/adxdefinitionparser.h"
#include "adx/adxlibrary.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A monitor command, a further data command, and one that only listens.
const QByteArray kTwoCommands = R"(<ADXFORMAT><ADXHEADER><desc>Two commands</desc>
    <baud>9600</baud><monitorcmd>M</monitorcmd></ADXHEADER>
  <ADXCSENDCOMMAND id="Q"><bytestring>12 05 0B 03 1F</bytestring></ADXCSENDCOMMAND>
  <ADXCLISTENPACKET id="R" idhash="0x10"><headerstring>52</headerstring>
    <packetbodylength>2</packetbodylength></ADXCLISTENPACKET>
  <ADXCSENDCOMMAND id="Q2"><bytestring>51</bytestring></ADXCSENDCOMMAND>
  <ADXCLISTENPACKET id="R2" idhash="0x11"><headerstring>53</headerstring>
    <packetbodylength>1</packetbodylength></ADXCLISTENPACKET>
  <ADXMACRO id="M" title="Monitor data"><NODE commandID="Q"/><NODE commandID="R"/></ADXMACRO>
  <ADXMACRO id="EXTRA" title="Extra data"><NODE commandID="Q2"/><NODE commandID="R2"/></ADXMACRO>
  <ADXMACRO id="PASSIVE" title="Passive"><NODE commandID="R2"/></ADXMACRO>
  <ADXVALUE id="V1" idhash="0x20"><parentcmdidhash>0x10</parentcmdidhash></ADXVALUE>
  <ADXVALUE id="V2" idhash="0x21"><parentcmdidhash>0x11</parentcmdidhash></ADXVALUE>
</ADXFORMAT>)";

// No title, and nothing but the monitor command.
const QByteArray kMonitorOnly = R"(<ADXFORMAT><ADXHEADER><monitorcmd>M</monitorcmd></ADXHEADER>
  <ADXCSENDCOMMAND id="Q"><bytestring>51</bytestring></ADXCSENDCOMMAND>
  <ADXCLISTENPACKET id="R" idhash="0x10"><headerstring>52</headerstring>
    <packetbodylength>1</packetbodylength></ADXCLISTENPACKET>
  <ADXMACRO id="M"><NODE commandID="Q"/><NODE commandID="R"/></ADXMACRO>
  <ADXVALUE id="V" idhash="0x20"/>
</ADXFORMAT>)";

// Stops inside the header, so parsing fails while the file name still yields a job name.
const QByteArray kBroken = "<ADXFORMAT><ADXHEADER>";

// Folds each job into "jobName=commandId/title", such as "MONITOR=M/Monitor data", so one list
// comparison covers three fields and the order of the jobs.
QStringList jobNames(const AdxLibraryEntry& entry)
{
    QStringList names;
    for (const AdxLibraryJob& job : entry.jobs)
        names << job.jobName + QLatin1Char('=') + job.commandId + QLatin1Char('/') + job.title;
    return names;
}

} // namespace

class TestAdxLibrary : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void jobNameComesFromTheFileName_data();
    void jobNameComesFromTheFileName();
    void recognisesAdxJobNamesAndTheirCommand_data();
    void recognisesAdxJobNamesAndTheirCommand();
    void listsDefinitionsInNameOrderWithTheirJobs();
    void missingFolderListsNothing();
    void makesTheJobThatStandsForACommand();
    void findsTheFirstFileOfAJobName();

private:
    // Returns the full path, or an empty string when writing failed, which callers test with
    // isEmpty().
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir->filePath(name);
        return testsupport::writeBytes(path, content) ? path : QString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAdxLibrary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAdxLibrary::jobNameComesFromTheFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("jobName");
    // The suffix is dropped, the rest is put in upper case, the blank becomes an underscore and
    // "ADX_" goes in front.
    QTest::newRow("blank") << "my engine.adx"
                           << "ADX_MY_ENGINE";
    // Only ".adx" is cut off, which leaves "dme.base", and its remaining dot turns into an
    // underscore.
    QTest::newRow("only the last suffix goes") << "dme.base.adx"
                                               << "ADX_DME_BASE";
    // The letter takes two bytes in UTF-8 but gives a single underscore, so the replacement works
    // on characters and not on bytes.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("mot\u00f6r.adx") << "ADX_MOT_R";
    // The folders are dropped, the suffix is recognised in either case and the hyphen is replaced,
    // while digits are kept.
    QTest::newRow("path and upper-case suffix") << "/some/dir/e46-M3.ADX"
                                                << "ADX_E46_M3";
}

void TestAdxLibrary::jobNameComesFromTheFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, jobName);
    QCOMPARE(adxJobNameForFile(file), jobName);
}

void TestAdxLibrary::recognisesAdxJobNamesAndTheirCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isAdx");
    QTest::addColumn<QString>("command");
    // Recognition ignores case and outer blanks, but the command is the name exactly as passed in,
    // blanks included.
    QTest::newRow("lower case with blanks") << " adx_foo " << true << " adx_foo ";
    QTest::newRow("prefix alone without underscore") << "ADX" << false << "ADX";
    QTest::newRow("prefix later") << "XADX_FOO" << false << "XADX_FOO";
    // The monitor job maps to an empty command, which is also what AdxSerialRunner::run takes for
    // the monitor command.
    QTest::newRow("monitor, mixed case") << "Monitor" << false << "";
    QTest::newRow("other job") << "STATUS" << false << "STATUS";
}

void TestAdxLibrary::recognisesAdxJobNamesAndTheirCommand()
{
    QFETCH(QString, name);
    QFETCH(bool, isAdx);
    QFETCH(QString, command);
    QCOMPARE(isAdxJobName(name), isAdx);
    QCOMPARE(adxCommandForJobName(name), command);
}

void TestAdxLibrary::listsDefinitionsInNameOrderWithTheirJobs()
{
    // Written out of name order, so the order checked below cannot simply be the order of
    // creation.
    QVERIFY(!write("b.adx", kTwoCommands).isEmpty());
    QVERIFY(!write("A.ADX", kMonitorOnly).isEmpty());
    const QString broken = write("broken.adx", kBroken);
    // This file has valid content under the wrong suffix, and the folder made next has the right
    // suffix but is no file. Neither may appear among the three entries.
    QVERIFY(!write("notes.txt", kMonitorOnly).isEmpty());
    QVERIFY(QDir(m_dir->path()).mkdir("folder.adx"));
    QString parserError;
    // The parser's own message is fetched here, so the entry's error can be compared without
    // repeating its wording.
    AdxDefinitionParser::parseFile(broken, &parserError);
    QVERIFY(!parserError.isEmpty());

    const QList<AdxLibraryEntry> entries = loadAdxLibrary(m_dir->path());
    // The order is "A.ADX", "b.adx", "broken.adx", as the dot after "b" sorts before "r". The
    // indexes below rely on this count and order.
    QCOMPARE(entries.size(), 3);

    const AdxLibraryEntry& monitorOnly = entries[0];
    QCOMPARE(monitorOnly.fileName, QString("A.ADX"));
    QCOMPARE(monitorOnly.filePath, QDir(m_dir->path()).absoluteFilePath("A.ADX"));
    QCOMPARE(monitorOnly.jobName, QString("ADX_A"));
    QCOMPARE(monitorOnly.title, QString("A")); // no title in the file
    QVERIFY(monitorOnly.usable);
    QVERIFY(monitorOnly.error.isEmpty());
    // The macro has no title, so its id M stands in for one.
    QCOMPARE(jobNames(monitorOnly), QStringList{ "MONITOR=M/M" });

    const AdxLibraryEntry& two = entries[1];
    QCOMPARE(two.fileName, QString("b.adx"));
    QCOMPARE(two.title, QString("Two commands"));
    // The list has parentheses of its own because the macro would otherwise split it at the commas
    // inside the braces. PASSIVE is listed although it sends nothing.
    QCOMPARE(jobNames(two),
             (QStringList{ "MONITOR=M/Monitor data", "EXTRA=EXTRA/Extra data",
                           "PASSIVE=PASSIVE/Passive" }));

    const AdxLibraryEntry& unusable = entries[2];
    QCOMPARE(unusable.fileName, QString("broken.adx"));
    // Job name and title both come from the file name here, since the content gave neither.
    QCOMPARE(unusable.jobName, QString("ADX_BROKEN"));
    QCOMPARE(unusable.title, QString("broken"));
    QVERIFY(!unusable.usable);
    QVERIFY(unusable.jobs.isEmpty());
    QCOMPARE(unusable.error, parserError);
}

void TestAdxLibrary::missingFolderListsNothing()
{
    const QString missing = m_dir->filePath("none");
    // A missing folder is no error for the caller: the list and the path just come back empty.
    QVERIFY(loadAdxLibrary(missing).isEmpty());
    QVERIFY(findAdxFile("ADX_A", missing).isEmpty());
}

void TestAdxLibrary::makesTheJobThatStandsForACommand()
{
    const QString path = write("dme.base.adx", kTwoCommands);
    const QList<AdxLibraryEntry> entries = loadAdxLibrary(m_dir->path());
    QCOMPARE(entries.size(), 1);
    const AdxLibraryEntry& entry = entries[0];

    const CJob monitor = makeAdxJob(entry, entry.jobs[0]);
    QCOMPARE(monitor.ecu, std::string("ADX_DME_BASE"));
    QCOMPARE(monitor.ecuDescription, std::string("Two commands"));
    QCOMPARE(monitor.jobName, std::string("MONITOR"));
    QCOMPARE(monitor.displayName, std::string("Monitor data"));
    QCOMPARE(monitor.comment, std::string("Monitor data (dme.base.adx)"));
    // The telegram holds the bytes of the send command as hex without blanks: "12 05 0B 03 1F"
    // becomes "12050B031F".
    QCOMPARE(monitor.telegram, std::string("12050B031F"));
    QVERIFY(monitor.argument.empty());
    QVERIFY(monitor.virtualName.empty());
    QVERIFY(monitor.results.empty());
    QCOMPARE(monitor.key(), QString("MONITOR"));

    QCOMPARE(makeAdxJob(entry, entry.jobs[1]).telegram, std::string("51"));
    // A command that only listens has no telegram of its own.
    QCOMPARE(makeAdxJob(entry, entry.jobs[2]).telegram, std::string("ADX"));
    // The file is read again: gone, the placeholder.
    QVERIFY(QFile::remove(path));
    // The entry in memory still supplies the job name, so only the telegram falls back to "ADX".
    const CJob orphan = makeAdxJob(entry, entry.jobs[0]);
    QCOMPARE(orphan.telegram, std::string("ADX"));
    QCOMPARE(orphan.jobName, std::string("MONITOR"));
}

void TestAdxLibrary::findsTheFirstFileOfAJobName()
{
    // Both file names give ADX_MY_ENGINE. A blank sorts before an underscore, so "my engine.adx"
    // comes first and is the one to be found.
    const QString first = write("my engine.adx", kMonitorOnly);
    QVERIFY(!write("my_engine.adx", kMonitorOnly).isEmpty()); // same job name, later in order
    QVERIFY(!write("other.adx", kBroken).isEmpty());

    QCOMPARE(findAdxFile(" adx_my_engine ", m_dir->path()), first);
    // The lookup goes by file name alone, so a file that cannot be parsed is found as well.
    QCOMPARE(findAdxFile("ADX_OTHER", m_dir->path()), m_dir->filePath("other.adx"));
    QVERIFY(findAdxFile("ADX_NONE", m_dir->path()).isEmpty());
    // Without the "ADX_" prefix nothing matches, even though the rest of the name would fit.
    QVERIFY(findAdxFile("MY_ENGINE", m_dir->path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestAdxLibrary)
#include "tst_adxlibrary.moc"
