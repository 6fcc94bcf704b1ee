/*
 * Pins down the text tables compiled into the program and the loader that turns such text into
 * rows. One group of tests reads the raw text and checks table names, line and cell counts and
 * some telling lines; the other feeds text into an EcuDataTable and looks rows up by telegram. The
 * expected numbers come from _data slots, which Qt Test runs ahead of the slot with the same base
 * name. The registry is shared by the whole process and refills on the next access after being
 * destroyed, so the tests need no particular order.
 */
#include "jobs/builtindatatables.h"
#include "jobs/cjob.h"
#include "jobs/ecudatatable.h"

#include "support/logcollector.h"

#include <QTest>
#include <QtConcurrentRun>

#include <algorithm>

namespace {
// The layout test looks for this start before it looks for the !!! prefix, so a line with the
// column names counts neither as a comment nor as data.
const QString kHeaderStart = QStringLiteral("NAME\tTELEGRAM\t");

QStringList tableLines(const QString& name)
{
    // An unknown name gives a null text, which splits into one empty string, so a search for a
    // real line then fails instead of passing by accident.
    return builtinDataTableText(name).split(u'\n');
}

const ResultInfoRow* findRow(const QList<ResultInfoRow>& rows, const QString& name)
{
    // The first match wins if a name occurs twice. A missing name gives nullptr, which callers use
    // to prove that a row was left out.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&name](const ResultInfoRow& r) { return r.name == name; });
    return it == rows.end() ? nullptr : &*it;
}
} // namespace

class TestEcuDataTables : public QObject
{
    Q_OBJECT
private slots:
    void registryHoldsNineteenTables();
    void tablesHaveTheirLayout_data();
    void tablesHaveTheirLayout();
    void tellingRowsAreExact_data();
    void tellingRowsAreExact();
    void tableLoadsRowsByTelegramInOrder();
    void textRulesForCommentsHeaderAndEnd();
    void shortLineGetsEmptyCells();
    void fileWithoutBuiltinTextGivesEmptyTable();
    void registryRefillsAfterDestroyOnAnyThread();
};

void TestEcuDataTables::registryHoldsNineteenTables()
{
    QStringList names = builtinDataTables().keys();
    // Sorted so that the comparison does not rest on the order in which the registry hands out its
    // keys; the expected list below must stay sorted too.
    names.sort();
    const QStringList expected{ "BMSS501_DATATABLE",  "DM338DS0_DATATABLE", "DM338DS1_DATATABLE",
                                "DM5212L5_DATATABLE", "DM5212R5_DATATABLE", "DM524DS0_DATATABLE",
                                "DM528DS0_DATATABLE", "DM528DS3_DATATABLE", "M60_338D_DATATABLE",
                                "ME72KWP1_DATATABLE", "ME9K_NG4_DATATABLE", "MS410DS1_DATATABLE",
                                "MS410DS3_DATATABLE", "MS411DS1_DATATABLE", "MS420DS0_DATATABLE",
                                "MS430DS0_DATATABLE", "MSS52DS0_DATATABLE", "MSS52DS1_DATATABLE",
                                "MSS54DS0_DATATABLE" };
    QCOMPARE(names, expected);
    QVERIFY(hasBuiltinDataTable("MS430DS0_DATATABLE"));
    // The key includes the _DATATABLE suffix, so the bare table name must not match.
    QVERIFY(!hasBuiltinDataTable("MS430DS0"));
    // Null, not merely empty: this is how a caller tells an unknown table from one without text.
    QVERIFY(builtinDataTableText("NOPE_DATATABLE").isNull());
}

void TestEcuDataTables::tablesHaveTheirLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("headers");
    QTest::addColumn<int>("comments");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("telegrams");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("types");
    // Takes the values in column order and adds the suffix, so the rows below can use the short
    // table name.
    const auto add
        = [](const char* n, int l, int h, int c, int r, int t, const char* req, const char* types) {
              QTest::newRow(n) << QString::fromLatin1(n) + "_DATATABLE" << l << h << c << r << t
                               << QString::fromLatin1(req) << QString::fromLatin1(types);
          };
    // The line count is the sum of headers, comments and rows, here 1 + 0 + 144 = 145. Telegrams
    // are the distinct values of the second cell, and request is the prefix that the non-empty
    // ones share.
    add("ME72KWP1", 145, 1, 0, 144, 19, "B812F1", "1 2 3 4 5 6 7");
    add("DM338DS0", 56, 0, 6, 50, 25, "12", "2 5");
    add("DM338DS1", 56, 0, 6, 50, 25, "12", "2 5");
    add("MS410DS1", 31, 0, 0, 31, 9, "12", "2 4 5 7");
    add("MS410DS3", 31, 0, 0, 31, 9, "12", "2 4 5 7");
    add("MS420DS0", 49, 0, 1, 48, 7, "12", "2 3 5 7");
    add("MS430DS0", 175, 0, 0, 175, 43, "12", "0 2 3 5 7");
    add("DM528DS3", 165, 0, 24, 141, 16, "12", "1 2 4 5");
    add("DM528DS0", 165, 0, 12, 153, 16, "12", "1 2 4 5");
    add("DM524DS0", 30, 0, 0, 30, 9, "12", "2 4 5 7");
    add("BMSS501", 48, 0, 0, 48, 3, "12", "2 3 5 7");
    add("M60_338D", 56, 0, 6, 50, 25, "12", "2 5");
    add("MSS54DS0", 106, 0, 0, 106, 6, "12", "2 5 7");
    add("MSS52DS0", 77, 0, 0, 77, 6, "12", "2 5 7");
    add("MSS52DS1", 79, 0, 0, 79, 6, "12", "2 5 7");
    add("DM5212R5", 61, 0, 4, 57, 11, "12", "2 3 4 5 7");
    // Same layout as DM5212R5 above, but its telegrams start with 13 instead of 12.
    add("DM5212L5", 61, 0, 4, 57, 11, "13", "2 3 4 5 7");
    add("MS411DS1", 33, 0, 0, 33, 11, "12", "2 3 4 5");
    add("ME9K_NG4", 207, 1, 0, 206, 40, "B812F1", "1 2 3 5 7");
}

void TestEcuDataTables::tablesHaveTheirLayout()
{
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(int, headers);
    QFETCH(int, comments);
    QFETCH(int, rows);
    QFETCH(int, telegrams);
    QFETCH(QString, request);
    QFETCH(QString, types);

    const QString text = builtinDataTableText(name);
    // A final line break would make split() return one more, empty, entry and push the line count
    // up by one.
    QVERIFY(!text.endsWith(u'\n'));
    const QStringList all = text.split(u'\n');
    QCOMPARE(all.size(), lines);
    int headerCount = 0, commentCount = 0;
    QList<QStringList> data;
    for (const QString& line : all) {
        QVERIFY2(!line.isEmpty(), "an empty line would end the table early");
        // split() keeps empty parts by default, so two tabs in a row still count as a cell and a
        // sparse line reaches 17 as well.
        const QStringList fields = line.split(u'\t');
        QVERIFY2(fields.size() == 17, qPrintable(line));
        if (line.startsWith(kHeaderStart))
            ++headerCount;
        else if (line.startsWith("!!!"))
            ++commentCount;
        else
            data << fields;
    }
    QCOMPARE(headerCount, headers);
    QCOMPARE(commentCount, comments);
    QCOMPARE(data.size(), rows);

    QSet<QString> telegramSet, typeSet;
    for (const QStringList& f : data) {
        // An empty telegram goes into the set too and counts as one. The ENDE rows have one, so
        // the prefix check below has to skip it.
        telegramSet.insert(f.at(1));
        if (!f.at(1).isEmpty())
            QVERIFY2(f.at(1).startsWith(request), qPrintable(f.join(u'|')));
        // Rows such as ENDE carry no type; an empty entry would put a stray space into the joined
        // list.
        if (!f.at(6).isEmpty())
            typeSet.insert(f.at(6));
    }
    QCOMPARE(telegramSet.size(), telegrams);
    // A QSet has no fixed order. Sorting as text is enough here because the expected types are
    // single digits.
    QStringList sortedTypes = typeSet.values();
    sortedTypes.sort();
    QCOMPARE(sortedTypes.join(u' '), types);

    // Cuts off the ten characters of _DATATABLE, which leaves the bare table name for the
    // constructor.
    EcuDataTable table(name.chopped(10));
    table.loadText(text);
    // The loader does not treat the header specially: it is stored under the telegram TELEGRAM and
    // adds one key. ME72KWP1 thus has 19 + 1 = 20, while comment lines add none.
    QCOMPARE(table.telegramCount(), telegrams + headers);
}

void TestEcuDataTables::tellingRowsAreExact_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("line");
    const auto add = [](const char* tag, const char* table, const char* line) {
        QTest::newRow(tag) << QString::fromLatin1(table) + "_DATATABLE" << QString::fromUtf8(line);
    };
    // The blanks after the 0 and after RPM belong to the cells. They guard against an editor or a
    // conversion that trims the text.
    add("NMOT_W", "ME72KWP1",
        "NMOT_W\tB812F103224000\t0 \t0\t0 \t14\t5\t--\t0.25\t0\t0\t0\t5.1\t1/min\t \t"
        "MOTORDREHZAHL\tCurrent RPM   ");
    // This table writes its factors with a decimal comma, where ME72KWP1 above uses a point; the
    // text has to keep whichever it has.
    add("TIA", "MS430DS0",
        "TIA\t12050B03\t0\t0\t0\t12\t2\t--\t0,75\t-48\t0\t0\t3.1\tGradC\t \t"
        "STATUS_AN_LUFTTEMPERATUR_MWB\tIntake temp.");
    add("IGA_1", "MS430DS0",
        "IGA_1\t12050B03\t0\t0\t0\t16\t2\t--\t-0,375\t72\t0\t0\t3.1\tGradKW\t \t"
        "STATUS_ZUENDWINKEL\tIgnition advance");
    add("ISAPWM_IS", "MS430DS0",
        "ISAPWM_IS\t12050B03\t0\t0\t0\t19\t7\t--\t0,0015\t0\t0\t0\t3.2\t%\t \t"
        "STATUS_LL_INTEGRATOR\tIdle valve integrator");
    add("ML", "DM524DS0",
        "ML\t12050B03\t0\t0\t0\t3\t4\t--\t0.25\t0\t0\t0\t6.2\tkg/h\t \tSTATUS_LMM\tAir mass");
    add("ADD1", "MS411DS1",
        "ADD1\t12050B91\t0\t0\t0\t4\t3\t--\t1\t0\t0\t0\t3.0\t1\t \tSTATUS_ADD_1\t"
        "Additive adaptation 1");
    add("INT1", "DM338DS0",
        "INT1\t12050B03\t0\t0\t0\t9\t5\t--\t3,05174628e-5\t0\t0\t0\t6.2\t1\t \tINT1\t"
        "Lambdaintegrator1");
    // Here the address cells are empty rather than 0, and the masks are written in hex.
    add("S_ESTART", "DM528DS0",
        "S_ESTART\t12050B04\t\t\t\t3\t1\t--\t1\t0\t0x10\t0x10\t1.0\t\t\tS_ESTART\tEingang Start");
    // The raw text still holds the line that is commented out; dropping it is the loader's work.
    add("UNK52", "DM338DS0",
        "!!!UNK52\t12050B03\t0\t0\t0\t5\t5\t--\t1\t0\t0\t0\t6.2\t1\t \tSTATUS_UNK52\t"
        "unknown5,2 (load ?)");
    // ENDE is followed by sixteen empty cells. The table name goes into the tag so that the three
    // rows can be told apart in the test output.
    for (const char* t : { "DM528DS0", "DM528DS3", "ME9K_NG4" })
        add(qPrintable(QStringLiteral("ENDE %1").arg(t)), t,
            "ENDE\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t");
}

void TestEcuDataTables::tellingRowsAreExact()
{
    QFETCH(QString, table);
    QFETCH(QString, line);
    // contains() compares whole lines, so one changed blank or tab makes the row fail.
    QVERIFY2(tableLines(table).contains(line), qPrintable(line));
}

void TestEcuDataTables::tableLoadsRowsByTelegramInOrder()
{
    EcuDataTable table("MS430DS0");
    table.loadText(builtinDataTableText("MS430DS0_DATATABLE"));
    const QList<ResultInfoRow> rows = table.rowsOf("12050B03");
    QStringList names;
    for (const ResultInfoRow& r : rows)
        names << r.name;
    const auto tia = names.indexOf("TIA"), iga = names.indexOf("IGA_1"),
               isa = names.indexOf("ISAPWM_IS");
    // indexOf() gives -1 for a missing name. With the first index at least 0 and the others rising
    // from it, the chain proves both presence and file order.
    QVERIFY(tia >= 0 && tia < iga && iga < isa);
    // Cells are kept as text and not converted: the comma in 0,75 and the single blank in the
    // range cell must come through unchanged.
    const ResultInfoRow& row = rows.at(tia);
    QCOMPARE(row.jobName, QStringLiteral("STATUS_AN_LUFTTEMPERATUR_MWB"));
    QCOMPARE(row.longName, QStringLiteral("Intake temp."));
    QCOMPARE(row.byteIndex, QStringLiteral("12"));
    QCOMPARE(row.dataType, QStringLiteral("2"));
    QCOMPARE(row.factorA, QStringLiteral("0,75"));
    QCOMPARE(row.factorB, QStringLiteral("-48"));
    QCOMPARE(row.displayFormat, QStringLiteral("3.1"));
    QCOMPARE(row.unit, QStringLiteral("GradC"));
    QCOMPARE(row.range, QStringLiteral(" "));

    CJob job("MS430DS0_SERIAL", "STATUS_MESSWERTE");
    job.telegram = "12050B03";
    // Starts with one blank row to show that the lookup appends to the caller's list instead of
    // replacing it, hence the + 1 below.
    QList<ResultInfoRow> selected{ ResultInfoRow() };
    QVERIFY(table.getResultsByTelegram(job, selected));
    QCOMPARE(selected.size(), rows.size() + 1);

    testsupport::LogCollector log("datatable");
    // Telegrams are matched with regard to case, so a lower-case b finds nothing, returns false
    // and leaves a warning.
    job.telegram = "12050b03";
    QVERIFY(!table.getResultsByTelegram(job, selected));
    QVERIFY(log.contains("job telegram:12050b03 NOT FOUND from table", log4cplus::WARN_LOG_LEVEL));
}

void TestEcuDataTables::textRulesForCommentsHeaderAndEnd()
{
    EcuDataTable dm338("DM338DS0");
    dm338.loadText(builtinDataTableText("DM338DS0_DATATABLE"));
    const QList<ResultInfoRow> rows = dm338.rowsOf("12050B03");
    QVERIFY(findRow(rows, "INT1"));
    // The line stands in the text under this same telegram, so its absence shows that the !!!
    // prefix made the loader skip it.
    QVERIFY(!findRow(rows, "!!!UNK52"));
    QCOMPARE(findRow(rows, "INT1")->factorA, QStringLiteral("3,05174628e-5"));

    EcuDataTable me72("ME72KWP1");
    me72.loadText(builtinDataTableText("ME72KWP1_DATATABLE"));
    // The header ends up as an ordinary row under its own column title.
    QCOMPARE(me72.rowsOf("TELEGRAM").size(), 1);
    const ResultInfoRow* rpm = findRow(me72.rowsOf("B812F103224000"), "NMOT_W");
    QVERIFY(rpm);
    // Trailing blanks survive loading, here in the long name and below in the address position.
    QCOMPARE(rpm->longName, QStringLiteral("Current RPM   "));
    QCOMPARE(rpm->addressPosition, QStringLiteral("0 "));

    EcuDataTable cut("CUT");
    const QString a = "A\t01\t0\t0\t0\t3\t2\t--\t1\t0\t0\t0\t3.0\t1\t \tRES_A\tfirst";
    const QString b = "B\t01\t0\t0\t0\t4\t2\t--\t1\t0\t0\t0\t3.0\t1\t \tRES_B\tsecond";
    // Lines in order: A ended by CR LF, A commented out, B, an empty line, A again. The CR must
    // not stick to the long name, and the empty line ends the table, so two rows remain.
    cut.loadText(a + "\r\n!!!" + a + "\n" + b + "\n\n" + a);
    QCOMPARE(cut.rowsOf("01").size(), 2);
    QCOMPARE(cut.rowsOf("01").at(0).longName, QStringLiteral("first"));
    QCOMPARE(cut.rowsOf("01").at(1).name, QStringLiteral("B"));
}

// A line with fewer than 17 cells was indexed past its end.
void TestEcuDataTables::shortLineGetsEmptyCells()
{
    testsupport::LogCollector log("datatable");
    EcuDataTable table("SHORT");
    // X has 6 cells and Y has 18. Both are reported, and both are still loaded.
    table.loadText("X\t12050B03\t0\t0\t0\t7\n"
                   "Y\t12050B03\t0\t0\t0\t8\t2\t--\t1\t0\t0\t0\t3.0\t1\t \tRES_Y\tlong\textra");
    QVERIFY(log.contains("resultrow columns count NOT 17 !!!!!!!!!!: size 6,X",
                         log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains("resultrow columns count NOT 17 !!!!!!!!!!: size 18,Y",
                         log4cplus::WARN_LOG_LEVEL));
    const QList<ResultInfoRow> rows = table.rowsOf("12050B03");
    QCOMPARE(rows.size(), 2);
    // Cells that are present keep their place; the missing ones from the seventh on read as empty.
    QCOMPARE(rows.at(0).byteIndex, QStringLiteral("7"));
    QVERIFY(rows.at(0).dataType.isEmpty());
    QVERIFY(rows.at(0).jobName.isEmpty());
    QVERIFY(rows.at(0).longName.isEmpty());
    // The eighteenth cell is dropped and does not run into the long name.
    QCOMPARE(rows.at(1).longName, QStringLiteral("long"));
}

void TestEcuDataTables::fileWithoutBuiltinTextGivesEmptyTable()
{
    testsupport::LogCollector log("datatable");
    EcuDataTable table("FOO");
    // Loading succeeds even without a text for that name; the empty table and the warning are the
    // signs that nothing was found.
    QVERIFY(table.loadTable("/nowhere/ecudata/FOO_DATATABLE"));
    QCOMPARE(table.telegramCount(), 0);
    QVERIFY(log.contains("table not found: FOO_DATATABLE", log4cplus::WARN_LOG_LEVEL));

    EcuDataTable known("MSS54DS0");
    // The folder does not exist, so the rows must come from the built-in text chosen by the file
    // name. Six matches the telegram count in the layout test.
    QVERIFY(known.loadTable("/nowhere/ecudata/MSS54DS0_DATATABLE"));
    QCOMPARE(known.telegramCount(), 6);
}

void TestEcuDataTables::registryRefillsAfterDestroyOnAnyThread()
{
    // Empties the registry first, so that the eight calls below may race to fill it; whichever
    // thread comes first, each must see the full 19 tables.
    destroyBuiltinDataTables();
    QList<QFuture<int>> counts;
    for (int i = 0; i < 8; ++i)
        counts << QtConcurrent::run([] { return int(builtinDataTables().size()); });
    for (QFuture<int>& f : counts)
        QCOMPARE(f.result(), 19);
    // Checks the refill a second time, now through hasBuiltinDataTable() instead of
    // builtinDataTables().
    destroyBuiltinDataTables();
    QVERIFY(hasBuiltinDataTable("BMSS501_DATATABLE"));
}

QTEST_GUILESS_MAIN(TestEcuDataTables)
#include "tst_ecudatatables.moc"
