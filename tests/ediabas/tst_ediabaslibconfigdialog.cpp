/*
 * Drives the EdiabasLib configuration dialog as a user would and checks what it shows and what it
 * leaves behind in EdiabasLib.config, the application settings and the ELM bridge. Before each
 * test or data row, init() puts the shared state back to a known start. A test then adjusts the
 * files or settings, opens the dialog through open() with a made-up port list, operates widgets
 * found by object name and reads the results back from disk. A ModalAnswerer records the message
 * boxes and has to exist before the click that raises them. The state must be in place before
 * open(), since the dialog fills its fields from it.
 */
#include "ediabas/ui/ediabaslibconfigdialog.h"

#include "ediabas/serialsettings.h"
#include "elm/elmbridgeconfig.h"
#include "elm/elmbridgeservice.h"
#include "elm/elmsettings.h"
#include "shell/appsettings.h"

#include "support/modalanswerer.h"
#include "support/ptypair.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "support/testnet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using Choice = EdiabasLibConfigDialog::Choice;
using PortInfo = SerialPortScan::PortInfo;

namespace {

// Upper limit for waiting on the adapter test's result; the wait ends as soon as the text appears.
constexpr int kWaitMs = 10000;

// Entries are inserted as they are, so they have to be complete lines such as entry() returns,
// joined with + when there are several.
QByteArray configWith(const QByteArray& entries)
{
    return "<?xml version=\"1.0\"?>\n<configuration>\n  <appSettings>\n" + entries
        + "  </appSettings>\n</configuration>\n";
}

// Neither key nor value is escaped, so both must be free of quotes, ampersands and other
// characters special to XML.
QByteArray entry(const char* key, const char* value)
{
    return QByteArray("    <add key=\"") + key + "\" value=\"" + value + "\"/>\n";
}

// Saves to the process-wide settings, so the values outlive the calling test until the next init()
// overwrites them.
void setBridge(bool enabled, const QString& comPort, int tcpPort)
{
    ElmBridgeConfig cfg;
    cfg.enabled = enabled;
    cfg.comPort = comPort;
    cfg.tcpPort = tcpPort;
    cfg.save();
}

PortInfo port(const QString& name, const QString& manufacturer = QString())
{
    PortInfo info;
    info.portName = name;
    info.manufacturer = manufacturer;
    return info;
}

} // namespace

// One process: the settings file, the bridge service and the loaded stand-in are process-wide.
class TestEdiabasLibConfigDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void opensOnTheConfiguredChoice_data();
    void opensOnTheConfiguredChoice();
    void applyIcomWithoutAddressFindsItAutomatically();
    void plainEnetAfterAutoIcomDropsThePorts();
    void rplusNeedsAnAddress();
    void presetsCopyRplusEntries();
    void applyStdObdWithEmptyPortKeepsSerialSetting();
    void applyElmWifiTakesHostNamesButNoColons_data();
    void applyElmWifiTakesHostNamesButNoColons();
    void testAdapterStopsAndRestartsTheBridge();
    void isDisabledWhenEdiabasLibIsNotLoaded();

private:
    QString configPath() const
    {
        return QDir(m_library->dirPath()).filePath(QStringLiteral("EdiabasLib.config"));
    }
    QString configValue(const char* key) const
    {
        // A new EdiabasLibConfigFile for each call shows what is on disk now, not what was there
        // before an Apply.
        return EdiabasLibConfigFile().readValue(QLatin1String(key));
    }
    std::unique_ptr<EdiabasLibConfigDialog> open(const QList<PortInfo>& ports = {});
    template<typename T> T* child(QWidget* dialog, const char* name)
    {
        // The lookup needs both the object name and a matching widget type. A miss ends the whole
        // run through qFatal(), because callers use the pointer unchecked and QVERIFY cannot be
        // used in a function that returns a value.
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    void choose(QWidget* dialog, int choice)
    {
        auto* combo = child<QComboBox>(dialog, "interfaceCombo");
        // Selects by the item's stored Choice value, so the order of the items does not matter. An
        // absent value would give index -1 and leave nothing selected.
        combo->setCurrentIndex(combo->findData(choice));
    }

    // Members are destroyed in reverse order, so the library object goes before the work
    // directory. Both are created in initTestCase(), where a failure can be reported as a test
    // failure.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<testsupport::StandinLibrary> m_library;
    QTemporaryDir m_bmwDir;
};

void TestEdiabasLibConfigDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(m_bmwDir.isValid());
    qputenv("EDIABAS_CONFIG_DIR", m_bmwDir.path().toLocal8Bit());
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    m_library = std::make_unique<testsupport::StandinLibrary>();
    QVERIFY2(m_library->isValid(), qPrintable(m_library->error()));
}

void TestEdiabasLibConfigDialog::init()
{
    // Set again for each run because isDisabledWhenEdiabasLibIsNotLoaded() changes the identity
    // and does not restore it.
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    // The common starting point is a serial interface on COM1; tests that need something else
    // overwrite the file before opening the dialog.
    QVERIFY(testsupport::writeBytes(
        configPath(), configWith(entry("Interface", "STD:OBD") + entry("ObdComPort", "COM1"))));
    // Presets, bridge settings and the saved serial port would otherwise leak from one test into
    // the next.
    QFile::remove(QDir(m_bmwDir.path()).filePath(QStringLiteral("Rplus.ini")));
    setBridge(false, QString(), ElmSettings::kDefaultTcpPort);
    AppSettings::instance()->remove(QLatin1String(SerialSettings::kGroup),
                                    QLatin1String(SerialSettings::kPortKey));
}

void TestEdiabasLibConfigDialog::cleanup()
{
    // Runs after a failed test too. A failing check returns early from the test function, so
    // stopping the process-wide bridge there could be missed.
    ElmBridgeService::instance()->stop();
}

void TestEdiabasLibConfigDialog::cleanupTestCase()
{
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    qunsetenv("EDIABAS_CONFIG_DIR");
}

std::unique_ptr<EdiabasLibConfigDialog>
TestEdiabasLibConfigDialog::open(const QList<PortInfo>& ports)
{
    // The lambda stands in for the serial port scan, so the machine's real ports have no
    // influence. It holds its own copy of the list, because the caller's temporary is gone once
    // open() returns.
    auto dialog = std::make_unique<EdiabasLibConfigDialog>(nullptr, [ports] { return ports; });
    // Child widgets report isVisible() as true only when their window is shown, and several tests
    // rely on that. A missing exposure merely logs a warning.
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning("dialog not exposed");
    return dialog;
}

void TestEdiabasLibConfigDialog::opensOnTheConfiguredChoice_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<bool>("bridgeEnabled");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("field"); // the widget whose text is checked
    QTest::addColumn<QString>("text");

    // This address and port match the bridge settings that the test saves (COM7, TCP port 35000).
    // The same entries therefore mean the local bridge when it is enabled and an ordinary WiFi
    // adapter when it is not.
    const QByteArray localBridge
        = entry("Interface", "STD:OBD") + entry("ObdComPort", "ELM327WIFI:127.0.0.1:35000");
    QTest::newRow("local bridge, enabled")
        << localBridge << true << int(Choice::ChoiceElmCom) << "elmPortEdit"
        << "COM7";
    QTest::newRow("local bridge, disabled")
        << localBridge << false << int(Choice::ChoiceElmWifi) << "wifiAddressEdit"
        << "127.0.0.1";
    // The two ports after the host mark the entry as an ICOM; the address field shows only the
    // host part.
    QTest::newRow("ENET host with the ICOM ports")
        << entry("Interface", "ENET") + entry("EnetRemoteHost", "192.168.68.40:50160:50161")
        << false << int(Choice::ChoiceIcom) << "icomAddressEdit"
        << "192.168.68.40";
    // With automatic search the host text is the same as for plain ENET, so the separate port
    // entries 50160 and 50161 decide for the ICOM. Its address field stays empty.
    QTest::newRow("ICOM found automatically")
        << entry("Interface", "ENET") + entry("EnetRemoteHost", "auto:all")
            + entry("EnetDiagnosticPort", "50160") + entry("EnetControlPort", "50161")
        << false << int(Choice::ChoiceIcom) << "icomAddressEdit"
        << "";
    QTest::newRow("plain ENET") << entry("Interface", "ENET") + entry("EnetRemoteHost", "auto:all")
                                << false << int(Choice::ChoiceEnet) << "enetHostEdit"
                                << "auto:all";
    QTest::newRow("RPLUS") << entry("Interface", "RPLUS:ICOM_P:Remotehost=10.1.1.2;Port=6802")
                           << false << int(Choice::ChoiceRplus) << "icomAddressEdit"
                           << "10.1.1.2";
    // The serial item is selected without a port, since the file holds no ObdComPort here.
    QTest::newRow("unknown interface opens on the first item")
        << entry("Interface", "EDIC") << false << int(Choice::ChoiceStdObd) << "obdPortEdit"
        << "";
}

void TestEdiabasLibConfigDialog::opensOnTheConfiguredChoice()
{
    QFETCH(QByteArray, entries);
    QFETCH(bool, bridgeEnabled);
    QFETCH(int, choice);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QVERIFY(testsupport::writeBytes(configPath(), configWith(entries)));
    // COM7 is found in the bridge settings only, not in the configuration file, so seeing it in
    // elmPortEdit proves where the dialog took it from.
    setBridge(bridgeEnabled, QStringLiteral("COM7"), 35000);
    const auto dialog = open();
    QCOMPARE(child<QComboBox>(dialog.get(), "interfaceCombo")->currentData().toInt(), choice);
    QCOMPARE(child<QLineEdit>(dialog.get(), qPrintable(field))->text(), text);
    QVERIFY(child<QLineEdit>(dialog.get(), qPrintable(field))->isEnabled());
    QVERIFY(child<QLabel>(dialog.get(), "infoLabel")->text().startsWith("File: "));
    if (choice == Choice::ChoiceElmWifi)
        QCOMPARE(child<QSpinBox>(dialog.get(), "wifiPortSpin")->value(), 35000);
    if (choice == Choice::ChoiceIcom)
        QCOMPARE(child<QLineEdit>(dialog.get(), "icomAddressEdit")->placeholderText(),
                 QStringLiteral("empty = find automatically"));
    // The bridge status belongs to the local serial adapter alone, while the ELM note is shared by
    // both ELM choices.
    QCOMPARE(child<QLabel>(dialog.get(), "bridgeStatusLabel")->isVisible(),
             choice == Choice::ChoiceElmCom);
    QCOMPARE(child<QLabel>(dialog.get(), "elmNoteLabel")->isVisible(),
             choice == Choice::ChoiceElmCom || choice == Choice::ChoiceElmWifi);
}

void TestEdiabasLibConfigDialog::applyIcomWithoutAddressFindsItAutomatically()
{
    // Starts with the bridge enabled so that the last check can see Apply turn it off.
    setBridge(true, QStringLiteral("COM7"), 35000);
    testsupport::ModalAnswerer answerer;
    const auto dialog = open({ port(QStringLiteral("COM1")) });
    choose(dialog.get(), Choice::ChoiceIcom);
    child<QLineEdit>(dialog.get(), "icomAddressEdit")->clear();
    child<QCheckBox>(dialog.get(), "icomAllocateCheck")->setChecked(true);
    child<QPushButton>(dialog.get(), "applyButton")->click();

    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // click() returns only once the modal message has been answered, so the recorded box can be
    // checked right away.
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("EdiabasLib.config updated (Interface=ENET, EnetRemoteHost=auto:all, "
                            "ports 50160/50161). Restart Kovr0 so EDIABAS opens a new session "
                            "with the ICOM."));
    // The empty address became auto:all, and the ports went into entries of their own instead of
    // being appended to the host.
    QCOMPARE(configValue("Interface"), QStringLiteral("ENET"));
    QCOMPARE(configValue("EnetRemoteHost"), QStringLiteral("auto:all"));
    QCOMPARE(configValue("EnetDiagnosticPort"), QStringLiteral("50160"));
    QCOMPARE(configValue("EnetControlPort"), QStringLiteral("50161"));
    QCOMPARE(configValue("EnetIcomAllocate"), QStringLiteral("1"));
    // Another interface switches the bridge off.
    QVERIFY(!ElmBridgeConfig::load().enabled);
}

void TestEdiabasLibConfigDialog::plainEnetAfterAutoIcomDropsThePorts()
{
    QVERIFY(testsupport::writeBytes(
        configPath(),
        configWith(entry("Interface", "ENET") + entry("EnetRemoteHost", "auto:all")
                   + entry("EnetDiagnosticPort", "50160") + entry("EnetControlPort", "50161"))));
    testsupport::ModalAnswerer answerer;
    {
        // The inner scope destroys the first dialog, so the second one has to build its choice
        // from the saved file.
        const auto dialog = open();
        choose(dialog.get(), Choice::ChoiceEnet);
        child<QPushButton>(dialog.get(), "applyButton")->click();
        QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    }
    // isNull() asks for more than a comparison with an empty string, which null and empty QStrings
    // both pass. Had the port entries stayed, auto:all would read as an ICOM again when the dialog
    // is reopened.
    QVERIFY(configValue("EnetDiagnosticPort").isNull());
    QVERIFY(configValue("EnetControlPort").isNull());
    QCOMPARE(configValue("EnetRemoteHost"), QStringLiteral("auto:all"));
    const auto reopened = open();
    QCOMPARE(child<QComboBox>(reopened.get(), "interfaceCombo")->currentData().toInt(),
             int(Choice::ChoiceEnet));
}

void TestEdiabasLibConfigDialog::rplusNeedsAnAddress()
{
    // Comparing the raw bytes also catches a rewrite that keeps the values but changes the layout.
    const QByteArray before = testsupport::readBytes(configPath());
    testsupport::ModalAnswerer answerer;
    const auto dialog = open();
    choose(dialog.get(), Choice::ChoiceRplus);
    // Blanks alone count as no address. Unlike the ICOM choice, RPLUS has no automatic search to
    // fall back on, so Apply warns, keeps the dialog open and writes nothing.
    child<QLineEdit>(dialog.get(), "icomAddressEdit")->setText(QStringLiteral("  "));
    child<QPushButton>(dialog.get(), "applyButton")->click();

    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().warning);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Apply"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Enter the ICOM's IP address."));
    QVERIFY(dialog->isVisible());
    QCOMPARE(testsupport::readBytes(configPath()), before);
}

void TestEdiabasLibConfigDialog::presetsCopyRplusEntries()
{
    // [ICOM] has no REMOTEHOST and gives no preset. [ICOM_W] has no Port and is listed with 6801,
    // while [ICOM_X] keeps its own 7000. With the prompt at index 0 that makes three items.
    QVERIFY(testsupport::writeBytes(QDir(m_bmwDir.path()).filePath(QStringLiteral("Rplus.ini")),
                                    "[ICOM]\n[ICOM_W]\nREMOTEHOST=10.0.0.9\n[ICOM_X]\n"
                                    "REMOTEHOST=10.0.0.7\nPort=7000\n"));
    testsupport::ModalAnswerer answerer;
    const auto dialog = open();
    auto* presets = child<QComboBox>(dialog.get(), "rplusPresetCombo");
    QCOMPARE(presets->count(), 3);
    QCOMPARE(presets->itemText(0), QStringLiteral("(choose to copy)"));
    QCOMPARE(presets->itemText(1), QStringLiteral("ICOM_W  (10.0.0.9:6801)"));
    QCOMPARE(presets->itemText(2), QStringLiteral("ICOM_X  (10.0.0.7:7000)"));

    choose(dialog.get(), Choice::ChoiceRplus);
    QVERIFY(presets->isVisible() && presets->isEnabled());
    auto* address = child<QLineEdit>(dialog.get(), "icomAddressEdit");
    address->setText(QStringLiteral("1.2.3.4"));
    // activated() is the signal for a choice made by the user, and setCurrentIndex() does not send
    // it, so the test emits it directly. Index 0 is only the prompt and must leave the typed
    // address alone.
    emit presets->activated(0);
    QCOMPARE(address->text(), QStringLiteral("1.2.3.4"));
    emit presets->activated(2);
    QCOMPARE(address->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(child<QSpinBox>(dialog.get(), "icomPortSpin")->value(), 7000);

    child<QPushButton>(dialog.get(), "applyButton")->click();
    QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    const EdiabasLibConfigFile file;
    // The preset's section name is saved along with host and port, although only the latter two
    // appear in the fields checked above.
    QCOMPARE(file.rplusInterface().name, QStringLiteral("ICOM_X"));
    QCOMPARE(file.rplusInterface().remoteHost, QStringLiteral("10.0.0.7"));
    QCOMPARE(file.rplusInterface().port, 7000);
}

void TestEdiabasLibConfigDialog::applyStdObdWithEmptyPortKeepsSerialSetting()
{
    AppSettings* settings = AppSettings::instance();
    // COM3 differs from the COM1 in the configuration file, so the checks can tell which of the
    // two stores was changed.
    settings->setValue(QLatin1String(SerialSettings::kGroup),
                       QLatin1String(SerialSettings::kPortKey), QStringLiteral("COM3"));
    testsupport::ModalAnswerer answerer;
    {
        const auto dialog = open();
        // COM1 is gone and nothing is detected: the old port stays, without the notice.
        QCOMPARE(child<QLineEdit>(dialog.get(), "obdPortEdit")->text(), QStringLiteral("COM1"));
        QVERIFY(!child<QLabel>(dialog.get(), "autoDetectLabel")->isVisible());
        child<QLineEdit>(dialog.get(), "obdPortEdit")->clear();
        child<QPushButton>(dialog.get(), "applyButton")->click();
        QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    }
    // The cleared field reaches the configuration file, but the application's own serial setting
    // keeps COM3 instead of being blanked.
    QCOMPARE(configValue("ObdComPort"), QStringLiteral(""));
    QCOMPARE(
        settings
            ->value(QLatin1String(SerialSettings::kGroup), QLatin1String(SerialSettings::kPortKey))
            .toString(),
        QStringLiteral("COM3"));

    // The configured port is now empty and the scan offers COM4, so the dialog fills it in and
    // shows the notice. Applying a real port updates both the file and the serial setting.
    const auto dialog = open({ port(QStringLiteral("COM4"), QStringLiteral("FTDI")) });
    QCOMPARE(child<QLineEdit>(dialog.get(), "obdPortEdit")->text(), QStringLiteral("COM4"));
    QVERIFY(child<QLabel>(dialog.get(), "autoDetectLabel")->isVisible());
    child<QPushButton>(dialog.get(), "applyButton")->click();
    QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    QCOMPARE(configValue("ObdComPort"), QStringLiteral("COM4"));
    QCOMPARE(
        settings
            ->value(QLatin1String(SerialSettings::kGroup), QLatin1String(SerialSettings::kPortKey))
            .toString(),
        QStringLiteral("COM4"));
}

void TestEdiabasLibConfigDialog::applyElmWifiTakesHostNamesButNoColons_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("written"); // empty: refused, the file stays
    // A colon shifts the fields of the written value; a blank cannot be part of an address.
    QTest::newRow("extra colon") << "10.0.0.5:99"
                                 << "";
    QTest::newRow("blank inside") << "elm box"
                                  << "";
    QTest::newRow("IPv6 address") << "fe80::1"
                                  << "";
    QTest::newRow("IPv4 address, trimmed") << " 10.0.0.5 "
                                           << "ELM327WIFI:10.0.0.5:23";
    // Host names used to be refused along with the colons.
    QTest::newRow("host name") << "elm327.local"
                               << "ELM327WIFI:elm327.local:23";
}

void TestEdiabasLibConfigDialog::applyElmWifiTakesHostNamesButNoColons()
{
    QFETCH(QString, address);
    QFETCH(QString, written);
    const QByteArray before = testsupport::readBytes(configPath());
    testsupport::ModalAnswerer answerer;
    const auto dialog = open();
    choose(dialog.get(), Choice::ChoiceElmWifi);
    child<QLineEdit>(dialog.get(), "wifiAddressEdit")->setText(address);
    child<QSpinBox>(dialog.get(), "wifiPortSpin")->setValue(23);
    child<QPushButton>(dialog.get(), "applyButton")->click();
    // Accepted and refused input each raise exactly one box, so the count alone does not tell them
    // apart; the branch below does.
    QCOMPARE(answerer.boxes().size(), 1);
    // All refused rows share one message and leave the file byte for byte as it was.
    if (written.isEmpty()) {
        QVERIFY(answerer.boxes().first().warning);
        QCOMPARE(answerer.boxes().first().text,
                 QStringLiteral("Enter the WiFi adapter's IP address, for example 192.168.0.10."));
        QCOMPARE(testsupport::readBytes(configPath()), before);
        return;
    }
    QVERIFY2(dialog->result() == QDialog::Accepted, qPrintable(answerer.summary()));
    QCOMPARE(configValue("ObdComPort"), written);
    QCOMPARE(configValue("Interface"), QStringLiteral("STD:OBD"));
}

void TestEdiabasLibConfigDialog::testAdapterStopsAndRestartsTheBridge()
{
    // The slave end of the pseudo terminal plays the serial port, while the test answers as the
    // adapter on the other end.
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    const int tcpPort = testsupport::freeTcpPort();
    setBridge(true, pty.slavePath(), tcpPort);
    // The address must carry the same TCP port as the bridge settings, otherwise the dialog would
    // not open on the local bridge choice.
    QVERIFY(testsupport::writeBytes(
        configPath(),
        configWith(entry("Interface", "STD:OBD") + "    <add key=\"ObdComPort\" value=\""
                   + QByteArray::number(tcpPort).prepend("ELM327WIFI:127.0.0.1:") + "\"/>\n")));
    ElmBridgeService* service = ElmBridgeService::instance();
    // The bridge has to be running beforehand, or the stop and restart checked below would prove
    // nothing.
    QVERIFY2(service->startIfConfigured(), qPrintable(service->notRunningReason()));

    testsupport::ModalAnswerer answerer;
    auto dialog = open();
    QCOMPARE(child<QComboBox>(dialog.get(), "interfaceCombo")->currentData().toInt(),
             int(Choice::ChoiceElmCom));
    auto* status = child<QLabel>(dialog.get(), "bridgeStatusLabel");
    QVERIFY(status->text().startsWith("Bridge: "));
    auto* probe = child<QPushButton>(dialog.get(), "probeButton");
    probe->click();
    // Checked directly after the click: the bridge has already let go by the time click() returns,
    // leaving the serial port to the probe. The disabled button prevents a second probe meanwhile.
    QVERIFY(!service->isRunning());
    QVERIFY(!probe->isEnabled());
    QVERIFY(status->text().contains(QStringLiteral("Testing %1 ...").arg(pty.slavePath())));

    // Each reply ends with the adapter's ">" prompt. The ATI and ATRV replies supply the "ELM327
    // v2.1" and "12.6V" in the final status text.
    const QHash<QByteArray, QByteArray> replies{ { "ATZ\r", "\r\rELM327 v2.1\r\r>" },
                                                 { "ATE0\r", "OK\r\r>" },
                                                 { "ATI\r", "ELM327 v2.1\r\r>" },
                                                 { "ATRV\r", "12.6V\r\r>" } };
    QList<QByteArray> received;
    QDeadlineTimer deadline(20000);
    // Short reads let the loop recheck its 20-second limit. An unexpected command gets an empty
    // reply but is still recorded, so the comparison afterwards shows exactly what was sent and in
    // which order.
    while (received.size() < 4 && !deadline.hasExpired()) {
        const QByteArray command = pty.readUntil("\r", 100);
        if (command.isEmpty())
            continue;
        received.append(command);
        QVERIFY(pty.write(replies.value(command)));
    }
    QCOMPARE(received, (QList<QByteArray>{ "ATZ\r", "ATE0\r", "ATI\r", "ATRV\r" }));
    // Keeps processing events until the result reaches the label. The bridge must be running again
    // by then, and the label shows its state in front of the test result.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("Adapter OK: ELM327 v2.1, 12.6V"), kWaitMs);
    QVERIFY(service->isRunning());
    QVERIFY(probe->isEnabled());
    QVERIFY(status->toolTip().contains("ATI"));
    QVERIFY(status->text().startsWith("Bridge: "));
}

void TestEdiabasLibConfigDialog::isDisabledWhenEdiabasLibIsNotLoaded()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    const QByteArray before = testsupport::readBytes(configPath());
    const auto dialog = open();
    QVERIFY(child<QLabel>(dialog.get(), "infoLabel")
                ->text()
                .startsWith("EdiabasLib is not currently loaded."));
    auto* combo = child<QComboBox>(dialog.get(), "interfaceCombo");
    // The file still says COM1, yet the dialog shows the first item with an empty port, so no
    // settings are displayed that do not apply to the loaded library.
    QCOMPARE(combo->currentData().toInt(), int(Choice::ChoiceStdObd));
    // Looking the widgets up as plain QWidget lets one loop cover combo boxes, line edits and
    // buttons; the name in QVERIFY2 tells which one failed.
    for (const char* name : { "interfaceCombo", "obdPortEdit", "enetHostEdit", "applyButton",
                              "icomAddressEdit", "elmPortEdit", "probeButton", "wifiAddressEdit" })
        QVERIFY2(!child<QWidget>(dialog.get(), name)->isEnabled(), name);
    QVERIFY(child<QWidget>(dialog.get(), "closeButton")->isEnabled());
    QVERIFY(child<QLineEdit>(dialog.get(), "obdPortEdit")->text().isEmpty());
    QCOMPARE(testsupport::readBytes(configPath()), before);
}

// The dialog consists of widgets, so this test needs the full application object, not the GUI-less
// main.
QTEST_MAIN(TestEdiabasLibConfigDialog)
#include "tst_ediabaslibconfigdialog.moc"
