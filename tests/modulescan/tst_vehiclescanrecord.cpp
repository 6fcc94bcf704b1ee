/*
 * Checks how VehicleScanRecord::fromJson() reads durationMs: a number that fits becomes whole
 * milliseconds, while one out of range, or a string, becomes 0.
 */
#include "modulescan/vehiclescanrecord.h"

#include <QJsonDocument>
#include <QTest>

class TestVehicleScanRecord : public QObject
{
    Q_OBJECT
private slots:
    void durationReadsOnlyWhatFits_data();
    void durationReadsOnlyWhatFits();
};

void TestVehicleScanRecord::durationReadsOnlyWhatFits_data()
{
    QTest::addColumn<QByteArray>("duration");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("whole") << QByteArray("8250") << qint64(8250);
    QTest::newRow("fraction") << QByteArray("8250.9") << qint64(8250);
    // A cast of 1e300 to an integer is undefined; it gave the smallest qint64 here.
    QTest::newRow("huge") << QByteArray("1e300") << qint64(0);
    QTest::newRow("huge negative") << QByteArray("-1e300") << qint64(0);
    QTest::newRow("text") << QByteArray("\"8250\"") << qint64(0);
}

void TestVehicleScanRecord::durationReadsOnlyWhatFits()
{
    QFETCH(QByteArray, duration);
    QFETCH(qint64, expected);
    // The value goes into the text without quotes, so a row decides for itself whether it is a
    // number or, as in the text row, a string.
    const QJsonObject object
        = QJsonDocument::fromJson(R"({ "mode": "quick", "durationMs": )" + duration + "}").object();
    const VehicleScanRecord record = VehicleScanRecord::fromJson(object);
    // Text that did not parse would give an empty object and so an empty mode; without this check
    // the rows expecting 0 could pass on broken JSON.
    QCOMPARE(record.mode, QStringLiteral("quick"));
    QCOMPARE(record.durationMs, expected);
}

QTEST_GUILESS_MAIN(TestVehicleScanRecord)
#include "tst_vehiclescanrecord.moc"
