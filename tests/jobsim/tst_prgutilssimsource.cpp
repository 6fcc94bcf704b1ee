/*
 * Checks how PrgUtilsSimSource looks up job descriptions and tables in .prg files, and what it
 * remembers. Each test writes small files with PrgFileWriter into a fresh work folder, to which
 * the ECU path of PRGUtils has been pointed, and then queries a new source. Several tests delete,
 * rewrite or swap the files between two queries: an unchanged answer shows that the source keeps
 * both what it read and what it failed to find.
 */
#include "prgwriter/prgfilewriter.h"
#include "ediabas/prgutils.h"
#include "jobsim/prgutilssimsource.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

namespace {

// Serves both as the job written to the file and as the value expected back, so the comparison
// covers all fields that PrgJobInfo compares.
PrgJobInfo statusLesen()
{
    PrgJobInfo job;
    job.name = QStringLiteral("STATUS_LESEN");
    job.comments = { QStringLiteral("reads a status") };
    job.arguments = { { "ARG", "string", "the key" } };
    job.results
        = { { "STAT_DREHZAHL_WERT", "real", "engine speed" }, { "JOB_STATUS", "string", "" } };
    return job;
}

// Returned by value, so a test can add tables to its own writer without affecting others. The
// mixed case of Tab_Status lets the lookup tests tell the stored spelling from the one asked for.
PrgFileWriter motorFile()
{
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:Motor"));
    writer.addJob(statusLesen());
    writer.addTable(QStringLiteral("Tab_Status"), { "WERT", "TEXT" },
                    { { "0", "aus" }, { "1", "ein" } });
    writer.addTable(QStringLiteral("SG_FUNKTIONEN"), { "ARG", "ID" }, { { "RPM", "0x01" } });
    return writer;
}

} // namespace

class TestPrgUtilsSimSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void ecuNamesShareAnEntryIgnoringCaseOnly();
    void findsDeclaredJobsTrimmedIgnoringCase();
    void findsTablesIgnoringCaseAndKeepsTheirName();
    void keepsWhatItReadAndWhatItMissed();
    void readsTablesListedWithBlanksAroundTheName();
    void readsTablesFromTheFileItListed();

private:
    QString ecuFolder(const QString& name) const;
    void writePrg(const PrgFileWriter& writer, const QString& fileName,
                  const QString& folder = QStringLiteral("sgbd")) const;
    void pointEcuFolderAt(const QString& name) const;

    std::unique_ptr<TempWorkDir> m_work;
};

// Gives each test a new folder. The ECU path is process-wide, so it has to be pointed at the new
// folder again each time, after that folder has been created.
void TestPrgUtilsSimSource::init()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(QDir().mkpath(ecuFolder(QStringLiteral("sgbd"))));
    pointEcuFolderAt(QStringLiteral("sgbd"));
}

void TestPrgUtilsSimSource::cleanup()
{
    m_work.reset();
}

QString TestPrgUtilsSimSource::ecuFolder(const QString& name) const
{
    return m_work->filePath(name);
}

void TestPrgUtilsSimSource::writePrg(const PrgFileWriter& writer, const QString& fileName,
                                     const QString& folder) const
{
    QString error;
    QVERIFY2(writer.write(QDir(ecuFolder(folder)).filePath(fileName), &error), qPrintable(error));
}

// Redirects the process-wide ECU path. It can also be called in the middle of a test, to change
// the folder while a source is already in use.
void TestPrgUtilsSimSource::pointEcuFolderAt(const QString& name) const
{
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.applicationDir = m_work->path();
    inputs.lastResortFolder = ecuFolder(name);
    // No "./ecu" in the work folder, so the fallback takes the last-resort folder.
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), ecuFolder(name));
}

void TestPrgUtilsSimSource::ecuNamesShareAnEntryIgnoringCaseOnly()
{
    writePrg(motorFile(), QStringLiteral("msd80.prg"));
    PrgUtilsSimSource source;
    QVERIFY(source.jobInfo(QStringLiteral("msd80"), QStringLiteral("STATUS_LESEN")));
    QVERIFY(
        !source.table(QStringLiteral("msd80"), QStringLiteral("SG_FUNKTIONEN")).columns.isEmpty());
    // With the file gone, the upper-case queries can only succeed from memory. Job and table were
    // both read beforehand, so both can be checked.
    QVERIFY(QFile::remove(QDir(ecuFolder(QStringLiteral("sgbd"))).filePath("msd80.prg")));
    // One entry for both spellings: the second answers from what the first read.
    QVERIFY(source.jobInfo(QStringLiteral("MSD80"), QStringLiteral("STATUS_LESEN")));
    QVERIFY(
        !source.table(QStringLiteral("MSD80"), QStringLiteral("SG_FUNKTIONEN")).columns.isEmpty());

    // Written again so that the misses below come from the leading blank and not from a missing
    // file.
    writePrg(motorFile(), QStringLiteral("msd80.prg"));
    // A blank is part of the key and of the file name asked for: no " MSD80.prg" exists.
    QVERIFY(!source.jobInfo(QStringLiteral(" MSD80"), QStringLiteral("STATUS_LESEN")));
    QVERIFY(
        source.table(QStringLiteral(" MSD80"), QStringLiteral("SG_FUNKTIONEN")).columns.isEmpty());
}

void TestPrgUtilsSimSource::findsDeclaredJobsTrimmedIgnoringCase()
{
    writePrg(motorFile(), QStringLiteral("MOTOR.prg"));
    PrgUtilsSimSource source;
    const std::optional<PrgJobInfo> info
        = source.jobInfo(QStringLiteral("motor.prg"), QStringLiteral(" status_lesen "));
    QVERIFY(info);
    QCOMPARE(*info, statusLesen());
    // The whole name has to match: STATUS is merely the beginning of STATUS_LESEN. An ECU without
    // a file gives an empty optional, just as an unknown job does.
    QVERIFY(!source.jobInfo(QStringLiteral("MOTOR"), QStringLiteral("STATUS")));
    QVERIFY(!source.jobInfo(QStringLiteral("NOSUCH"), QStringLiteral("STATUS_LESEN")));
}

void TestPrgUtilsSimSource::findsTablesIgnoringCaseAndKeepsTheirName()
{
    writePrg(motorFile(), QStringLiteral("MOTOR.prg"));
    PrgUtilsSimSource source;
    for (const QString& asked : { QStringLiteral("TAB_STATUS"), QStringLiteral(" tab_status ") }) {
        const SimPrgTable table = source.table(QStringLiteral("MOTOR"), asked);
        // The answer carries the name as stored in the file, whichever spelling was asked for.
        QCOMPARE(table.name, QStringLiteral("Tab_Status"));
        QCOMPARE(table.columns, QStringList({ "WERT", "TEXT" }));
        QCOMPARE(table.rows, QList<QStringList>({ { "0", "aus" }, { "1", "ein" } }));
    }
    // An unknown or null name gives a default-constructed table, so callers can detect a miss by
    // its empty columns.
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_NONE")), SimPrgTable());
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QString()), SimPrgTable());
}

void TestPrgUtilsSimSource::keepsWhatItReadAndWhatItMissed()
{
    const QString path = QDir(ecuFolder(QStringLiteral("sgbd"))).filePath("MOTOR.prg");
    writePrg(motorFile(), QStringLiteral("MOTOR.prg"));
    PrgUtilsSimSource source;
    const SimPrgTable read = source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_STATUS"));
    QVERIFY(!read.rows.isEmpty());
    // Both misses have to happen before the files are rewritten, since it is the remembered
    // failure that is tested further down.
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_LATER")), SimPrgTable());
    QVERIFY(!source.jobInfo(QStringLiteral("LATER"), QStringLiteral("STATUS_LESEN")));

    // Deleting the file shows that the table comes from memory, in full and unchanged.
    QVERIFY(QFile::remove(path));
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_STATUS")), read);

    // Rewritten with the missing table, and the missing ECU written: both misses stand.
    PrgFileWriter later = motorFile();
    later.addTable(QStringLiteral("TAB_LATER"), { "A" }, { { "1" } });
    writePrg(later, QStringLiteral("MOTOR.prg"));
    writePrg(later, QStringLiteral("LATER.prg"));
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_LATER")), SimPrgTable());
    QVERIFY(!source.jobInfo(QStringLiteral("LATER"), QStringLiteral("STATUS_LESEN")));
    // TAB_LATER of this ECU was not asked for before, yet it stays empty although the file now
    // holds it: the failed job lookup has marked the whole ECU as missing.
    QCOMPARE(source.table(QStringLiteral("LATER"), QStringLiteral("TAB_LATER")), SimPrgTable());

    // A new source reads afresh.
    PrgUtilsSimSource fresh;
    QCOMPARE(fresh.table(QStringLiteral("LATER"), QStringLiteral("TAB_LATER")).rows.size(), 1);
}

void TestPrgUtilsSimSource::readsTablesListedWithBlanksAroundTheName()
{
    // The name was trimmed before the reader, which matches it exactly, was asked: such a table
    // always came back empty.
    PrgFileWriter writer = motorFile();
    // The stored name has a blank on either side. It must be found under the plain name in any
    // case, come back trimmed, and bring its row along.
    writer.addTable(QStringLiteral(" Tab_Pad "), { "A" }, { { "1" } });
    writePrg(writer, QStringLiteral("MOTOR.prg"));
    PrgUtilsSimSource source;
    const SimPrgTable table = source.table(QStringLiteral("MOTOR"), QStringLiteral("tab_pad"));
    QCOMPARE(table.name, QStringLiteral("Tab_Pad"));
    QCOMPARE(table.rows, QList<QStringList>({ { "1" } }));
}

void TestPrgUtilsSimSource::readsTablesFromTheFileItListed()
{
    // The ECU folder changing after the job list was read used to send table reads to another
    // folder's file of the same name.
    writePrg(motorFile(), QStringLiteral("MOTOR.prg"));
    QVERIFY(QDir().mkpath(ecuFolder(QStringLiteral("other"))));
    PrgFileWriter other;
    // Same file and table name but a different column, so the columns alone reveal which folder
    // was read.
    other.addTable(QStringLiteral("Tab_Status"), { "OTHER" }, { { "x" } });
    writePrg(other, QStringLiteral("MOTOR.prg"), QStringLiteral("other"));

    PrgUtilsSimSource source;
    // This query makes the source read MOTOR.prg in the first folder and has to come before the
    // switch. The table, asked for afterwards for the first time, must still come from that file.
    QVERIFY(source.jobInfo(QStringLiteral("MOTOR"), QStringLiteral("STATUS_LESEN")));
    pointEcuFolderAt(QStringLiteral("other"));
    QCOMPARE(source.table(QStringLiteral("MOTOR"), QStringLiteral("TAB_STATUS")).columns,
             QStringList({ "WERT", "TEXT" }));
}

QTEST_GUILESS_MAIN(TestPrgUtilsSimSource)
#include "tst_prgutilssimsource.moc"
