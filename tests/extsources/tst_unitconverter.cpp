/*
 * Pins down the unit tables and conversion rules of UnitConverter in data-driven tests: a _data()
 * method fills the rows, and the method it is named after runs once per row. Units are plain
 * numbers, such as 0 for degC and 9 for kPa. A rule covers one direction only, so bar to PSI
 * exists while PSI to bar does not. Some rules calculate in float and others in double, and the
 * expected values keep that difference. A missing rule answers -999, which is also the number that
 * stands for no unit.
 */
#include "extsources/unitconverter.h"

#include <QTest>

#include <cstring>

class TestUnitConverter : public QObject
{
    Q_OBJECT
private slots:
    void convertsInTheListedDirectionsAndPrecisions_data();
    void convertsInTheListedDirectionsAndPrecisions();
    void groupsOfUnits_data();
    void groupsOfUnits();
    void unitsOfferedPerGroup_data();
    void unitsOfferedPerGroup();
    void numbersOfNames_data();
    void numbersOfNames();
    void namesOfNumbers_data();
    void namesOfNumbers();
};

void TestUnitConverter::convertsInTheListedDirectionsAndPrecisions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("hasRule");
    // Rules in single precision give the float result widened, which the exact comparison
    // tells from the double one (0.01f is not 0.01).
    QTest::newRow("degC to degF") << 0 << 1 << 100.0f << 212.0 << true;
    // The float result is cast to double because a row value must have exactly its column's type;
    // the sum itself is done in single precision and is about 98.6.
    QTest::newRow("degC to degF in floats")
        << 0 << 1 << 37.0f << double(37.0f * 1.8f + 32.0f) << true;
    QTest::newRow("bar to kPa") << 2 << 9 << 1.0f << 100.0 << true;
    QTest::newRow("kPa to bar 250") << 9 << 2 << 250.0f << double(250.0f * 0.01f) << true;
    QTest::newRow("kPa to bar in floats") << 9 << 2 << 1.0f << double(0.01f) << true;
    QTest::newRow("kPa to PSI in floats")
        << 9 << 3 << 100.0f << double(100.0f / 6.8947573f) << true;
    QTest::newRow("bar to PSI") << 2 << 3 << 1.0f << 14.5037738007 << true;
    QTest::newRow("bar to inHG") << 2 << 4 << 2.0f << 2.0 * 29.52998307099999 << true;
    // 0.5 * 6.894757 is 3.4473785. The factor differs from the 6.8947573f of kPa to PSI, so the
    // two rules are not exact inverses.
    QTest::newRow("PSI to kPa") << 3 << 9 << 0.5f << 0.5 * 6.894757 << true;
    QTest::newRow("RPM to Hz") << 6 << 5 << 3000.0f << 3000.0 * 0.0166666666666667 << true;
    QTest::newRow("km/h to mph") << 7 << 8 << 0.25f << 0.25 * 0.6213712 << true;
    // -999 is the answer for a missing rule here, not a temperature: 212 degF would be 100 degC.
    QTest::newRow("degF to degC has no rule") << 1 << 0 << 212.0f << -999.0 << false;
    QTest::newRow("PSI to bar has no rule") << 3 << 2 << 14.5f << -999.0 << false;
    QTest::newRow("Hz to RPM has no rule") << 5 << 6 << 50.0f << -999.0 << false;
    QTest::newRow("inHG to bar has no rule") << 4 << 2 << 1.0f << -999.0 << false;
    QTest::newRow("a unit to itself") << 5 << 5 << 50.0f << -999.0 << false;
    QTest::newRow("no unit") << -999 << 1 << 1.0f << -999.0 << false;
    // A reading that converts to -999 exactly: only canConvert tells it from a missing rule.
    QTest::newRow("bar to kPa landing on -999") << 2 << 9 << -9.99f << -999.0 << true;
}

void TestUnitConverter::convertsInTheListedDirectionsAndPrecisions()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(float, value);
    QFETCH(double, expected);
    QFETCH(bool, hasRule);
    const double actual = UnitConverter::convert(from, to, value);
    QCOMPARE(UnitConverter::canConvert(from, to), hasRule);
    // Compares the bytes, since QCOMPARE lets doubles differ slightly. The last row shows why
    // precision matters: -9.99f is really about -9.98999977, times 100 that is about -998.999977,
    // and only rounding to a float makes it exactly -999. The message prints 17 digits, enough to
    // tell any two different doubles apart.
    QVERIFY2(std::memcmp(&actual, &expected, sizeof actual) == 0,
             qPrintable(QString::number(actual, 'g', 17) + QStringLiteral(" is not ")
                        + QString::number(expected, 'g', 17)));
}

void TestUnitConverter::groupsOfUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("group");
    QTest::newRow("degF") << 1 << 0;
    QTest::newRow("inHG") << 4 << 1;
    QTest::newRow("kPa") << 9 << 1;
    QTest::newRow("Hz") << 5 << 2;
    QTest::newRow("mph") << 8 << 3;
    QTest::newRow("g") << 10 << 5;
    QTest::newRow("V") << 11 << 6;
    QTest::newRow("first %") << 12 << 7;
    // Unit 13 has a name but no group entry: it answers 0 like a number outside the table.
    QTest::newRow("second %") << 13 << 0;
    // 0 is also the group of the temperatures, so this answer alone does not prove that a number
    // is a known unit.
    QTest::newRow("outside the table") << 99 << 0;
    QTest::newRow("no unit") << -999 << 8;
}

void TestUnitConverter::groupsOfUnits()
{
    QFETCH(int, unit);
    QFETCH(int, group);
    QCOMPARE(UnitConverter().unitGroup(unit), group);
}

void TestUnitConverter::unitsOfferedPerGroup_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("temperature") << 0 << QStringList{ "degC", "degF" };
    // The list comparison includes the order, which here is not that of the unit numbers: 2, 3, 9,
    // 4.
    QTest::newRow("pressure") << 1 << QStringList{ "bar", "PSI", "kPa", "inHG" };
    QTest::newRow("rotation") << 2 << QStringList{ "RPM", "Hz" };
    QTest::newRow("speed") << 3 << QStringList{ "km/h", "mph" };
    // Air-fuel ratios are offered by group only: no unit number belongs to group 4.
    QTest::newRow("air-fuel ratio") << 4 << QStringList{ "AFR" };
    QTest::newRow("5") << 5 << QStringList{ "g" };
    QTest::newRow("volts") << 6 << QStringList();
    QTest::newRow("no unit") << 8 << QStringList();
    QTest::newRow("negative") << -1 << QStringList();
}

void TestUnitConverter::unitsOfferedPerGroup()
{
    QFETCH(int, group);
    QFETCH(QStringList, offered);
    QCOMPARE(UnitConverter::unitsOfGroup(group), offered);
}

void TestUnitConverter::numbersOfNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("unit");
    QTest::newRow("degC") << "degC" << 0;
    QTest::newRow("km/h") << "km/h" << 7;
    QTest::newRow("kPa") << "kPa" << 9;
    // 12 and 13 are both named "%", so 13 does not survive the trip to its name and back: it
    // returns as 12.
    QTest::newRow("% takes the smaller number") << "%" << 12;
    QTest::newRow("case counts") << "psi" << -1;
    QTest::newRow("AFR has no number") << "AFR" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestUnitConverter::numbersOfNames()
{
    QFETCH(QString, name);
    QFETCH(int, unit);
    QCOMPARE(UnitConverter().unitId(name), unit);
}

void TestUnitConverter::namesOfNumbers_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "degC";
    QTest::newRow("6") << 6 << "RPM";
    QTest::newRow("12") << 12 << "%";
    QTest::newRow("13") << 13 << "%";
    // 14 is the first number past the table; like -999 it gives an empty name.
    QTest::newRow("past the table") << 14 << "";
    QTest::newRow("no unit") << -999 << "";
}

void TestUnitConverter::namesOfNumbers()
{
    QFETCH(int, unit);
    QFETCH(QString, name);
    QCOMPARE(UnitConverter().unitName(unit), name);
}

QTEST_GUILESS_MAIN(TestUnitConverter)
#include "tst_unitconverter.moc"
