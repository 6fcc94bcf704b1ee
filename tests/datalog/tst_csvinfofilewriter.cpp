/*
 * Checks the XML that accompanies a CSV log, first as bytes from document and then as a file from
 * write.
 */
#include "datalog/csvinfofilewriter.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

class TestCsvInfoFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void columnWithoutJobFieldsCarriesItsUnit();
    void unwritableFolderIsReported();
};

void TestCsvInfoFileWriter::columnWithoutJobFieldsCarriesItsUnit()
{
    // The plot export's form: number, result name and, when known, the unit.
    CsvInfo info;
    info.separator = QLatin1Char(',');
    info.columns = { { 1, {}, {}, {}, QStringLiteral("STAT_RPM"), QStringLiteral("1/min") },
                     { 2, {}, {}, {}, QStringLiteral("STAT_X"), QString() } };
    const QByteArray xml = CsvInfoFileWriter::document(info);
    // Cutting at the first column keeps elements from the head of the document out of the searches
    // below.
    const qsizetype first = xml.indexOf("<column>");
    const QByteArray columns = xml.mid(first);
    QVERIFY(first > 0);
    QVERIFY(!columns.contains("<ecu") && !columns.contains("<jobname")
            && !columns.contains("<virtualname"));
    QCOMPARE(columns.count("<unit>1/min</unit>"), 1);
    // One opening in total: the null unit of STAT_X leaves the element out instead of writing an
    // empty one.
    QCOMPARE(columns.count("<unit"), 1);
    QVERIFY(xml.trimmed().endsWith("</CSVFile>"));
}

void TestCsvInfoFileWriter::unwritableFolderIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    // The folder missing is never created, so opening the file fails and the error text must be
    // filled.
    QVERIFY(!CsvInfoFileWriter::write(dir.filePath("missing/log.csv.info"), CsvInfo(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(CsvInfoFileWriter::write(dir.filePath("log.csv.info"), CsvInfo(), &error));
    // The written file must match document byte for byte, even for an empty CsvInfo.
    QCOMPARE(testsupport::readBytes(dir.filePath("log.csv.info")), CsvInfoFileWriter::document({}));
}

QTEST_APPLESS_MAIN(TestCsvInfoFileWriter)
#include "tst_csvinfofilewriter.moc"
