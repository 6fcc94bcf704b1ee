/*
 * Checks how EcuDataSolver turns the bytes of a DS2 reply into job results. loadTables takes the
 * file names in ecudata as the list of tables to enable, while the rows come from text built into
 * the program. fillJobResults then picks the table by ECU name and the rows by exact telegram
 * text, and adds a result for each row that fits the reply. Tests that need tables must create
 * those files in a temporary work directory before calling loadTables; the lower-level ones pass
 * hand-made rows to the solver and need no files.
 */
#include "jobs/builtindatatables.h"
#include "jobs/cjob.h"
#include "jobs/ecudataresponse.h"
#include "jobs/ecudatasolver.h"
#include "jobs/ecudatatable.h"
#include "jobs/ecumsg.h"

#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QTest>

namespace {
// DS2 reply of the given length: address 12, length byte, data bytes set by the caller, checksum.
QByteArray ds2Reply(int length, const QList<QPair<int, int>>& bytes)
{
    // The caller's bytes go in before the checksum, which covers everything but the last byte. A
    // value given for offset length - 1 would therefore be overwritten.
    QByteArray reply(length, '\0');
    reply[0] = '\x12';
    reply[1] = static_cast<char>(length);
    for (const auto& [at, value] : bytes)
        reply[at] = static_cast<char>(value);
    reply[length - 1] = static_cast<char>(EcuMsg::calcCheckSum(reply.left(length - 1)));
    return reply;
}

CJob serialJob(const std::string& ecu, const std::string& name, const std::string& telegram)
{
    CJob job(ecu, name);
    job.telegram = telegram;
    return job;
}

// Returns a pointer into job.results, or null if no result has that name. Don't keep it across a
// call that adds results.
const CJobResult* findResult(const CJob& job, const char* name)
{
    for (const CJobResult& r : job.results)
        if (r.name == name)
            return &r;
    return nullptr;
}

// A result is raw * factorA + factorB, so the default factors 1 and 0 leave the raw value as it
// is. Index, type and factors are texts, which lets tests pass malformed ones. The result takes
// its name from jobName, not from name.
ResultInfoRow makeRow(const QString& byteIndex, const QString& type, const QString& factorA = "1",
                      const QString& factorB = "0")
{
    ResultInfoRow row;
    row.name = "ROW";
    row.jobName = "STATUS_ROW";
    row.byteIndex = byteIndex;
    row.dataType = type;
    row.factorA = factorA;
    row.factorB = factorB;
    return row;
}

// Splits the built-in text without using EcuDataTable, so the solver is compared with a separate
// reading of the same data. Column 1 is the telegram and column 15 the result name. Lines starting
// with !!! are skipped, and value() gives an empty string where a line is too short.
QStringList jobNamesOf(const QString& table, const QString& telegram)
{
    QStringList names;
    for (const QString& line : builtinDataTableText(table).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (!line.startsWith("!!!") && f.value(1) == telegram)
            names << f.value(15);
    }
    return names;
}

// A from above 0 leaves out leading results, such as the six ignition flags that come before the
// table rows.
QStringList resultNames(const CJob& job, int from = 0)
{
    QStringList names;
    for (int i = from; i < job.resultCount(); ++i)
        names << QString::fromStdString(job.results[size_t(i)].name);
    return names;
}
} // namespace

class TestEcuDataSolver : public QObject
{
    Q_OBJECT
private slots:
    void decodesMeasuredValuesOfMs430();
    void onlyExactTableFileNamesCount();
    void missingTableOrTelegramAddsNothing();
    void rowBeyondReplyIsSkipped();
    void rowFitsReply_data();
    void rowFitsReply();
    void decodesRawTypes_data();
    void decodesRawTypes();
    void parsesFactors_data();
    void parsesFactors();
    void resultCarriesRowTexts();
    void ignitionBitsOfBodyModule_data();
    void ignitionBitsOfBodyModule();
};

void TestEcuDataSolver::decodesMeasuredValuesOfMs430()
{
    testsupport::TempWorkDir work;
    // The file can be empty because its name alone enables the built-in table.
    work.writeFile("ecudata/MS430DS0_DATATABLE", QByteArray());
    EcuDataSolver solver;
    QVERIFY(solver.loadTables());
    QCOMPARE(solver.tableKeys(), QStringList{ "MS430DS0" });

    CJob job = serialJob("MS430DS0_SERIAL", "STATUS_MESSWERTE", "12050B03");
    EcuDataResponse response;
    // 0x64 = 100, 0x40 = 64, 0xFC18 = -1000 signed
    response.setData(ds2Reply(0x1c, { { 12, 0x64 }, { 16, 0x40 }, { 19, 0xfc }, { 20, 0x18 } }));
    QVERIFY(solver.fillJobResults(job, response));

    // Compares names and order, so a dropped, added or moved row shows up here.
    QCOMPARE(resultNames(job), jobNamesOf("MS430DS0_DATATABLE", "12050B03"));
    for (const CJobResult& r : job.results) {
        QCOMPARE(r.formatName, std::string("real"));
        QCOMPARE(r.format, int(CJobResult::FormatReal));
    }
    const CJobResult* tia = findResult(job, "STATUS_AN_LUFTTEMPERATUR_MWB");
    QVERIFY(tia);
    // 100 * 0.75 - 48 = 27, which the text field carries in exponent form.
    QCOMPARE(tia->realValue, 100 * 0.75 - 48);
    QCOMPARE(tia->text, QStringLiteral("2.700000E+01"));
    QCOMPARE(tia->unit, std::string("GradC"));
    QCOMPARE(tia->numberFormat, std::string("3.1"));
    QCOMPARE(tia->displayName, std::string("Intake temp."));
    QCOMPARE(tia->comment, std::string("Intake temp."));
    const CJobResult* iga = findResult(job, "STATUS_ZUENDWINKEL");
    QVERIFY(iga);
    // 64 * -0.375 + 72 = 48; the negative factor makes a larger raw byte give a smaller angle.
    QCOMPARE(iga->realValue, 64 * -0.375 + 72);
    QCOMPARE(iga->unit, std::string("GradKW"));
    const CJobResult* isa = findResult(job, "STATUS_LL_INTEGRATOR");
    QVERIFY(isa);
    // Bytes 19 and 20 are read high byte first: 0xFC18 is 64536, and as a signed word 64536 -
    // 65536 = -1000, giving -1.5. Read as unsigned it would come out as 96.804.
    QCOMPARE(isa->realValue, -1000 * 0.0015);
    QCOMPARE(isa->numberFormat, std::string("3.2"));
}

void TestEcuDataSolver::onlyExactTableFileNamesCount()
{
    testsupport::TempWorkDir work;
    // This name and the next two must not count: one has text after the suffix, one has nothing
    // before it, and one has no suffix at all.
    work.writeFile("ecudata/ME72KWP1_DATATABLE.txt", QByteArray());
    work.writeFile("ecudata/_DATATABLE", QByteArray());
    work.writeFile("ecudata/notes", QByteArray());
    work.writeFile("ecudata/MSS54DS0_DATATABLE", QByteArray("content is never read"));
    // The name is well formed, so its key is kept although no built-in table belongs to it. That
    // costs a warning, and loadTables still returns true.
    work.writeFile("ecudata/UNKNOWN9_DATATABLE", QByteArray());
    testsupport::LogCollector log("datatable");
    EcuDataSolver solver;
    QVERIFY(solver.loadTables());
    QStringList keys = solver.tableKeys();
    // Sorted so that the comparison does not depend on the order in which the files were found.
    keys.sort();
    QCOMPARE(keys, (QStringList{ "MSS54DS0", "UNKNOWN9" }));
    QVERIFY(log.contains("table not found: UNKNOWN9_DATATABLE", log4cplus::WARN_LOG_LEVEL));

    CJob kwp = serialJob("ME72KWP1_SERIAL", "STATUS", "B812F103224000");
    // The key is the ECU name without _SERIAL. The .txt file enabled nothing, so the lookup gives
    // null and logs an error.
    QVERIFY(!solver.getEcuDataTable(kwp));
    QVERIFY(log.contains("no EcuDataTable found for key: ME72KWP1", log4cplus::ERROR_LOG_LEVEL));
    CJob mss = serialJob("MSS54DS0_SERIAL", "STATUS", "12050B03");
    QVERIFY(solver.getEcuDataTable(mss));
    QCOMPARE(solver.getEcuDataTable(mss)->name(), QStringLiteral("MSS54DS0"));
}

void TestEcuDataSolver::missingTableOrTelegramAddsNothing()
{
    testsupport::TempWorkDir work;
    work.writeFile("ecudata/UNKNOWN9_DATATABLE", QByteArray());
    work.writeFile("ecudata/MS430DS0_DATATABLE", QByteArray());
    testsupport::LogCollector log("datatable");
    EcuDataSolver solver;
    solver.loadTables();
    EcuDataResponse response;
    response.setData(ds2Reply(0x1c, {}));

    // No table is enabled for this ECU, so the call returns false and leaves the job without
    // results.
    CJob noTable = serialJob("DM338DS0_SERIAL", "STATUS", "12050B03");
    QVERIFY(!solver.fillJobResults(noTable, response));
    QCOMPARE(noTable.resultCount(), 0);

    // Here the table is enabled but holds no rows, so the telegram cannot be found in it.
    CJob emptyTable = serialJob("UNKNOWN9_SERIAL", "STATUS", "12050B03");
    QVERIFY(!solver.fillJobResults(emptyTable, response));
    QCOMPARE(emptyTable.resultCount(), 0);
    QVERIFY(log.contains("job telegram:12050B03 NOT FOUND from table", log4cplus::WARN_LOG_LEVEL));

    // The lookup compares text, not bytes: the same request written with blanks does not match the
    // table's 12050B03.
    CJob otherTelegram = serialJob("MS430DS0_SERIAL", "STATUS", "12 05 0B 03");
    QVERIFY(!solver.fillJobResults(otherTelegram, response));
    QCOMPARE(otherTelegram.resultCount(), 0);

    // Without the serial suffix the ECU name is the key as it stands.
    CJob plain = serialJob("MS430DS0", "STATUS", "12050B03");
    QVERIFY(solver.fillJobResults(plain, response));
    QVERIFY(plain.resultCount() > 0);
}

void TestEcuDataSolver::rowBeyondReplyIsSkipped()
{
    testsupport::TempWorkDir work;
    work.writeFile("ecudata/MS430DS0_DATATABLE", QByteArray());
    testsupport::LogCollector log("datatable");
    EcuDataSolver solver;
    solver.loadTables();
    CJob job = serialJob("MS430DS0_SERIAL", "STATUS", "12050B03");
    EcuDataResponse response;
    // A type 7 value at byte 19 needs bytes 19 and 20, but a reply of 20 bytes ends at 19. That
    // row is dropped and logged, while the rows that fit are still decoded and the call returns
    // true.
    response.setData(ds2Reply(20, { { 16, 0x40 } }));
    QVERIFY(solver.fillJobResults(job, response));

    QVERIFY(!findResult(job, "STATUS_LL_INTEGRATOR"));
    QVERIFY(log.contains("fillJobResults: row byte [19] type [7] does not fit dataLen [20]",
                         log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(findResult(job, "STATUS_ZUENDWINKEL"));
    QCOMPARE(findResult(job, "STATUS_ZUENDWINKEL")->realValue, 48.0);
}

// A row fits if index + width does not exceed the length, with a width of 2 for types 4, 5 and 7.
// For 20 bytes, a word at 18 ends exactly at 20 and fits; one at 19 would end at 21.
void TestEcuDataSolver::rowFitsReply_data()
{
    QTest::addColumn<QString>("byteIndex");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    QTest::newRow("word on last byte") << "19"
                                       << "5" << 20 << false;
    QTest::newRow("byte on last byte") << "19"
                                       << "2" << 20 << true;
    QTest::newRow("word before last byte") << "18"
                                           << "7" << 20 << true;
    QTest::newRow("little-endian word") << "19"
                                        << "4" << 20 << false;
    QTest::newRow("unknown type is one byte") << "19"
                                              << "1" << 20 << true;
    QTest::newRow("past the end") << "20"
                                  << "2" << 20 << false;
    QTest::newRow("negative") << "-1"
                              << "2" << 20 << false;
    // An index that is not a number must refuse the row; read as 0 it would decode the address
    // byte.
    QTest::newRow("not a number") << "abc"
                                  << "2" << 20 << false;
    QTest::newRow("empty") << ""
                           << "2" << 20 << false;
    // This is the largest 32-bit int, so adding a width of 2 to it would overflow. The row must be
    // refused, not slip through as a negative sum.
    QTest::newRow("huge index") << "2147483647"
                                << "5" << 20 << false;
}

void TestEcuDataSolver::rowFitsReply()
{
    QFETCH(QString, byteIndex);
    QFETCH(QString, type);
    QFETCH(int, length);
    QFETCH(bool, fits);
    QCOMPARE(makeRow(byteIndex, type).fitsDataLength(length), fits);
}

void TestEcuDataSolver::decodesRawTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<double>("value");
    // Low byte first: 0x34 and 0x12 make 0x1234 = 4660. In the next row 0x00 and 0x80 make 0x8000,
    // which is -32768 because type 4 is signed.
    QTest::newRow("4 little-endian") << "4" << 0x34 << 0x12 << 4660.0;
    QTest::newRow("4 negative") << "4" << 0x00 << 0x80 << -32768.0;
    // The same bytes FF FE give -2 as type 7 and 65534 as type 5, so these two rows tell signed
    // from unsigned.
    QTest::newRow("7 signed big-endian") << "7" << 0xff << 0xfe << -2.0;
    QTest::newRow("5 unsigned big-endian") << "5" << 0xff << 0xfe << 65534.0;
    QTest::newRow("2 unsigned byte") << "2" << 0xff << 0x00 << 255.0;
    QTest::newRow("3 signed byte") << "3" << 0xff << 0x00 << -1.0;
    QTest::newRow("1 unknown") << "1" << 0xff << 0xff << 0.0;
    QTest::newRow("0 unknown") << "0" << 0x10 << 0x10 << 0.0;
}

void TestEcuDataSolver::decodesRawTypes()
{
    QFETCH(QString, type);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(double, value);
    testsupport::LogCollector log("datatable");
    EcuDataSolver solver;
    EcuDataResponse response;
    // Five bytes in all: address, length, the two bytes under test at 2 and 3, and the checksum.
    response.setData(ds2Reply(5, { { 2, first }, { 3, second } }));
    ResultInfoRow row = makeRow("2", type, "1", "0");
    QCOMPARE(solver.getSingleResult(row, response), value);
    const bool known = QStringList{ "2", "3", "4", "5", "7" }.contains(type);
    // Checked both ways: an unknown type must warn and a known one must not.
    QCOMPARE(log.contains("unknown type: " + type, log4cplus::WARN_LOG_LEVEL), !known);
}

// Comma and point both serve as the decimal separator, and text that is no finite number gives 0.
void TestEcuDataSolver::parsesFactors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("comma") << "0,75" << 0.75;
    QTest::newRow("point") << "0.75" << 0.75;
    QTest::newRow("blanks around") << " 1 " << 1.0;
    QTest::newRow("exponent with comma") << "3,05174628e-5" << 3.05174628e-5;
    QTest::newRow("negative") << "-0,375" << -0.375;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // With the comma taken as a point this reads 1.2.3, which is no number.
    QTest::newRow("two separators") << "1,2.3" << 0.0;
    // Many number parsers accept inf, so it needs its own row: an infinite factor would spoil
    // every value computed with it.
    QTest::newRow("not finite") << "inf" << 0.0;
}

void TestEcuDataSolver::parsesFactors()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(EcuDataSolver::parseFactor(text), value);
}

void TestEcuDataSolver::resultCarriesRowTexts()
{
    EcuDataSolver solver;
    EcuDataResponse response;
    // 0x05DC is 1500, which factors 1 and 0 leave unchanged.
    response.setData(ds2Reply(6, { { 2, 0x05 }, { 3, 0xdc } }));
    ResultInfoRow row = makeRow("2", "5");
    row.displayFormat = "5.1";
    row.unit = "1/min";
    CJob job("X", "Y");
    solver.solveResults(job, row, response);
    // The factor abc counts as 0, so the second result is 1500 * 0 + 7 = 7 whatever the reply
    // holds. Changing the row must not alter the first result, already stored in the job.
    row.factorA = "abc";
    row.factorB = " 7 ";
    row.longName = "Engine speed";
    solver.solveResults(job, row, response);

    QCOMPARE(job.resultCount(), 2);
    // Without a long name the display name falls back to the result name and the comment stays
    // empty. The reference is taken after both results were added, so no later growth of the list
    // can invalidate it.
    const CJobResult& plain = job.results[0];
    QCOMPARE(plain.realValue, 1500.0);
    QCOMPARE(plain.text, QStringLiteral("1.500000E+03"));
    QCOMPARE(plain.name, std::string("STATUS_ROW"));
    QCOMPARE(plain.displayName, std::string("STATUS_ROW"));
    QCOMPARE(plain.comment, std::string());
    QCOMPARE(plain.unit, std::string("1/min"));
    QCOMPARE(plain.numberFormat, std::string("5.1"));
    QCOMPARE(plain.intValue, int16_t(0));
    const CJobResult& offset = job.results[1];
    QCOMPARE(offset.realValue, 7.0);
    QCOMPARE(offset.displayName, std::string("Engine speed"));
    QCOMPARE(offset.comment, std::string("Engine speed"));
}

// The flags appear if the ECU name is BMSS501_SERIAL, the job name starts with STATUS_DIGITAL and
// the reply reaches byte 7. Each row with false breaks one of these conditions.
void TestEcuDataSolver::ignitionBitsOfBodyModule_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<int>("replyLength");
    QTest::addColumn<bool>("bits");
    QTest::newRow("digital status") << "BMSS501_SERIAL"
                                    << "STATUS_DIGITAL" << 28 << true;
    QTest::newRow("digital status suffix") << "BMSS501_SERIAL"
                                           << "STATUS_DIGITAL_2" << 28 << true;
    // The flags sit in byte 7, so eight bytes are just enough and seven are one short.
    QTest::newRow("eight bytes") << "BMSS501_SERIAL"
                                 << "STATUS_DIGITAL" << 8 << true;
    QTest::newRow("seven bytes") << "BMSS501_SERIAL"
                                 << "STATUS_DIGITAL" << 7 << false;
    QTest::newRow("other job") << "BMSS501_SERIAL"
                               << "STATUS_ANALOG" << 28 << false;
    // Without the suffix the table is still found and its rows are decoded; only the flags are
    // left out.
    QTest::newRow("other ecu name") << "BMSS501"
                                    << "STATUS_DIGITAL" << 28 << false;
}

void TestEcuDataSolver::ignitionBitsOfBodyModule()
{
    QFETCH(QString, ecu);
    QFETCH(QString, jobName);
    QFETCH(int, replyLength);
    QFETCH(bool, bits);
    testsupport::TempWorkDir work;
    work.writeFile("ecudata/BMSS501_DATATABLE", QByteArray());
    EcuDataSolver solver;
    solver.loadTables();
    CJob job = serialJob(ecu.toStdString(), jobName.toStdString(), "12050B03");
    EcuDataResponse response;
    // Cut after length byte and checksum were set, so a short reply still announces 28 bytes. The
    // solver goes by the bytes it really has.
    QByteArray reply = ds2Reply(28, { { 7, 0x05 } }).left(replyLength);
    response.setData(reply);
    QVERIFY(solver.fillJobResults(job, response));

    const int firstTableResult = bits ? 6 : 0;
    if (bits) {
        // 0x05 is binary 000101, so flags 0 and 2 are 1 and the others 0; flag n shows bit n.
        const int expected[] = { 1, 0, 1, 0, 0, 0 };
        for (int n = 0; n < 6; ++n) {
            const CJobResult& r = job.results[size_t(n)];
            QCOMPARE(r.name, "ZUENDUNG" + std::to_string(n) + "_AKTIV");
            QCOMPARE(r.displayName, r.name);
            QCOMPARE(r.formatName, std::string("int"));
            QCOMPARE(r.format, int(CJobResult::FormatInteger));
            QCOMPARE(int(r.intValue), expected[n]);
            QCOMPARE(r.realValue, double(expected[n]));
            QCOMPARE(r.text, QString::asprintf("%E", double(expected[n])));
        }
    }
    // With flags there must be no seventh, and without them not even the first.
    QVERIFY(!findResult(job, bits ? "ZUENDUNG6_AKTIV" : "ZUENDUNG0_AKTIV"));
    QStringList tableNames;
    EcuDataTable table("BMSS501");
    table.loadText(builtinDataTableText("BMSS501_DATATABLE"));
    // Applies the same length check as the solver, so a cut reply expects only the rows that still
    // fit.
    for (const ResultInfoRow& r : table.rowsOf("12050B03"))
        if (r.fitsDataLength(reply.size()))
            tableNames << r.jobName;
    // Two empty lists would compare equal and prove nothing.
    QVERIFY(!tableNames.isEmpty());
    QCOMPARE(resultNames(job, firstTableResult), tableNames);
}

QTEST_GUILESS_MAIN(TestEcuDataSolver)
#include "tst_ecudatasolver.moc"
