/*
 * Tests the pure part of discovery: reading ports and beacons out of JSON, building the answer and
 * query datagrams, choosing where a query goes and which local address suits a sender, and
 * splitting a phone key. No socket is opened; network interfaces are made up as plain values and
 * passed in. Most tests are tables, where a _data slot fills the rows and the slot of the same
 * name runs once for each row.
 */
#include "phonelink/phonediscovery.h"

#include <QJsonDocument>
#include <QTest>

using namespace PhoneDiscovery;

namespace {

// Text that is not a JSON object gives an empty object, so its fields simply read as missing.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

Interface interface(const char* name, bool up, bool running, bool broadcast, bool loopback,
                    QList<AddressEntry> entries)
{
    Interface made;
    made.humanName = QLatin1String(name);
    made.up = up;
    made.running = running;
    made.canBroadcast = broadcast;
    made.loopback = loopback;
    made.entries = std::move(entries);
    return made;
}

// A null broadcast pointer becomes a null QHostAddress, as for an address that has no broadcast.
AddressEntry entry(const char* ip, const char* broadcast, int prefix)
{
    return { QHostAddress(QLatin1String(ip)),
             broadcast ? QHostAddress(QLatin1String(broadcast)) : QHostAddress(), prefix };
}

// Interfaces of every kind the target list and the local address look at.
QList<Interface> mixedInterfaces()
{
    // Each row stands for one rule. A query skips lo, down0 and ptp0, which are loopback, down or
    // unable to broadcast, and takes the broadcast shared by eth0 and eth1 once. The order matters
    // too: the first matching subnet supplies the local address.
    return {
        interface("lo", true, true, false, true, { entry("127.0.0.1", nullptr, 8) }),
        interface("eth0", true, true, true, false,
                  { entry("fe80::1", nullptr, 64), entry("192.168.1.5", "192.168.1.255", 24) }),
        // Same broadcast again: listed once.
        interface("eth1", true, true, true, false, { entry("192.168.1.6", "192.168.1.255", 24) }),
        interface("down0", false, false, true, false,
                  { entry("172.16.0.2", "172.16.255.255", 16) }),
        interface("ptp0", true, true, false, false, { entry("10.8.0.1", nullptr, 32) }),
        interface("wlan0", true, true, true, false, { entry("10.0.0.7", "10.0.0.255", 24) }),
    };
}

// A null address is written as <null>, so that a row can expect it explicitly.
QStringList texts(const QList<QHostAddress>& addresses)
{
    QStringList list;
    for (const QHostAddress& address : addresses)
        list << (address.isNull() ? QStringLiteral("<null>") : address.toString());
    return list;
}

} // namespace

// The datagram values and network facts of discovery, without sockets.
class TestPhoneDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void portIsTheLow16BitsOfAnInRangeNumber_data();
    void portIsTheLow16BitsOfAnInRangeNumber();
    void answerCarriesTheScanIdOnlyWhenSent();
    void queryNamesTheServerOnlyWhileItListens();
    void queryTargets_data();
    void queryTargets();
    void localAddressIsOnTheSendersSubnet_data();
    void localAddressIsOnTheSendersSubnet();
    void phoneKeySplitsAtTheLastColon_data();
    void phoneKeySplitsAtTheLastColon();
};

// The expected port is an int, so that a row can be read and compared as a plain number.
void TestPhoneDiscovery::portIsTheLow16BitsOfAnInRangeNumber_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << QByteArray(R"({"port":18080})") << 18080;
    QTest::newRow("fraction dropped") << QByteArray(R"({"port":18080.9})") << 18080;
    // 70000 - 65536 = 4464: the number is in integer range, so its low 16 bits are kept.
    QTest::newRow("70000") << QByteArray(R"({"port":70000})") << 4464;
    QTest::newRow("65536") << QByteArray(R"({"port":65536})") << 0;
    // The low 16 bits of -1 are all set, which gives 65535.
    QTest::newRow("minus one") << QByteArray(R"({"port":-1})") << 65535;
    QTest::newRow("missing") << QByteArray(R"({})") << 0;
    // A string is not converted, even when it holds digits.
    QTest::newRow("text") << QByteArray(R"({"port":"18080"})") << 0;
    // Beyond the integer range a cast would be undefined; such a port is none.
    QTest::newRow("1e30") << QByteArray(R"({"port":1e30})") << 0;
    QTest::newRow("-1e30") << QByteArray(R"({"port":-1e30})") << 0;
    // 2^64 is a multiple of 65536, so low bits alone could still look like a port; the range check
    // has to come first.
    QTest::newRow("2^64+18080") << QByteArray(R"({"port":18446744073709569696})") << 0;
}

void TestPhoneDiscovery::portIsTheLow16BitsOfAnInRangeNumber()
{
    QFETCH(QByteArray, object);
    QFETCH(int, port);
    const QJsonObject parsed = QJsonDocument::fromJson(object).object();
    QCOMPARE(int(portFrom(parsed.value(QLatin1String("port")))), port);
    // The beacon parser must follow the same rule as portFrom, so one table serves both.
    QCOMPARE(int(beaconFrom(parsed).port), port);
}

void TestPhoneDiscovery::answerCarriesTheScanIdOnlyWhenSent()
{
    // The queryId goes back exactly as it came, here a nested object, so a phone may use whatever
    // JSON value it likes. QJsonObject keeps its keys sorted, which makes the exact bytes
    // comparable.
    QCOMPARE(buildHere(json(R"({"type":"kovra-find","queryId":{"n":[1,2]}})"), "10.0.0.2", 33333,
                       "bench"),
             QByteArray(R"({"ip":"10.0.0.2","name":"bench","port":33333,"queryId":{"n":[1,2]},)"
                        R"("type":"kovra-here"})"));
    // Without a queryId the key is left out, while an unknown ip stays in as an empty string.
    QCOMPARE(buildHere(json(R"({"type":"kovra-find"})"), QString(), 1, "b"),
             QByteArray(R"({"ip":"","name":"b","port":1,"type":"kovra-here"})"));
}

void TestPhoneDiscovery::queryNamesTheServerOnlyWhileItListens()
{
    // The largest 32-bit id must be written as a positive number and not wrap to -1.
    QCOMPARE(buildQuery(4294967295u, 33333, "bench"),
             QByteArray(R"({"name":"bench","queryId":4294967295,"type":"kovra-query",)"
                        R"("wsPort":33333})"));
    // Port 0 means that the server is not listening; then both wsPort and name are left out.
    QCOMPARE(buildQuery(2, 0, "bench"), QByteArray(R"({"queryId":2,"type":"kovra-query"})"));
}

void TestPhoneDiscovery::queryTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");
    // Spaces count as an empty target. From the mixed interfaces this gives the general broadcast,
    // the subnet broadcasts of eth0 and wlan0, and last the multicast group.
    QTest::newRow("empty: broadcasts then multicast")
        << QStringLiteral("  ")
        << QStringList{ "255.255.255.255", "192.168.1.255", "10.0.0.255", "224.0.0.251" };
    QTest::newRow("one address, trimmed")
        << QStringLiteral(" 10.1.2.3 ") << QStringList{ "10.1.2.3" };
    QTest::newRow("IPv6") << QStringLiteral("::1") << QStringList{ "::1" };
    // An unreadable target yields one null address and not an empty list, so the caller can tell
    // it apart and report it.
    QTest::newRow("no address") << QStringLiteral(" not-ip") << QStringList{ "<null>" };
}

void TestPhoneDiscovery::queryTargets()
{
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    // The namespace is spelled out because inside this class the bare name finds the test slot.
    QCOMPARE(texts(PhoneDiscovery::queryTargets(target, mixedInterfaces())), expected);
}

void TestPhoneDiscovery::localAddressIsOnTheSendersSubnet_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("local");
    QTest::newRow("first match wins")
        << QStringLiteral("192.168.1.77") << QStringLiteral("192.168.1.5");
    // Interfaces are not filtered by state here.
    QTest::newRow("down interface") << QStringLiteral("172.16.4.4") << QStringLiteral("172.16.0.2");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("mapped IPv4") << QStringLiteral("::ffff:10.0.0.9") << QStringLiteral("10.0.0.7");
    QTest::newRow("no subnet") << QStringLiteral("8.8.8.8") << QString();
    // eth0 has fe80::1/64, which would cover this sender, yet the result is empty: only IPv4
    // subnets are matched.
    QTest::newRow("IPv6 sender") << QStringLiteral("fe80::2") << QString();
}

void TestPhoneDiscovery::localAddressIsOnTheSendersSubnet()
{
    QFETCH(QString, sender);
    QFETCH(QString, local);
    QCOMPARE(localAddressFor(QHostAddress(sender), mixedInterfaces()), local);
}

void TestPhoneDiscovery::phoneKeySplitsAtTheLastColon_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4") << QStringLiteral("10.0.0.5:18080") << QStringLiteral("10.0.0.5")
                          << 18080;
    // An IPv6 address has colons of its own, so only the last one separates the port: fe80::1 and
    // 18080.
    QTest::newRow("IPv6") << QStringLiteral("fe80::1:18080") << QStringLiteral("fe80::1") << 18080;
    // A port that is not a number becomes 0, and the address is still split off.
    QTest::newRow("no port") << QStringLiteral("10.0.0.5:x") << QStringLiteral("10.0.0.5") << 0;
}

void TestPhoneDiscovery::phoneKeySplitsAtTheLastColon()
{
    QFETCH(QString, key);
    QFETCH(QString, ip);
    QFETCH(int, port);
    const auto [splitIp, splitPort] = splitPhoneKey(key);
    QCOMPARE(splitIp, ip);
    QCOMPARE(int(splitPort), port);
}

QTEST_GUILESS_MAIN(TestPhoneDiscovery)
#include "tst_phonediscovery.moc"
