/*
 * Checks the display texts and button state that summarize() derives from an Inputs value. Small
 * builders fill only the fields a case needs and leave the rest at their defaults, so a row shows
 * just what matters to it. The rows pass through one test that compares the texts and works out
 * the expected button from the source. A second test covers the state in which no library is
 * loaded.
 */
#include "ediabas/connectionsummary.h"

#include <QTest>

using namespace ConnectionSummary;
using Kind = EdiabasLibConfigFile::InterfaceKind;

// Lets Inputs serve as a column type for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ConnectionSummary::Inputs)

namespace {

// Arguments left out stay empty strings, and the "not set" rows rely on that: bmw("STD:OBD",
// "OBD") has a section but no port.
Inputs bmw(const QString& interface, const QString& section = {}, const QString& port = {},
           const QString& rplusName = {}, const QString& rplusHost = {})
{
    Inputs in;
    in.source = Source::Bmw;
    in.bmwInterface = interface;
    in.obdSection = section;
    in.obdPort = port;
    in.rplusName = rplusName;
    in.rplusHost = rplusHost;
    return in;
}

Inputs lib(Kind kind)
{
    Inputs in;
    in.source = Source::EdiabasLib;
    in.kind = kind;
    return in;
}

// The bridge port is separate from the configured port because a bridge setup holds an adapter
// address in obdComPort, while the text shown to the user names the real COM port.
Inputs obd(const QString& port, const QString& bridgePort = {})
{
    Inputs in = lib(Kind::StdObd);
    in.obdComPort = port;
    in.bridgeComPort = bridgePort;
    return in;
}

// The automatic rows pass an empty host, so there the icom flag alone decides between "ICOM
// (ENET)" and "ENET".
Inputs enet(const QString& host, bool icom, const QString& icomHost = {})
{
    Inputs in = lib(Kind::Enet);
    in.enetHost = host;
    in.icom = icom;
    in.icomHost = icomHost;
    return in;
}

Inputs rplus(const QString& host, int port)
{
    Inputs in = lib(Kind::Rplus);
    in.rplus.remoteHost = host;
    in.rplus.port = port;
    return in;
}

} // namespace

class TestConnectionSummary : public QObject
{
    Q_OBJECT
private slots:
    void summary_data();
    void summary();
    void nothingLoadedDisablesTheConfigurator();
};

void TestConnectionSummary::summary_data()
{
    // The values of each row are streamed in this column order, and summary() fetches them by
    // these names and types. A column that is added or renamed has to change in both places.
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<QString>("interfaceText");
    QTest::addColumn<QString>("detailLabel");
    QTest::addColumn<QString>("detailValue");
    QTest::addColumn<QString>("title");

    const QString bmwTitle = QStringLiteral("Connection (BMW EDIABAS)");
    const QString libTitle = QStringLiteral("Connection (EdiabasLib)");
    // The three spaces before the bracket are part of the expected text. Port "Com3" with section
    // "OBD" gives "Com3   (obd.ini [OBD])", and without a port the section is still named so the
    // user knows where to set it.
    QTest::newRow("BMW STD:OBD with a port") << bmw("STD:OBD", "OBD", "Com3") << "STD:OBD"
                                             << "COM port:"
                                             << "Com3   (obd.ini [OBD])" << bmwTitle;
    QTest::newRow("BMW STD:OBD without a port") << bmw("STD:OBD", "OBD") << "STD:OBD"
                                                << "COM port:"
                                                << "not set in obd.ini [OBD]" << bmwTitle;
    QTest::newRow("BMW RPLUS with a host")
        << bmw("RPLUS:ICOM_P:x", {}, {}, "ICOM_P", "10.0.0.5") << "RPLUS:ICOM_P:x"
        << "Address:"
        << "10.0.0.5   (Rplus.ini [ICOM_P])" << bmwTitle;
    QTest::newRow("BMW RPLUS without a host")
        << bmw("RPLUS:ICOM_P:x", {}, {}, "ICOM_P") << "RPLUS:ICOM_P:x"
        << "Address:"
        << "not set in Rplus.ini [ICOM_P]" << bmwTitle;
    // An interface that is neither OBD nor RPLUS shows its raw name with an empty label and value.
    QTest::newRow("BMW other interface") << bmw("EDIC") << "EDIC"
                                         << ""
                                         << "" << bmwTitle;
    QTest::newRow("BMW interface not set") << bmw("") << "(not set)"
                                           << ""
                                           << "" << bmwTitle;
    QTest::newRow("EdiabasLib COM3") << obd("COM3") << "STD:OBD"
                                     << "COM port:"
                                     << "COM3" << libTitle;
    QTest::newRow("EdiabasLib no port") << obd("") << "STD:OBD"
                                        << "COM port:"
                                        << "(not set)" << libTitle;
    QTest::newRow("local bridge") << obd("ELM327WIFI:127.0.0.1:35001", "COM5") << "ELM327 (STD:OBD)"
                                  << "Adapter:"
                                  << "COM5 via the Kovr0 bridge" << libTitle;
    // With an empty bridge port nothing precedes the fixed part, so the expected value begins with
    // a space.
    QTest::newRow("local bridge without a COM port")
        << obd("ELM327WIFI:127.0.0.1:35001") << "ELM327 (STD:OBD)"
        << "Adapter:"
        << " via the Kovr0 bridge" << libTitle;
    QTest::newRow("WiFi adapter") << obd("ELM327WIFI:192.168.0.10") << "ELM327 (STD:OBD)"
                                  << "Adapter:"
                                  << "WiFi ELM327WIFI:192.168.0.10" << libTitle;
    QTest::newRow("ICOM found automatically")
        << enet({}, true) << "ICOM (ENET)"
        << "Address:"
        << "found automatically, ports 50160/50161" << libTitle;
    QTest::newRow("ICOM with a host") << enet("192.168.11.1", true, "192.168.11.1") << "ICOM (ENET)"
                                      << "Address:"
                                      << "192.168.11.1, ports 50160/50161" << libTitle;
    QTest::newRow("ENET with a host") << enet("169.254.1.2", false) << "ENET"
                                      << "Address:"
                                      << "169.254.1.2" << libTitle;
    QTest::newRow("ENET automatic") << enet({}, false) << "ENET"
                                    << "Address:"
                                    << "found automatically" << libTitle;
    QTest::newRow("RPLUS host:port") << rplus("10.1.1.1", 6801) << "RPLUS (ICOM)"
                                     << "Address:"
                                     << "10.1.1.1:6801" << libTitle;
    // Without a host the port is dropped as well: 6801 does not appear in the text.
    QTest::newRow("RPLUS no address") << rplus({}, 6801) << "RPLUS (ICOM)"
                                      << "Address:"
                                      << "(no address)" << libTitle;
    // Kind::Other leaves the interface text empty, unlike the BMW source, which shows its
    // interface name as configured.
    QTest::newRow("EdiabasLib other interface") << lib(Kind::Other) << ""
                                                << ""
                                                << "" << libTitle;
}

void TestConnectionSummary::summary()
{
    QFETCH(Inputs, inputs);
    QFETCH(QString, interfaceText);
    QFETCH(QString, detailLabel);
    QFETCH(QString, detailValue);
    QFETCH(QString, title);
    const Summary s = summarize(inputs);
    QCOMPARE(s.interfaceText, interfaceText);
    QCOMPARE(s.detailLabel, detailLabel);
    QCOMPARE(s.detailValue, detailValue);
    QCOMPARE(s.title, title);
    // Each row sets a source, so the button is expected to be enabled whatever the interface, even
    // when a port or address is not set.
    QVERIFY(s.buttonEnabled);
    const bool bmwSource = inputs.source == Source::Bmw;
    QCOMPARE(s.buttonText,
             bmwSource ? QStringLiteral("Configure BMW EDIABAS...")
                       : QStringLiteral("Configure EdiabasLib..."));
    QCOMPARE(s.configurator, bmwSource ? Configurator::Bmw : Configurator::EdiabasLib);
}

void TestConnectionSummary::nothingLoadedDisablesTheConfigurator()
{
    // Default-constructed Inputs stand for the state before any library is loaded.
    const Summary s = summarize(Inputs{});
    QCOMPARE(s.interfaceText, QStringLiteral("(no EDIABAS loaded yet)"));
    QVERIFY(s.detailLabel.isEmpty());
    QCOMPARE(s.title, QStringLiteral("Connection"));
    QCOMPARE(s.buttonText, QStringLiteral("Configure..."));
    QVERIFY(!s.buttonEnabled);
    // Only the start of the tooltip is compared, so the rest of its wording can change without
    // breaking the test.
    QVERIFY(s.buttonToolTip.startsWith(QStringLiteral("Trigger an EDIABAS call first")));
    QCOMPARE(s.configurator, Configurator::None);
    // Without a library the readers find nothing either.
    QCOMPARE(Inputs::read().source, Source::None);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestConnectionSummary)
#include "tst_connectionsummary.moc"
