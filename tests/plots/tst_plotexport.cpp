/*
 * Checks the texts the CSV export writes for times and values, the cleaning of names for use in
 * file names, and the outcome of a whole write. Table-driven tests take their rows from the slot
 * of the same name ending in _data, so each QFETCH name must match a column added there. Nothing
 * depends on the clock, because the file name test passes in a fixed date and time. The last test
 * uses the real file system, inside a temporary directory that is removed when the test ends.
 */
#include "plots/customqwtcurvedata.h"
#include "plots/plotcsvwriter.h"
#include "plots/plotexportnames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPlotExport : public QObject
{
    Q_OBJECT
private slots:
    void timeTexts_data();
    void timeTexts();
    void valueTexts_data();
    void valueTexts();
    void namesLoseEveryForbiddenCharacter_data();
    void namesLoseEveryForbiddenCharacter();
    void fileNamesKeepTheirShape();
    void unwritableFileReportsAndLeavesNothing();
};

void TestPlotExport::timeTexts_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. From one hour on the text stops at the seconds, so
    // the separator has no effect.
    QTest::newRow("hours drop the milliseconds") << 3723004.0 << "01:02:03"
                                                 << "01:02:03";
    QTest::newRow("milliseconds") << 83004.0 << "00:01:23.004"
                                  << "00:01:23,004";
    QTest::newRow("whole second") << 83000.0 << "00:01:23.000"
                                  << "00:01:23,000";
    // Rounding 999.9 would carry into a full second; truncation keeps 999.
    QTest::newRow("fraction truncated") << 999.9 << "00:00:00.999"
                                        << "00:00:00,999";
    QTest::newRow("minutes beyond an hour are the hour's") << 7260000.0 << "02:01:00"
                                                           << "02:01:00";
}

void TestPlotExport::timeTexts()
{
    QFETCH(double, x);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QCOMPARE(PlotCsvWriter::timeText(x, QLatin1Char('.')), point);
    QCOMPARE(PlotCsvWriter::timeText(x, QLatin1Char(',')), comma);
}

void TestPlotExport::valueTexts_data()
{
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("comma");
    QTest::newRow("decimal") << 12.5 << "12,5";
    QTest::newRow("six digits") << 3.14159265 << "3,14159";
    // Six significant digits do not hold seven integer digits, so the text switches to an
    // exponent, and the separator must be replaced there too.
    QTest::newRow("large") << 1234567.0 << "1,23457e+06";
    QTest::newRow("integer") << 42.0 << "42";
}

void TestPlotExport::valueTexts()
{
    QFETCH(double, y);
    QFETCH(QString, comma);
    QCOMPARE(PlotCsvWriter::valueText(y, QLatin1Char(',')), comma);
}

void TestPlotExport::namesLoseEveryForbiddenCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("separators") << "a/b\\c"
                                << "a_b_c";
    QTest::newRow("comma colon point") << "x,y:z.w"
                                       << "x_y_z_w";
    // Each character is replaced on its own, so a run of two, such as the bracket and quote after
    // the a, leaves two underscores.
    QTest::newRow("Windows reserved") << "<a>\"b\"|c?d*"
                                      << "_a__b__c_d_";
    QTest::newRow("control characters")
        << QStringLiteral("a\tb\nc") + QChar(0x01) + QChar(0x7f) << "a_b_c__";
    QTest::newRow("letters and blanks stay") << "Drehzahl über 6000 (U/min)"
                                             << "Drehzahl über 6000 (U_min)";
}

void TestPlotExport::namesLoseEveryForbiddenCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(PlotExportNames::clean(text), clean);
}

void TestPlotExport::fileNamesKeepTheirShape()
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // The milliseconds are padded to three digits, so 89 ends the stamp as 089. The CSV name
    // starts with the stamp, the PNG name ends with it.
    QCOMPARE(
        PlotExportNames::csvFileName(now, QStringLiteral("Motor: 1.5"), QStringLiteral("STAT_X")),
        QStringLiteral("2026-03-04-050607089_Motor_ 1_5_STAT_X.csv"));
    QCOMPARE(PlotExportNames::pngFileName(now, QStringLiteral("a|b")),
             QStringLiteral("a_b_2026-03-04-050607089.png"));
}

void TestPlotExport::unwritableFileReportsAndLeavesNothing()
{
    QTemporaryDir dir;
    CustomQwtCurveData data;
    data.append(1000.0, 2.0);
    // The subdirectory is not created beforehand, so the file cannot be opened.
    const QString path = dir.filePath(QStringLiteral("missing/curve.csv"));
    QString error;
    QVERIFY(!PlotCsvWriter::write(path, QStringLiteral("R"), data, QLatin1Char('.'), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));

    const QString good = dir.filePath(QStringLiteral("curve.csv"));
    QVERIFY(PlotCsvWriter::write(good, QStringLiteral("R"), data, QLatin1Char('.'), &error));
    QFile file(good);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so this comparison also fixes the line ending as a
    // bare line feed.
    QCOMPARE(file.readAll(), QByteArray("Time;R\n00:00:01.000;2\n"));
}

QTEST_MAIN(TestPlotExport)
#include "tst_plotexport.moc"
