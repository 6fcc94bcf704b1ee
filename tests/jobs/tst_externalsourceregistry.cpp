/*
 * Checks how ExternalSourceRegistry sorts source names into external or not, and external ones
 * into queue-driven or free-running. A source matches by a registered prefix, where case is
 * ignored, or by a registered full name, where case counts. Each test uses its own registry
 * object, so no registration leaks between tests.
 */
#include "jobs/externalsourceregistry.h"

#include <QTest>

class TestExternalSourceRegistry : public QObject
{
    Q_OBJECT
private slots:
    void registryKinds_data();
    void registryKinds();
    void reRegisteringPrefixChangesItsKind();
    void emptyNamesAreIgnored();
};

void TestExternalSourceRegistry::registryKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("external");
    QTest::addColumn<bool>("queueDriven");

    QTest::newRow("prefix lower case") << "adx_x" << true << true;
    QTest::newRow("prefix upper case") << "ADX_BOOST" << true << true;
    QTest::newRow("free-running name") << "PLX" << true << false;
    // Only prefixes ignore case: "adx_x" matches "ADX_", but "plx" does not match the name "PLX".
    QTest::newRow("name in other case") << "plx" << false << false;
    QTest::newRow("unknown") << "MSV70" << false << false;
}

void TestExternalSourceRegistry::registryKinds()
{
    QFETCH(QString, name);
    QFETCH(bool, external);
    QFETCH(bool, queueDriven);

    ExternalSourceRegistry r;
    r.registerPrefix(QStringLiteral("ADX_"), ExternalSourceRegistry::QueueDriven);
    r.registerName(QStringLiteral("PLX"), ExternalSourceRegistry::FreeRunning);
    QCOMPARE(r.isExternal(name), external);
    // The QString and std::string overloads must give the same answer.
    QCOMPARE(r.isExternal(name.toStdString()), external);
    QCOMPARE(r.isQueueDriven(name.toStdString()), queueDriven);
}

void TestExternalSourceRegistry::reRegisteringPrefixChangesItsKind()
{
    ExternalSourceRegistry r;
    r.registerPrefix(QStringLiteral("ADX_"), ExternalSourceRegistry::QueueDriven);
    // The prefix differs only in case, so it hits the existing entry and the later kind replaces
    // the earlier one. Names behave differently, as shown below.
    r.registerPrefix(QStringLiteral("adx_"), ExternalSourceRegistry::FreeRunning);
    QVERIFY(r.isExternal(QStringLiteral("ADX_1")));
    QVERIFY(!r.isQueueDriven("ADX_1"));

    r.registerName(QStringLiteral("CAN"), ExternalSourceRegistry::QueueDriven);
    r.registerName(QStringLiteral("CAN"), ExternalSourceRegistry::FreeRunning);
    QVERIFY(r.isQueueDriven("CAN")); // a later kind 0 leaves the kind 1 registration
    // One call is enough to remove the name, although it was registered twice.
    r.unregisterName(QStringLiteral("CAN"));
    QVERIFY(!r.isExternal(QStringLiteral("CAN")));
}

void TestExternalSourceRegistry::emptyNamesAreIgnored()
{
    ExternalSourceRegistry r;
    r.registerName(QString(), 0);
    // Every name starts with the empty string, so an accepted empty prefix would make "ANY"
    // external.
    r.registerPrefix(QString(), 1);
    QVERIFY(!r.isExternal(QStringLiteral("ANY")));
    QVERIFY(!r.isExternal(QString()));
}

QTEST_GUILESS_MAIN(TestExternalSourceRegistry)
#include "tst_externalsourceregistry.moc"
