/*
 * Checks how AssignmentTableReader turns tab-separated table text into entries and how it picks a
 * group for an address from them. Data-driven tests feed it hand-written text and entries, and a
 * last test writes a description file, reads its table back and passes the text through both
 * steps. The expected entries list address, SGBD, group, series and control unit in that order.
 */
#include "ediabas/prgtable.h"
#include "ediabas/prgutils.h"
#include "modulescan/assignmenttablereader.h"
#include "prgwriter/prgfilewriter.h"

#include <QTemporaryDir>
#include <QTest>

using Entries = QList<AssignmentEntry>;

// Declaring the element type is enough for Qt to carry a QList of it in a QVariant, which the
// Entries test columns need.
Q_DECLARE_METATYPE(AssignmentEntry)

namespace {

// A table text as the description-file reader gives it: tab-separated, every line ended.
QString table(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Fills in just the address and the group; the order of the list matters, since it decides ties.
Entries withGroups(const char* address, const QStringList& groups)
{
    Entries entries;
    for (const QString& group : groups)
        entries.append({ QLatin1String(address), {}, group, {}, {} });
    return entries;
}

} // namespace

class TestAssignmentTableReader : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void groupForAddress_data();
    void groupForAddress();
    void readsTheTableOfADescriptionFile();
};

void TestAssignmentTableReader::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entries>("expected");

    // Header names match after trimming and in any letter case. Cells are trimmed too, and the
    // group is converted to upper case.
    QTest::newRow("header trimmed, any case")
        << table({ " adr_var_diag \t sgbd \tGruppe\tbaureihe\tSteuergeraet",
                   "12\t MSD80 \t d_motor \t E90 \t DME " })
        << Entries{ { "12", "MSD80", "D_MOTOR", "E90", "DME" } };
    // The address column is chosen by rank, not by position: ADR_VAR_DIAG before ADR_INDEX before
    // ADR.
    QTest::newRow("ADR_INDEX wins over an earlier ADR")
        << table({ "ADR\tADR_INDEX\tGRUPPE", "40\t12\tD_MOTOR" })
        << Entries{ { "12", "", "D_MOTOR", "", "" } };
    QTest::newRow("ADR_VAR_DIAG wins over both")
        << table({ "ADR\tADR_INDEX\tADR_VAR_DIAG", "40\t12\t18" })
        << Entries{ { "18", "", "", "", "" } };
    // ADRESSE is not accepted as an address column, and without one no row yields an entry.
    QTest::newRow("no address column")
        << table({ "SGBD\tGRUPPE\tADRESSE", "MSD80\tD_MOTOR\t12" }) << Entries{};
    // The trimmed cell is cut to two characters and then read as hex: "1203" gives 12 and "5" is
    // padded to 05. "0x12" is cut to "0x", which is no number, so its row is dropped like the
    // empty and the "ZZ" one.
    QTest::newRow("first two characters of the cell")
        << table({ "ADR\tSGBD", " 1203 \tA", "0x12\tB", "5\tC", "\tD", "ZZ\tE" })
        << Entries{ { "12", "A", "", "", "" }, { "05", "C", "", "", "" } };
    // A row too short to reach the address column is dropped, as is an empty line. One that has
    // the address but ends early is kept, with its missing cells empty.
    QTest::newRow("short rows") << table(
        { "SGBD\tADR\tGRUPPE", "ONLY_SGBD", "MSD80\t12", "", "EGS\t18\td_egs" })
                                << Entries{ { "12", "MSD80", "", "", "" },
                                            { "18", "EGS", "D_EGS", "", "" } };
    QTest::newRow("empty cells keep their place") << table({ "ADR\tSGBD\tGRUPPE", "12\t\tD_MOTOR" })
                                                  << Entries{ { "12", "", "D_MOTOR", "", "" } };
    QTest::newRow("header only") << table({ "ADR\tGRUPPE" }) << Entries{};
    QTest::newRow("nothing") << QString() << Entries{};
}

void TestAssignmentTableReader::parse()
{
    QFETCH(QString, text);
    QFETCH(Entries, expected);
    QCOMPARE(AssignmentTableReader::parse(text), expected);
}

void TestAssignmentTableReader::groupForAddress_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("group");

    QTest::newRow("most frequent")
        << withGroups("12", { "D_MOTOR", "D_MOTOR2", "D_MOTOR2" }) << "12"
        << "D_MOTOR2";
    // A later group replaces the current best only with a strictly higher count.
    QTest::newRow("tie keeps the earlier") << withGroups("12", { "D_B", "D_A" }) << "12"
                                           << "D_B";
    // D_A reaches two at the third entry and D_B only at the fourth, so D_A stays although D_B was
    // seen first.
    QTest::newRow("tie keeps the first to reach the count")
        << withGroups("12", { "D_B", "D_A", "D_A", "D_B" }) << "12"
        << "D_A";
    // The address asked for may carry a 0x prefix, unlike a table cell. The two D_OTHER entries
    // belong to address 13 and do not count.
    QTest::newRow("address normalised")
        << withGroups("12", { "D_MOTOR" }) + withGroups("13", { "D_OTHER", "D_OTHER" }) << "0x12"
        << "D_MOTOR";
    QTest::newRow("empty groups never answer") << withGroups("12", { "", "", "" }) << "12"
                                               << "";
    // The two empty groups are skipped, so they cannot outvote D_A before D_B reaches two.
    QTest::newRow("empty groups are not counted")
        << withGroups("12", { "D_A", "", "", "D_B", "D_B" }) << "12"
        << "D_B";
    QTest::newRow("address that does not normalise") << withGroups("12", { "D_MOTOR" }) << "0x"
                                                     << "";
    QTest::newRow("no entry of the address") << withGroups("12", { "D_MOTOR" }) << "40"
                                             << "";
}

void TestAssignmentTableReader::groupForAddress()
{
    QFETCH(Entries, entries);
    QFETCH(QString, address);
    QFETCH(QString, group);
    QCOMPARE(AssignmentTableReader::groupForAddress(entries, address), group);
}

void TestAssignmentTableReader::readsTheTableOfADescriptionFile()
{
    QTemporaryDir dir;
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("assignment tables"));
    writer.addTable(QStringLiteral("T_GRTB_UDS"),
                    { "ADR_VAR_DIAG", "SGBD", "GRUPPE", "BAUREIHE", "STEUERGERAET" },
                    { { "12", "MEVD17", "g_motor", "F10", "DME" },
                      { "12", "MEVD172", "G_MOTOR", "F11", "DME" },
                      { "0x40", "FEM", "G_FEM", "F30", "FEM" },
                      { "60", "PDC", "", "F10", "PDC" } });
    QString error;
    QVERIFY2(writer.write(dir.filePath("T_GRTB.PRG"), &error), qPrintable(error));

    // The file was written in upper case and is asked for in lower case, so the lookup has to
    // ignore case.
    const auto read = PRGUtils::readTable(dir.path(), "t_grtb.prg", "T_GRTB_UDS");
    // A failed QVERIFY returns from the test, so read is not dereferenced when there is no table.
    QVERIFY(read);
    const Entries entries = AssignmentTableReader::parse(read->text);
    // Three of the four rows remain: "0x40" is cut to "0x" and its row dropped.
    QCOMPARE(entries,
             (Entries{ { "12", "MEVD17", "G_MOTOR", "F10", "DME" },
                       { "12", "MEVD172", "G_MOTOR", "F11", "DME" },
                       { "60", "PDC", "", "F10", "PDC" } }));
    QCOMPARE(AssignmentTableReader::groupForAddress(entries, "12"), QStringLiteral("G_MOTOR"));
    QCOMPARE(AssignmentTableReader::groupForAddress(entries, "60"), QString());
}

QTEST_GUILESS_MAIN(TestAssignmentTableReader)
#include "tst_assignmenttablereader.moc"
