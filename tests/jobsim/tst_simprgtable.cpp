/*
 * Checks how the text form of a .prg table becomes a SimPrgTable and how its cells are read back.
 * Lines are split at tabs; the first line gives the columns and the others the rows. Lookups by
 * row and by column number or name answer with an empty string instead of failing when nothing is
 * there.
 */
#include "jobsim/simprgtable.h"

#include <QTest>

class TestSimPrgTable : public QObject
{
    Q_OBJECT
private slots:
    void splitsLinesAtEveryTab_data();
    void splitsLinesAtEveryTab();
    void fromPrgText_data();
    void fromPrgText();
    void cellsOutsideTheTableAreEmpty();
    void columnsMatchIgnoringCaseFirstWins();
};

// Tabs split first, then one trailing CR is taken from each cell, so a second CR in a row stays.
// Blanks are kept, a tab at the end opens another empty cell, and an empty line still makes one
// empty cell, not none.
void TestSimPrgTable::splitsLinesAtEveryTab_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("empty middle, CR at end") << "a\t\tb\r" << QStringList{ "a", "", "b" };
    QTest::newRow("CR in every cell") << "a\r\tb\r" << QStringList{ "a", "b" };
    QTest::newRow("only one CR removed") << "a\r\r" << QStringList{ "a\r" };
    QTest::newRow("blanks kept") << " a \t b " << QStringList{ " a ", " b " };
    QTest::newRow("trailing tab") << "a\t" << QStringList{ "a", "" };
    QTest::newRow("empty line") << "" << QStringList{ "" };
}

void TestSimPrgTable::splitsLinesAtEveryTab()
{
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(splitTableLine(line), cells);
}

// Blank lines are dropped at the end only. One in the middle becomes a row with a single empty
// cell, so the numbers of later rows do not shift. Rows are neither padded nor cut to the width of
// the header.
void TestSimPrgTable::fromPrgText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QList<QStringList>>("rows");

    QTest::newRow("header and a row")
        << "A\tB\nx\ty\n\n"
        << "TAB" << QStringList{ "A", "B" } << QList<QStringList>{ { "x", "y" } };
    QTest::newRow("header only") << "A\tB\n"
                                 << "TAB" << QStringList{ "A", "B" } << QList<QStringList>{};
    QTest::newRow("blank middle line is a row")
        << "A\n1\n\n2\n"
        << "TAB" << QStringList{ "A" } << QList<QStringList>{ { "1" }, { "" }, { "2" } };
    QTest::newRow("uneven rows stay uneven")
        << "A\tB\nx\nx\ty\tz\n"
        << "TAB" << QStringList{ "A", "B" } << QList<QStringList>{ { "x" }, { "x", "y", "z" } };
    // The last line holds a blank and a CR; it counts as blank and makes no row.
    QTest::newRow("CR LF lines") << "A\tB\r\nx\ty\r\n \r\n"
                                 << "TAB" << QStringList{ "A", "B" }
                                 << QList<QStringList>{ { "x", "y" } };
    // Without a header line the table stays unnamed, although the test passes TAB as the name.
    QTest::newRow("empty text") << ""
                                << "" << QStringList{} << QList<QStringList>{};
    QTest::newRow("blank lines only") << "\n  \n\t\n"
                                      << "" << QStringList{} << QList<QStringList>{};
}

void TestSimPrgTable::fromPrgText()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QStringList, columns);
    QFETCH(QList<QStringList>, rows);

    const SimPrgTable table = SimPrgTable::fromPrgText(QStringLiteral("TAB"), text);
    QCOMPARE(table.name, name);
    QCOMPARE(table.columns, columns);
    QCOMPARE(table.rows, rows);
}

void TestSimPrgTable::cellsOutsideTheTableAreEmpty()
{
    const SimPrgTable table
        = SimPrgTable::fromPrgText(QStringLiteral("T"), QStringLiteral("A\tB\nx\ty\nshort\n"));
    QCOMPARE(table.cell(0, 1), QStringLiteral("y"));
    QCOMPARE(table.cell(0, QStringLiteral("b")), QStringLiteral("y"));
    QCOMPARE(table.cell(1, 0), QStringLiteral("short"));
    // The header has a column 1, but this row ends after its first cell.
    QCOMPARE(table.cell(1, 1), QString());
    QCOMPARE(table.cell(1, QStringLiteral("B")), QString());
    QCOMPARE(table.cell(-1, 0), QString());
    // Rows and columns count from 0, so row 2 and column 2 are the first ones past the end.
    QCOMPARE(table.cell(2, 0), QString());
    QCOMPARE(table.cell(0, -1), QString());
    QCOMPARE(table.cell(0, 2), QString());
    QCOMPARE(table.cell(0, QStringLiteral("C")), QString());
    QCOMPARE(SimPrgTable().cell(0, 0), QString());
}

// Of B and b the left one wins for either spelling, so the second column can be reached by number
// only.
void TestSimPrgTable::columnsMatchIgnoringCaseFirstWins()
{
    const SimPrgTable table = SimPrgTable::fromPrgText(
        QStringLiteral("T"), QStringLiteral("B\tb\t\u00c4NDERUNG\nfirst\tsecond\tthird\n"));
    QCOMPARE(table.columnIndex(QStringLiteral("b")), 0);
    QCOMPARE(table.columnIndex(QStringLiteral("B")), 0);
    // Unicode case folding, not only ASCII.
    QCOMPARE(table.columnIndex(QStringLiteral("\u00e4nderung")), 2);
    QCOMPARE(table.columnIndex(QStringLiteral("C")), -1);
    QCOMPARE(table.columnIndex(QString()), -1);
    QCOMPARE(table.cell(0, QStringLiteral("b")), QStringLiteral("first"));
}

QTEST_GUILESS_MAIN(TestSimPrgTable)
#include "tst_simprgtable.moc"
