#include "jsscripting/jobargument.h"

#include <QTest>
#include <QVariantList>
#include <QVariantMap>

namespace {

QString refusalFor(const char* typeName)
{
    return QStringLiteral("the job argument must be one string, several arguments ';'-separated, "
                          "e.g. \"3;0x1609;0x15FF\" (got %1)")
        .arg(QLatin1String(typeName));
}

} // namespace

class TestJobArgument : public QObject
{
    Q_OBJECT
private slots:
    void turnsAValueIntoOneArgumentOrRefusesIt_data();
    void turnsAValueIntoOneArgumentOrRefusesIt();
    void refusalLeavesAnEarlierArgumentClearedWithoutAnErrorOutput();
};

void TestJobArgument::turnsAValueIntoOneArgumentOrRefusesIt_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("error");

    QTest::newRow("several arguments in one string")
        << QVariant(QStringLiteral("3;0x1609;0x15FF")) << true << "3;0x1609;0x15FF" << QString();
    QTest::newRow("int") << QVariant(5) << true << "5" << QString();
    QTest::newRow("double without fraction") << QVariant(5.0) << true << "5" << QString();
    QTest::newRow("double with fraction") << QVariant(87.5) << true << "87.5" << QString();
    QTest::newRow("unsigned") << QVariant(7u) << true << "7" << QString();
    QTest::newRow("long long") << QVariant(qlonglong(-12)) << true << "-12" << QString();
    QTest::newRow("unsigned long long")
        << QVariant(qulonglong(40000000000ULL)) << true << "40000000000" << QString();
    QTest::newRow("float") << QVariant(2.5f) << true << "2.5" << QString();
    QTest::newRow("undefined") << QVariant() << true << "" << QString();
    QTest::newRow("null") << QVariant::fromValue(nullptr) << true << "" << QString();
    QTest::newRow("empty string") << QVariant(QString()) << true << "" << QString();

    QTest::newRow("bool") << QVariant(true) << false << "" << refusalFor("bool");
    QTest::newRow("list is never joined") << QVariant(QVariantList{ 3, QStringLiteral("0x1609") })
                                          << false << "" << refusalFor("QVariantList");
    QTest::newRow("object") << QVariant(QVariantMap{ { QStringLiteral("a"), 1 } }) << false << ""
                            << refusalFor("QVariantMap");
    QTest::newRow("byte array") << QVariant(QByteArray("3")) << false << ""
                                << refusalFor("QByteArray");
}

void TestJobArgument::turnsAValueIntoOneArgumentOrRefusesIt()
{
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QString, argument);
    QFETCH(QString, error);

    QString got = QStringLiteral("left over");
    QString why;
    QCOMPARE(jobArgumentFromVariant(value, &got, &why), accepted);
    QCOMPARE(got, argument);
    QCOMPARE(why, error);
}

void TestJobArgument::refusalLeavesAnEarlierArgumentClearedWithoutAnErrorOutput()
{
    QString got = QStringLiteral("from an earlier call");
    QVERIFY(!jobArgumentFromVariant(QVariant(false), &got));
    QVERIFY(got.isEmpty());
}

QTEST_GUILESS_MAIN(TestJobArgument)
#include "tst_jobargument.moc"
