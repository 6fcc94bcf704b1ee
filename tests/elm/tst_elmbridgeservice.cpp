#include "elm/elmbridgeconfig.h"
#include "elm/elmbridgeservice.h"
#include "elm/elminterfacestring.h"
#include "elm/elmsettings.h"
#include "shell/appsettings.h"

#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testnet.h"

#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

using testsupport::LogCollector;
using State = ElmSerialBridge::State;

namespace {

constexpr int kWaitMs = 5000;

void writeSettings(const QVariantMap& values)
{
    AppSettings* settings = AppSettings::instance();
    for (const char* key : { ElmSettings::kEnabledKey, ElmSettings::kComPortKey,
                             ElmSettings::kTcpPortKey, ElmSettings::kBaudRateKey })
        settings->remove(QLatin1String(ElmSettings::kGroup), QLatin1String(key));
    for (auto it = values.begin(); it != values.end(); ++it)
        settings->setValue(QLatin1String(ElmSettings::kGroup), it.key(), it.value());
}

void enableBridge(const QString& comPort, int tcpPort)
{
    writeSettings({ { "enabled", true }, { "comPort", comPort }, { "tcpPort", tcpPort } });
}

} // namespace

// One process: the settings file and the loaded stand-in library are process-wide, so the
// cases run in the order declared (no library first, then BMW, then EdiabasLib).
class TestElmBridgeService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void configLoadsWithFallbacks_data();
    void configLoadsWithFallbacks();
    void configSavesAndNamesTheLocalBridge();
    void parsesInterfaceString_data();
    void parsesInterfaceString();
    void formatsInterfaceString_data();
    void formatsInterfaceString();
    void recognisesLocalBridge_data();
    void recognisesLocalBridge();

    void disabledBridgeStaysQuiet();
    void missingComPortIsAReason();
    void needsALoadedLibrary();
    void refusesBmwEdiabas();
    void waitsForMissingComPortOnItsOwnThread();
    void relaysOverARealPortAndRestarts();
    void takenTcpPortIsReported();
    void stuckBridgeThreadIsLeftToFinish();

    void cleanupTestCase();

private:
    // The stand-in, loaded once for the process by the first test that needs it, so that each
    // test also runs on its own.
    void loadLibrary();

    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<testsupport::StandinLibrary> m_library;
};

void TestElmBridgeService::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
    QCOMPARE(AppSettings::instance()->filePath(), m_workDir->filePath(QStringLiteral("kovra.ini")));
}

void TestElmBridgeService::configLoadsWithFallbacks_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<int>("tcpPort");
    QTest::addColumn<int>("baudRate");
    QTest::newRow("nothing stored") << QVariantMap() << false << "" << 35000 << 115200;
    QTest::newRow("all valid") << QVariantMap{
        { "enabled", "true" }, { "comPort", "COM7" }, { "tcpPort", "23" }, { "baudRate", "38400" }
    } << true << "COM7" << 23 << 38400;
    QTest::newRow("port above range")
        << QVariantMap{ { "tcpPort", 70000 } } << false << "" << 35000 << 115200;
    QTest::newRow("port zero") << QVariantMap{ { "tcpPort", 0 } } << false << "" << 35000 << 115200;
    QTest::newRow("port text") << QVariantMap{ { "tcpPort", "abc" } } << false << "" << 35000
                               << 115200;
    QTest::newRow("port negative")
        << QVariantMap{ { "tcpPort", -1 } } << false << "" << 35000 << 115200;
    QTest::newRow("baud negative")
        << QVariantMap{ { "baudRate", -9600 } } << false << "" << 35000 << 115200;
    QTest::newRow("baud text") << QVariantMap{ { "baudRate", "fast" } } << false << "" << 35000
                               << 115200;
    QTest::newRow("com port blanks")
        << QVariantMap{ { "comPort", "  COM5 " } } << false << "COM5" << 35000 << 115200;
    QTest::newRow("disabled") << QVariantMap{ { "enabled", "false" } } << false << "" << 35000
                              << 115200;
}

void TestElmBridgeService::configLoadsWithFallbacks()
{
    QFETCH(QVariantMap, stored);
    writeSettings(stored);
    const ElmBridgeConfig config = ElmBridgeConfig::load();
    QTEST(config.enabled, "enabled");
    QTEST(config.comPort, "comPort");
    QTEST(config.tcpPort, "tcpPort");
    QTEST(config.baudRate, "baudRate");
}

void TestElmBridgeService::configSavesAndNamesTheLocalBridge()
{
    writeSettings({});
    ElmBridgeConfig config;
    QCOMPARE(config.interfaceString(), QStringLiteral("ELM327WIFI:127.0.0.1:35000"));
    config.enabled = true;
    config.comPort = QStringLiteral("COM3");
    config.tcpPort = 35001;
    config.baudRate = 9600;
    config.save();

    const ElmBridgeConfig loaded = ElmBridgeConfig::load();
    QCOMPARE(loaded.enabled, true);
    QCOMPARE(loaded.comPort, QStringLiteral("COM3"));
    QCOMPARE(loaded.tcpPort, 35001);
    QCOMPARE(loaded.baudRate, 9600);
    QCOMPARE(loaded.interfaceString(), QStringLiteral("ELM327WIFI:127.0.0.1:35001"));
    QSettings raw(AppSettings::instance()->filePath(), QSettings::IniFormat);
    QCOMPARE(raw.value("elm327/comPort").toString(), QStringLiteral("COM3"));
}

void TestElmBridgeService::parsesInterfaceString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("lower case, blanks") << " elm327wifi: 10.0.0.7 : 23"
                                        << "10.0.0.7" << 23;
    QTest::newRow("bare prefix") << "ELM327WIFI"
                                 << "" << 35000;
    QTest::newRow("host only") << "ELM327WIFI:10.0.0.7"
                               << "10.0.0.7" << 35000;
    QTest::newRow("port out of range") << "ELM327WIFI:10.0.0.7:99999"
                                       << "10.0.0.7" << 35000;
    QTest::newRow("port zero") << "ELM327WIFI:10.0.0.7:0"
                               << "10.0.0.7" << 35000;
    QTest::newRow("port text") << "ELM327WIFI:10.0.0.7:telnet"
                               << "10.0.0.7" << 35000;
    QTest::newRow("empty host") << "ELM327WIFI::23"
                                << "" << 23;
    QTest::newRow("extra parts ignored") << "ELM327WIFI:h:24:x"
                                         << "h" << 24;
    QTest::newRow("no colon after prefix") << "ELM327WIFIX:h:23"
                                           << "" << 35000;
    QTest::newRow("other prefix") << "STD:OBD"
                                  << "" << 35000;
    QTest::newRow("empty") << ""
                           << "" << 35000;
}

void TestElmBridgeService::parsesInterfaceString()
{
    QFETCH(QString, text);
    const ElmWifiEndpoint endpoint = ElmInterfaceString::parse(text);
    QTEST(endpoint.host, "host");
    QTEST(endpoint.port, "port");
}

void TestElmBridgeService::formatsInterfaceString_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("default address and port") << "192.168.0.10" << 35000 << "ELM327WIFI";
    QTest::newRow("empty host, port 0") << "" << 0 << "ELM327WIFI";
    QTest::newRow("empty host, other port") << "" << 23 << "ELM327WIFI:192.168.0.10:23";
    QTest::newRow("default address, other port")
        << "192.168.0.10" << 23 << "ELM327WIFI:192.168.0.10:23";
    QTest::newRow("other host, default port") << " 10.0.0.7 " << 35000 << "ELM327WIFI:10.0.0.7";
    QTest::newRow("other host, negative port") << "10.0.0.7" << -5 << "ELM327WIFI:10.0.0.7";
    QTest::newRow("other host and port") << "127.0.0.1" << 35001 << "ELM327WIFI:127.0.0.1:35001";
    // The port used to replace a "%1" in the host.
    QTest::newRow("placeholder in the host") << "elm%1" << 23 << "ELM327WIFI:elm%1:23";
}

void TestElmBridgeService::formatsInterfaceString()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, text);
    QCOMPARE(ElmInterfaceString::format(ElmWifiEndpoint{ host, port }), text);
    // What is written reads back to the same place.
    const ElmWifiEndpoint back = ElmInterfaceString::parse(text);
    QCOMPARE(back.port, port <= 0 ? 35000 : port);
}

void TestElmBridgeService::recognisesLocalBridge_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elmWifi");
    QTest::addColumn<bool>("local");
    QTest::newRow("local bridge") << "ELM327WIFI:127.0.0.1:35000" << true << true;
    QTest::newRow("local bridge, other port") << "elm327wifi:127.0.0.1:4000" << true << true;
    QTest::newRow("localhost name") << "ELM327WIFI:localhost:35000" << true << false;
    QTest::newRow("bare prefix") << "ELM327WIFI" << true << false;
    QTest::newRow("adapter address") << " ELM327WIFI:192.168.0.10" << true << false;
    QTest::newRow("COM port") << "COM3" << false << false;
}

void TestElmBridgeService::recognisesLocalBridge()
{
    QFETCH(QString, text);
    QTEST(ElmInterfaceString::isElmWifi(text), "elmWifi");
    QTEST(ElmInterfaceString::isLocalBridge(text), "local");
}

void TestElmBridgeService::disabledBridgeStaysQuiet()
{
    writeSettings({ { "comPort", "COM5" } });
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;
    QVERIFY(!service.startIfConfigured());
    QVERIFY(!service.isRunning());
    QCOMPARE(service.status(), QStringLiteral("not running: disabled ([elm327] enabled=0)"));
    QCOMPARE(service.notRunningReason(), QStringLiteral("disabled ([elm327] enabled=0)"));
    const QString line = QStringLiteral("ELM327 bridge not started: disabled ([elm327] enabled=0)");
    QVERIFY(log.contains(line, log4cplus::DEBUG_LOG_LEVEL));
    QVERIFY(!log.contains(line, log4cplus::INFO_LOG_LEVEL));
}

void TestElmBridgeService::missingComPortIsAReason()
{
    writeSettings({ { "enabled", true }, { "comPort", "   " } });
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;
    QVERIFY(!service.startIfConfigured());
    QCOMPARE(service.status(), QStringLiteral("not running: no COM port set ([elm327] comPort)"));
    QVERIFY(log.contains(QStringLiteral("ELM327 bridge not started: no COM port set"),
                         log4cplus::WARN_LOG_LEVEL));
}

void TestElmBridgeService::needsALoadedLibrary()
{
    enableBridge(QStringLiteral("COM5"), testsupport::freeTcpPort());
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;
    QVERIFY(!service.startIfConfigured());
    QCOMPARE(service.notRunningReason(), QStringLiteral("EdiabasLib is not loaded"));
    QVERIFY(log.contains(QStringLiteral("ELM327 bridge not started: EdiabasLib is not loaded"),
                         log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!service.bridge());
}

void TestElmBridgeService::refusesBmwEdiabas()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    m_library = std::make_unique<testsupport::StandinLibrary>();
    QVERIFY2(m_library->isValid(), qPrintable(m_library->error()));
    enableBridge(QStringLiteral("COM5"), testsupport::freeTcpPort());
    ElmBridgeService service;
    QVERIFY(!service.startIfConfigured());
    QCOMPARE(service.status(),
             QStringLiteral("not running: BMW EDIABAS is loaded; the ELM327 bridge needs "
                            "EdiabasLib"));
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
}

void TestElmBridgeService::loadLibrary()
{
    // The stand-in answers as BMW EDIABAS unless told otherwise; the bridge needs EdiabasLib.
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    if (!m_library)
        m_library = std::make_unique<testsupport::StandinLibrary>();
    QVERIFY2(m_library->isValid(), qPrintable(m_library->error()));
}

void TestElmBridgeService::waitsForMissingComPortOnItsOwnThread()
{
    loadLibrary();
    QVERIFY(m_library && m_library->isValid());
    const int tcpPort = testsupport::freeTcpPort();
    enableBridge(QStringLiteral("COM5"), tcpPort);
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;
    QSignalSpy states(&service, &ElmBridgeService::stateChanged);

    QVERIFY(service.startIfConfigured());
    QVERIFY(log.contains(QStringLiteral("ELM327 bridge started: COM5 <-> 127.0.0.1:%1 "
                                        "(EdiabasLib ObdComPort=ELM327WIFI:127.0.0.1:%1)")
                             .arg(tcpPort),
                         log4cplus::INFO_LOG_LEVEL));
    QVERIFY(service.bridge());
    QCOMPARE(service.bridge()->thread()->objectName(), QStringLiteral("ElmBridge"));
    QVERIFY(service.bridge()->thread() != QThread::currentThread());
    QCOMPARE(service.notRunningReason(), QString());

    const QString prefix
        = QStringLiteral("waiting for COM port (COM5 <-> 127.0.0.1:%1) - Cannot open COM5: ")
              .arg(tcpPort);
    QTRY_VERIFY2_WITH_TIMEOUT(service.status().startsWith(prefix), qPrintable(service.status()),
                              kWaitMs);
    QVERIFY(service.isRunning());
    QCOMPARE(states.first().first().value<State>(), State::WaitingForSerial);

    // Running: the settings are not read again.
    writeSettings({});
    QVERIFY(service.startIfConfigured());
    QVERIFY(service.isRunning());

    QPointer<ElmSerialBridge> bridge = service.bridge();
    service.stop();
    QCOMPARE(service.status(), QStringLiteral("stopped"));
    QVERIFY(!service.isRunning());
    QVERIFY(!service.bridge());
    QTRY_VERIFY(bridge.isNull());
    QCOMPARE(states.last().first().value<State>(), State::Stopped);

    const qsizetype signalsAfterStop = states.size();
    log.clear();
    service.stop();
    QCOMPARE(states.size(), signalsAfterStop);
    QVERIFY(log.lines().isEmpty());
}

void TestElmBridgeService::relaysOverARealPortAndRestarts()
{
    loadLibrary();
    QVERIFY(m_library && m_library->isValid());
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    const int tcpPort = testsupport::freeTcpPort();
    enableBridge(pty.slavePath(), tcpPort);
    ElmBridgeService service;
    QVERIFY(service.startIfConfigured());
    QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Ready, kWaitMs);
    QCOMPARE(service.status(),
             QStringLiteral("ready (%1 <-> 127.0.0.1:%2)").arg(pty.slavePath()).arg(tcpPort));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(tcpPort));
    QVERIFY(client.waitForConnected(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::ClientConnected, kWaitMs);
    client.write("ATI\r");
    QCOMPARE(pty.readExactly(4, kWaitMs), QByteArray("ATI\r"));
    QVERIFY(pty.write("ELM327 v1.5\r\r>"));
    QByteArray reply;
    QTRY_COMPARE_WITH_TIMEOUT((reply += client.readAll()), QByteArray("ELM327 v1.5\r\r>"), kWaitMs);

    // A restart gives up the client and the port, and opens them again.
    QSignalSpy gone(&client, &QTcpSocket::disconnected);
    QVERIFY(service.restart());
    QVERIFY(gone.count() > 0 || gone.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Ready, kWaitMs);
    service.stop();
    QCOMPARE(service.state(), State::Stopped);
}

void TestElmBridgeService::takenTcpPortIsReported()
{
    loadLibrary();
    QVERIFY(m_library && m_library->isValid());
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    enableBridge(QStringLiteral("COM5"), taken.serverPort());
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;

    QVERIFY(!service.startIfConfigured());
    const QString reason = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(taken.serverPort());
    QCOMPARE(service.notRunningReason(), reason);
    QCOMPARE(service.status(), QStringLiteral("not running: ") + reason);
    QVERIFY(log.contains(QStringLiteral("ELM327 bridge could not start (TCP port %1 in use?)")
                             .arg(taken.serverPort()),
                         log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("Cannot listen on 127.0.0.1:%1: ").arg(taken.serverPort()),
                         log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(!service.bridge());
    QVERIFY(!service.isRunning());
}

void TestElmBridgeService::stuckBridgeThreadIsLeftToFinish()
{
    loadLibrary();
    QVERIFY(m_library && m_library->isValid());
    enableBridge(QStringLiteral("COM5"), testsupport::freeTcpPort());
    LogCollector log(QStringLiteral("elmbridge"));
    ElmBridgeService service;
    QVERIFY(service.startIfConfigured());
    QPointer<QThread> thread = service.bridge()->thread();

    auto busy = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        service.bridge(),
        [busy, release] {
            busy->release();
            release->tryAcquire(1, 60000);
        },
        Qt::QueuedConnection);
    QVERIFY(busy->tryAcquire(1, kWaitMs));

    // Deleting the still running thread object used to abort the whole process here.
    service.stop();
    QVERIFY(log.contains(QStringLiteral("ELM327 bridge thread did not finish in 5 s"),
                         log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(service.state(), State::Stopped);
    QCOMPARE(service.status(), QStringLiteral("stopped"));
    QVERIFY(!service.bridge());
    QVERIFY(thread);
    QVERIFY(thread->isRunning());

    release->release();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), kWaitMs);
}

void TestElmBridgeService::cleanupTestCase()
{
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    m_library.reset();
    m_workDir.reset();
}

QTEST_GUILESS_MAIN(TestElmBridgeService)
#include "tst_elmbridgeservice.moc"
