/*
 * Checks the rules by which TableJobHelpers ties a job name to an argument table, splits and
 * rebuilds the job's argument string, and picks a table job from a program file on disk. Many
 * checks are table-driven: a _data function fills rows, and Qt Test runs its partner once per row,
 * which reads the columns with QFETCH. For some jobs the argument starts with fixed values, with
 * the chosen ones after them, and the job name decides how values are separated. The last test
 * writes real files into a temporary working directory before it looks them up.
 */
#include "customjobs/tablejobhelpers.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "prgwriter/prgfilewriter.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace {

// The constructor takes the ECU and the name, so the argument is assigned afterwards. Left at its
// default it becomes an empty string, because a null QString converts to an empty std::string. The
// conversion is UTF-8, which the check with Ä1 relies on.
CJob jobWith(const QString& ecu, const QString& name, const QString& argument = QString())
{
    CJob job(ecu.toStdString(), name.toStdString());
    job.argument = argument.toStdString();
    return job;
}

} // namespace

class TestTableJobHelpers : public QObject
{
    Q_OBJECT
private slots:
    void namesTheArgumentTableColumnAndFixedParts_data();
    void namesTheArgumentTableColumnAndFixedParts();
    void findsResultAndDescriptionColumns_data();
    void findsResultAndDescriptionColumns();
    void namesResultsAndHexArguments();
    void splitsArguments_data();
    void splitsArguments();
    void joinUndoesSplitForEveryStyle_data();
    void joinUndoesSplitForEveryStyle();
    void appendsAndRemovesValues();
    void startsArgumentsWithTheFixedValues_data();
    void startsArgumentsWithTheFixedValues();
    void readsOnlyRowsItsServiceAnswers_data();
    void readsOnlyRowsItsServiceAnswers();
    void findsTheFirstOfferedTableJobOnly();
};

void TestTableJobHelpers::namesTheArgumentTableColumnAndFixedParts_data()
{
    // Column names must match the QFETCH names in the test, and each row must stream its values in
    // this order and with these types. Qt checks this at run time, not when compiling.
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("fixed");

    // This row and the next share job and argument and differ in the ECU alone: D50M57A0 gives
    // ADR, D50M57E0 gives ADR_ALT. The job has no fixed values, so the count is 0.
    QTest::newRow("mw select listed diesel") << "D50M57A0"
                                             << "MW_SELECT_LESEN_NORM"
                                             << "0A1B"
                                             << "BETRIEBSWTAB"
                                             << "ADR" << 0;
    QTest::newRow("mw select other") << "D50M57E0"
                                     << "MW_SELECT_LESEN_NORM"
                                     << "0A1B"
                                     << "BETRIEBSWTAB"
                                     << "ADR_ALT" << 0;
    // For this job the first value selects the column: 3 gives ID, 1 gives ARG, 5 gives LABEL.
    // That selector is the one fixed value.
    QTest::newRow("messwert 3") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "3;A"
                                << "MESSWERTETAB"
                                << "ID" << 1;
    QTest::newRow("messwert 1") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "1;A"
                                << "MESSWERTETAB"
                                << "ARG" << 1;
    // Without a semicolon the whole argument is the selector.
    QTest::newRow("messwert 5") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "5"
                                << "MESSWERTETAB"
                                << "LABEL" << 1;
    // A number with no column gives an empty name, while table and count stay as they were.
    QTest::newRow("messwert 9") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "9;A"
                                << "MESSWERTETAB"
                                << "" << 1;
    // Text that is not a number is not treated like the unknown 9: XY gives ARG.
    QTest::newRow("messwert XY") << "X"
                                 << "STATUS_MESSWERTBLOCK_LESEN"
                                 << "XY;A"
                                 << "MESSWERTETAB"
                                 << "ARG" << 1;
    // The count is still 1 for an empty argument, so it follows from the job and not from the
    // values present. Don't use it as an index without checking the length.
    QTest::newRow("messwert empty") << "X"
                                    << "STATUS_MESSWERTBLOCK_LESEN"
                                    << ""
                                    << "MESSWERTETAB"
                                    << "" << 1;
    QTest::newRow("norm2") << "X"
                           << "MW_SELECT_LESEN_NORM2"
                           << "A B"
                           << "MESSWERTETAB"
                           << "LABEL" << 0;
    QTest::newRow("messwertblock") << "X"
                                   << "MESSWERTBLOCK_LESEN"
                                   << "A,B"
                                   << "MESSWERTETAB"
                                   << "ID" << 0;
    // The expected column equals the third of the three fixed values in 0;JA;ID;A. The next row
    // has another ECU and starts with 3, and neither changes the column.
    QTest::newRow("block n63") << "N63_TUE"
                               << "STATUS_BLOCK_LESEN"
                               << "0;JA;ID;A"
                               << "SG_FUNKTIONEN"
                               << "ID" << 3;
    QTest::newRow("block other") << "MSV70"
                                 << "STATUS_BLOCK_LESEN"
                                 << "3;JA;ID;A"
                                 << "SG_FUNKTIONEN"
                                 << "ID" << 3;
    // The selector is trimmed and upper-cased: " label " names the column LABEL.
    QTest::newRow("status label") << "X"
                                  << "STATUS_LESEN"
                                  << " label ;A"
                                  << "SG_FUNKTIONEN"
                                  << "LABEL" << 1;
    QTest::newRow("status arg") << "X"
                                << "STATUS_LESEN"
                                << "ARG;A"
                                << "SG_FUNKTIONEN"
                                << "ARG" << 1;
    QTest::newRow("other job") << "X"
                               << "IDENT"
                               << ""
                               << ""
                               << "" << 0;
    // Job names, unlike the selector above, are compared with their case, so this one counts as
    // unknown and has neither table nor fixed values.
    QTest::newRow("case matters") << "X"
                                  << "status_lesen"
                                  << "ID;A"
                                  << ""
                                  << "" << 0;
}

void TestTableJobHelpers::namesTheArgumentTableColumnAndFixedParts()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, fixed);
    QCOMPARE(TableJobHelpers::argumentTableFor(job), table);
    QCOMPARE(TableJobHelpers::argumentColumnFor(ecu, job, argument), column);
    CJob j(ecu.toStdString(), job.toStdString());
    j.argument = argument.toStdString();
    QCOMPARE(TableJobHelpers::argumentCount(j), fixed);
}

void TestTableJobHelpers::findsResultAndDescriptionColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<int>("name");
    QTest::addColumn<int>("description");

    // The header offers several candidates at once, so the expected index shows which one wins:
    // NAME at 1 and LNAME at 4 for BETRIEBSWTAB, but RESULTNAME at 0 and INFO at 2 for
    // MESSWERTETAB.
    const QStringList full{ "RESULTNAME", "NAME", "INFO", "BESCHREIBUNG", "LNAME" };
    QTest::newRow("betriebswtab") << "BETRIEBSWTAB" << full << 1 << 4;
    QTest::newRow("messwertetab") << "MESSWERTETAB" << full << 0 << 2;
    // With LNAME gone, the description falls back to INFO at 2.
    QTest::newRow("betriebswtab without LNAME")
        << "BETRIEBSWTAB" << QStringList{ "ADR", "NAME", "INFO" } << 1 << 2;
    // Without RESULTNAME the name falls back to NAME at 0, and without INFO the description falls
    // back to BESCHREIBUNG at 1. LNAME does not come first here as it does for BETRIEBSWTAB.
    QTest::newRow("other table") << "X" << QStringList{ "NAME", "BESCHREIBUNG", "LNAME" } << 0 << 1;
    // -1 means that no column fits, so a caller has to test for it before indexing a row.
    QTest::newRow("none") << "X" << QStringList{ "A", "B" } << -1 << -1;
}

void TestTableJobHelpers::findsResultAndDescriptionColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, header);
    QFETCH(int, name);
    QFETCH(int, description);
    QCOMPARE(TableJobHelpers::resultNameColumn(table, header), name);
    QCOMPARE(TableJobHelpers::descriptionColumn(table, header), description);
}

void TestTableJobHelpers::namesResultsAndHexArguments()
{
    // The name is trimmed first, then gets the prefix STAT_ and the suffix _WERT. A name that
    // already starts with STAT_ is returned without the suffix.
    QCOMPARE(TableJobHelpers::resultNameFor(" MOTORTEMPERATUR "),
             QStringLiteral("STAT_MOTORTEMPERATUR_WERT"));
    QCOMPARE(TableJobHelpers::resultNameFor("STAT_X"), QStringLiteral("STAT_X"));
    // The prefix test respects case and the name's own case is kept, so stat_x is wrapped like any
    // other name.
    QCOMPARE(TableJobHelpers::resultNameFor(" stat_x "), QStringLiteral("STAT_stat_x_WERT"));
    // A blank name stays empty instead of turning into a bare prefix and suffix.
    QCOMPARE(TableJobHelpers::resultNameFor("  "), QString());
    // Job and prefix both count: 0X in upper case fails, and so does 0x0A under another job.
    QVERIFY(TableJobHelpers::isMwSelectHexArgument("MW_SELECT_LESEN_NORM", "0x0A"));
    QVERIFY(!TableJobHelpers::isMwSelectHexArgument("MW_SELECT_LESEN_NORM", "0X0A"));
    QVERIFY(!TableJobHelpers::isMwSelectHexArgument("STATUS_LESEN", "0x0A"));
    QCOMPARE(TableJobHelpers::resultNameColumnName("BETRIEBSWTAB"), QStringLiteral("NAME"));
    QCOMPARE(TableJobHelpers::resultNameColumnName("MESSWERTETAB"), QStringLiteral("RESULTNAME"));
    QCOMPARE(TableJobHelpers::resultNameColumnName("SG_FUNKTIONEN"), QStringLiteral("RESULTNAME"));
    // Table names are matched with their case too; an unknown one gives an empty column name.
    QCOMPARE(TableJobHelpers::resultNameColumnName("sg_funktionen"), QString());
}

void TestTableJobHelpers::splitsArguments_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("flag"); // the flag starts at 7

    // This job's values are cut every four characters, with no separator. The flag is still 7
    // afterwards: a successful split doesn't write to it, so callers must initialise it
    // themselves.
    QTest::newRow("four-character run") << "MW_SELECT_LESEN_NORM"
                                        << "0A1B0C2D" << QStringList{ "0A1B", "0C2D" } << 7;
    // Six characters leave two over after 0A1B. The whole split then fails: no values come back,
    // not even the first, and the flag becomes 1.
    QTest::newRow("run of odd length") << "MW_SELECT_LESEN_NORM"
                                       << "0A1B0C" << QStringList{} << 1;
    QTest::newRow("empty run") << "MW_SELECT_LESEN_NORM"
                               << "" << QStringList{} << 7;
    // The empty part between two semicolons is kept, so X stays at index 4. Dropping it would
    // shift the later values.
    QTest::newRow("empty value kept")
        << "STATUS_BLOCK_LESEN"
        << "3;JA;ID;;X" << QStringList{ "3", "JA", "ID", "", "X" } << 7;
    // Unlike the empty run, an empty separated argument gives one empty value, so the list has
    // size 1 and not 0.
    QTest::newRow("empty argument") << "STATUS_BLOCK_LESEN"
                                    << "" << QStringList{ "" } << 7;
    // Only the job's own separator cuts, so the semicolon stays inside A;B.
    QTest::newRow("comma") << "MESSWERTBLOCK_LESEN"
                           << "A;B,C" << QStringList{ "A;B", "C" } << 7;
    QTest::newRow("space") << "MW_SELECT_LESEN_NORM2"
                           << "A B" << QStringList{ "A", "B" } << 7;
}

void TestTableJobHelpers::splitsArguments()
{
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(QStringList, values);
    QFETCH(int, flag);
    int error = 7;
    QCOMPARE(TableJobHelpers().splitArguments(job, argument, &error), values);
    QCOMPARE(error, flag);
    // The flag pointer may be null, and the values are the same without it.
    QCOMPARE(TableJobHelpers().splitArguments(job, argument, nullptr), values);
}

void TestTableJobHelpers::joinUndoesSplitForEveryStyle_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("style");
    // Several arguments below hold doubled or outer separators on purpose: if empty parts were
    // dropped, A,,B would come back as A,B and the round trip would fail.
    QTest::newRow("run") << "MW_SELECT_LESEN_NORM"
                         << "0A1B0C2D" << 0;
    QTest::newRow("messwertblock status") << "STATUS_MESSWERTBLOCK_LESEN"
                                          << "3;A;;B" << 1;
    QTest::newRow("messwertblock") << "MESSWERTBLOCK_LESEN"
                                   << "A,,B" << 2;
    QTest::newRow("norm2") << "MW_SELECT_LESEN_NORM2"
                           << "A  B" << 3;
    QTest::newRow("status block") << "STATUS_BLOCK_LESEN"
                                  << "3;JA;ID;;X" << 4;
    QTest::newRow("status") << "STATUS_LESEN"
                            << "ARG;A;B" << 5;
    QTest::newRow("other") << "IDENT"
                           << ";x;" << 6;
    // The lower-case name gets style 6 like IDENT, not the 5 of STATUS_LESEN.
    QTest::newRow("other in lower case") << "status_lesen"
                                         << "ARG" << 6;
}

void TestTableJobHelpers::joinUndoesSplitForEveryStyle()
{
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(int, style);
    QCOMPARE(TableJobHelpers::argumentStyle(job), style);
    // Starts at 0 because a successful split leaves it alone; a failed one would set it.
    int error = 0;
    const QStringList values = TableJobHelpers().splitArguments(job, argument, &error);
    QCOMPARE(error, 0);
    // The job passed in has an empty argument, so the text can come only from the values and the
    // separator its name selects.
    QCOMPARE(TableJobHelpers::joinArguments(jobWith("X", job), values), argument);
    QCOMPARE(TableJobHelpers::joinArguments(jobWith("X", job), {}), QString());
}

void TestTableJobHelpers::appendsAndRemovesValues()
{
    CJob block = jobWith("MSV70", "STATUS_BLOCK_LESEN", "3;JA;ID;A;B");
    // The index counts from the start of the argument, fixed values included: in 3;JA;ID;A;B index
    // 3 is A.
    QVERIFY(TableJobHelpers::removeArgument(block, 3));
    QCOMPARE(block.argument, std::string("3;JA;ID;B"));
    // Four values are left, at 0 to 3, so 4 is just past the end. A refused removal returns false
    // and leaves the argument unchanged.
    QVERIFY(!TableJobHelpers::removeArgument(block, 4));
    QVERIFY(!TableJobHelpers::removeArgument(block, -1));
    QCOMPARE(block.argument, std::string("3;JA;ID;B"));
    // A character outside ASCII has to survive the way into the std::string and back.
    TableJobHelpers::appendArgument(block, QStringLiteral("Ä1"));
    QCOMPARE(QString::fromStdString(block.argument), QStringLiteral("3;JA;ID;B;Ä1"));

    CJob run = jobWith("X", "MW_SELECT_LESEN_NORM", "0A1B");
    // A run grows without a separator, so an appended value must have four characters itself or
    // the run no longer splits.
    TableJobHelpers::appendArgument(run, QStringLiteral("0C2D"));
    QCOMPARE(run.argument, std::string("0A1B0C2D"));
    QVERIFY(TableJobHelpers::removeArgument(run, 0));
    QCOMPARE(run.argument, std::string("0C2D"));
    // A run that does not split has no values to remove.
    CJob broken = jobWith("X", "MW_SELECT_LESEN_NORM", "0A1");
    QVERIFY(!TableJobHelpers::removeArgument(broken, 0));
    QCOMPARE(broken.argument, std::string("0A1"));

    CJob list = jobWith("X", "MESSWERTBLOCK_LESEN", "A");
    TableJobHelpers::appendArgument(list, QStringLiteral("B"));
    QCOMPARE(list.argument, std::string("A,B"));
}

void TestTableJobHelpers::startsArgumentsWithTheFixedValues_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("initial");
    QTest::newRow("block mevd") << "STATUS_BLOCK_LESEN"
                                << "MEVD17_2"
                                << "0;JA;ID";
    QTest::newRow("block n63") << "STATUS_BLOCK_LESEN"
                               << "N63_TUE"
                               << "0;JA;ID";
    // The ECU is matched by a part of its name and regardless of case: s55 inside xs55x is enough
    // for a leading 0, where MSV70 gets 3.
    QTest::newRow("block s55 inside") << "STATUS_BLOCK_LESEN"
                                      << "xs55x"
                                      << "0;JA;ID";
    QTest::newRow("block other") << "STATUS_BLOCK_LESEN"
                                 << "MSV70"
                                 << "3;JA;ID";
    // N63_TUE, which changes the first value for the block job, has no effect here.
    QTest::newRow("messwertblock") << "STATUS_MESSWERTBLOCK_LESEN"
                                   << "N63_TUE"
                                   << "3";
    QTest::newRow("status") << "STATUS_LESEN"
                            << "X"
                            << "ARG";
    QTest::newRow("run") << "MW_SELECT_LESEN_NORM"
                         << "X"
                         << "";
    QTest::newRow("other") << "IDENT"
                           << "N63_TUE"
                           << "";
}

void TestTableJobHelpers::startsArgumentsWithTheFixedValues()
{
    QFETCH(QString, job);
    QFETCH(QString, ecu);
    QFETCH(QString, initial);
    // The job name comes from the first parameter; the one inside the job, IGNORED, must not
    // influence the result, while its ECU does.
    QCOMPARE(TableJobHelpers::initialArgument(job, jobWith(ecu, QStringLiteral("IGNORED"))),
             initial);
}

void TestTableJobHelpers::readsOnlyRowsItsServiceAnswers_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("service");

    const QStringList header{ "ID", "SERVICE", "RESULTNAME" };
    // One 22 in the list is enough. Entries are trimmed for the comparison, but the reported text
    // loses just its outer spaces: " 19; 22 " becomes "19; 22".
    QTest::newRow("22 among others")
        << "STATUS_LESEN" << header << QStringList{ "0x1", " 19; 22 ", "R" } << true << "19; 22";
    QTest::newRow("writes only") << "STATUS_LESEN" << header << QStringList{ "0x1", "2E;2F", "R" }
                                 << false << "2E;2F";
    // Entries are compared whole; a substring search would wrongly accept 222.
    QTest::newRow("222 is not 22")
        << "STATUS_LESEN" << header << QStringList{ "0x1", "222", "R" } << false << "222";
    // The header promises a SERVICE cell that the row lacks. It counts as empty, which is not
    // readable, and must not be read past the row's end.
    QTest::newRow("row shorter than header")
        << "STATUS_LESEN" << header << QStringList{ "0x1" } << false << "";
    // A table with no SERVICE column at all gives no reason to refuse, so the row is readable.
    QTest::newRow("no SERVICE column") << "STATUS_LESEN" << QStringList{ "ID", "RESULTNAME" }
                                       << QStringList{ "0x1", "R" } << true << "";
    // The block job ignores the service for its decision but still reports it.
    QTest::newRow("block reads every row")
        << "STATUS_BLOCK_LESEN" << header << QStringList{ "0x1", "2E;2F", "R" } << true << "2E;2F";
}

void TestTableJobHelpers::readsOnlyRowsItsServiceAnswers()
{
    QFETCH(QString, job);
    QFETCH(QStringList, header);
    QFETCH(QStringList, row);
    QFETCH(bool, readable);
    QFETCH(QString, service);
    // Starts with a text no row expects, so a call that forgets to write the service fails even
    // where the expected text is empty.
    QString seen = QStringLiteral("untouched");
    QCOMPARE(TableJobHelpers::isReadableService(job, header, row, &seen), readable);
    QCOMPARE(seen, service);
    QCOMPARE(TableJobHelpers::isReadableService(job, header, row), readable);
}

void TestTableJobHelpers::findsTheFirstOfferedTableJobOnly()
{
    testsupport::TempWorkDir work;
    QVERIFY(work.isValid());
    // The path is relative to the current directory. QVERIFY returns from the function on failure,
    // so nothing is written if the directory can't be made.
    QVERIFY(QDir().mkpath(QStringLiteral("ecu")));
    const QList<QStringList> rows{ { "0x1", "R", "info" } };
    const QStringList header{ "ID", "RESULTNAME", "INFO" };
    // Offers two jobs but only the table of the one added first. STATUS_BLOCK_LESEN needs
    // SG_FUNKTIONEN, which is left out.
    PrgFileWriter blockWithoutTable;
    blockWithoutTable.addJobEntry(QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    blockWithoutTable.addJobEntry(QStringLiteral("STATUS_BLOCK_LESEN"));
    blockWithoutTable.addTable(QStringLiteral("MESSWERTETAB"), header, rows);
    // Both jobs have their table here, so the result depends on the order of preference alone.
    // STATUS_LESEN is added first to show that file order doesn't decide.
    PrgFileWriter messwert;
    messwert.addJobEntry(QStringLiteral("STATUS_LESEN"));
    messwert.addJobEntry(QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    messwert.addTable(QStringLiteral("MESSWERTETAB"), header, rows);
    messwert.addTable(QStringLiteral("SG_FUNKTIONEN"), header, rows);
    QString error;
    QVERIFY2(blockWithoutTable.write(QStringLiteral("ecu/NOTAB.prg"), &error), qPrintable(error));
    QVERIFY2(messwert.write(QStringLiteral("ecu/MESSW.prg"), &error), qPrintable(error));
    // The lookups below get bare names, so they find the new files only if the ECU path resolves
    // to this directory.
    QCOMPARE(PRGUtils::resolveEcuPath(), QDir::current().absoluteFilePath(QStringLiteral("ecu")));

    const TableJobHelpers helpers;
    // Only the first job offered is tried, though the file would serve the second.
    const TableJobHelpers::TableJob none = helpers.findTableJob(QStringLiteral("NOTAB"));
    QVERIFY(none.job.isEmpty() && none.table.isEmpty());
    // The block job comes before STATUS_LESEN, whatever the file's order.
    const TableJobHelpers::TableJob found = helpers.findTableJob(QStringLiteral("MESSW"));
    QCOMPARE(found.job, QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    QCOMPARE(found.table, QStringLiteral("MESSWERTETAB"));
    // A file that doesn't exist gives the same empty result as one without a usable table, so
    // callers can't tell the two apart by it.
    const TableJobHelpers::TableJob absent = helpers.findTableJob(QStringLiteral("NONE"));
    QVERIFY(absent.job.isEmpty() && absent.table.isEmpty());
}

// Starts a QCoreApplication without a GUI, so this test needs no display.
QTEST_GUILESS_MAIN(TestTableJobHelpers)
#include "tst_tablejobhelpers.moc"
