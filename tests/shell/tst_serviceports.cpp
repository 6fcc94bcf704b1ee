#include "shell/serviceports.h"

#include <QTest>

namespace {
// What a caller falls back on; any port will do, so none of the program's own.
constexpr int kFallback = 13721;
} // namespace

// Port fields and stored ports: nothing outside 1..65535 is ever taken from a field.
class TestServicePorts : public QObject
{
    Q_OBJECT
private slots:
    void field_data();
    void field();
    void fromSetting_data();
    void fromSetting();
};

void TestServicePorts::field_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parsed"); // -1: refused
    QTest::addColumn<int>("forStart"); // with the fallback
    QTest::newRow("number") << "13722" << 13722 << 13722;
    QTest::newRow("blanks around") << " 8080 " << 8080 << 8080;
    QTest::newRow("lowest") << "1" << 1 << 1;
    QTest::newRow("highest") << "65535" << 65535 << 65535;
    QTest::newRow("empty") << "" << -1 << kFallback;
    QTest::newRow("zero") << "0" << -1 << kFallback;
    QTest::newRow("letters") << "abc" << -1 << kFallback;
    QTest::newRow("negative") << "-1" << -1 << kFallback;
    // Not cut to 16 bits (70000 would be 4464, 65536 would be 0). Texts only: nothing listens.
    QTest::newRow("one past the highest") << "65536" << -1 << kFallback;
    QTest::newRow("too big") << "70000" << -1 << kFallback;
    QTest::newRow("number and text") << "80x" << -1 << kFallback;
}

void TestServicePorts::field()
{
    QFETCH(QString, text);
    QFETCH(int, parsed);
    QFETCH(int, forStart);
    const std::optional<quint16> port = ServicePorts::parse(text);
    QCOMPARE(port ? int(*port) : -1, parsed);
    QCOMPARE(int(ServicePorts::forStart(text, kFallback)), forStart);
}

void TestServicePorts::fromSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    QTest::newRow("int") << QVariant(34000) << 34000 << true;
    QTest::newRow("text from the file") << QVariant(QStringLiteral("34001")) << 34001 << true;
    // Zero stays: any free port.
    QTest::newRow("zero") << QVariant(0) << 0 << true;
    QTest::newRow("one past the highest") << QVariant(65536) << kFallback << false;
    QTest::newRow("too big") << QVariant(70000) << kFallback << false;
    QTest::newRow("negative") << QVariant(-5) << kFallback << false;
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << kFallback << false;
}

void TestServicePorts::fromSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, port);
    QFETCH(bool, valid);
    bool isValid = !valid;
    QCOMPARE(int(ServicePorts::fromSetting(stored, kFallback, &isValid)), port);
    QCOMPARE(isValid, valid);
}

QTEST_APPLESS_MAIN(TestServicePorts)
#include "tst_serviceports.moc"
