#include "app/mainwindow.h"
#include "app/toollaunchers.h"
#include "platform/credentialstore.h"
#include "scripting/mcpserver.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"
#include "shell/ui/settingsdialog.h"
#include "support/logcollector.h"
#include "support/mainwindowrig.h"
#include "support/modalanswerer.h"
#include "support/qtmessagecapture.h"
#include "support/rawhttpclient.h"
#include "support/testnet.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

using testsupport::LogCollector;
using testsupport::QtMessageCapture;
using testsupport::RawHttpClient;

// The main window's MCP server: made from the "mcp" settings at start-up, started and stopped
// from the settings dialog, and gone with the window.
namespace {

const QString kGroup = QString::fromLatin1(McpSettings::kGroup);
const QString kToken = QStringLiteral("tok-5f1e9c2a77d04b");

quint16 portOf(const McpServer* server)
{
    return static_cast<quint16>(QUrl(server->url()).port());
}

bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

// One process, one kovra.ini (fixed at first use): each test starts from an emptied file.
class TestMainWindowMcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void disabledSettingMakesNoServer();
    void enabledServerListensAndNeverLogsItsToken();
    void takenPortLeavesNoServer();
    void settingsDialogStartsAndStopsTheServer();
    void failedStartFromTheDialogLeavesNoServer_data();
    void failedStartFromTheDialogLeavesNoServer();

private:
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(QStringList{ "Kovr0" });
    }
    AppSettings& settings() { return *AppSettings::instance(); }

    testsupport::MainWindowRig m_rig;
    CredentialStore* m_credentials = nullptr;
};

void TestMainWindowMcp::initTestCase()
{
    QString error;
    QVERIFY2(m_rig.setUp(&error), qPrintable(error));
    m_credentials = &m_rig.credentials();
}

void TestMainWindowMcp::init()
{
    QFile ini(settings().filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.close();
    // The phone link's server too stays on loopback, on a free port.
    settings().setValue("services", "websocket/bindAddress", QStringLiteral("127.0.0.1"));
    settings().setValue("services", "websocket/port", 0);
    QVERIFY(m_credentials->remove(QString::fromLatin1(McpSettings::kBearerTokenName)));
}

void TestMainWindowMcp::disabledSettingMakesNoServer()
{
    const LogCollector log;
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    QVERIFY(log.contains("MCP server disabled in settings", log4cplus::DEBUG_LOG_LEVEL));
    QVERIFY(!log.contains("MCP server listening"));
}

void TestMainWindowMcp::enabledServerListensAndNeverLogsItsToken()
{
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", 0);
    QVERIFY(m_credentials->write(QString::fromLatin1(McpSettings::kBearerTokenName), kToken));
    const LogCollector log;
    const QtMessageCapture messages;
    quint16 port = 0;
    {
        auto window = makeWindow();
        McpServer* server = window->mcpServer();
        QVERIFY(server);
        QVERIFY(server->isRunning());
        port = portOf(server);
        QVERIFY(port != 0);
        QVERIFY2(log.contains(
                     QStringLiteral("MCP server listening at http://127.0.0.1:%1/mcp").arg(port),
                     log4cplus::INFO_LOG_LEVEL),
                 qPrintable(log.messages(log4cplus::INFO_LOG_LEVEL).join('\n')));

        // The server asks for the token kept in the credential store.
        RawHttpClient client;
        QVERIFY(client.connectTo(port));
        const QByteArray list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
        QCOMPARE(client
                     .exchange(RawHttpClient::request("POST", "/mcp", list,
                                                      { "Content-Type: application/json" }))
                     .status,
                 401);
        const QByteArray bearer = "Authorization: Bearer " + kToken.toUtf8();
        QCOMPARE(client
                     .exchange(RawHttpClient::request("POST", "/mcp", list,
                                                      { "Content-Type: application/json", bearer }))
                     .status,
                 200);
    }
    for (const QString& line : log.messages() + messages.messages())
        QVERIFY2(!line.contains(kToken), qPrintable(line));
    // The server went with the window.
    QVERIFY(portIsFree(port));
}

void TestMainWindowMcp::takenPortLeavesNoServer()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", taken.serverPort());
    const LogCollector log;
    const QtMessageCapture messages;
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    QVERIFY(log.contains("MCP server failed to start (port in use?)", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(messages.messages(QtWarningMsg).contains("[McpServer] HTTP transport failed to start"));
}

void TestMainWindowMcp::settingsDialogStartsAndStopsTheServer()
{
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", 0);
    auto window = makeWindow();
    QPointer<McpServer> first = window->mcpServer();
    QVERIFY(first);
    const QString firstUrl = first->url();

    auto* action = window->findChild<QAction*>("actionSerial_Port_2");
    QVERIFY(action);
    QPointer<SettingsDialog> dialog
        = qobject_cast<SettingsDialog*>(window->toolLaunchers().launch(action));
    QVERIFY(dialog);
    auto* status = dialog->findChild<QLabel*>("mcpStatus");
    auto* button = dialog->findChild<QPushButton*>("mcpBtn");
    auto* portEdit = dialog->findChild<QLineEdit*>("mcpPortEdit");
    QVERIFY(status && button && portEdit);
    QCOMPARE(portEdit->text(), QStringLiteral("0"));
    QCOMPARE(status->text(), QStringLiteral("● ") + firstUrl);
    QCOMPARE(status->styleSheet(), QStringLiteral("color: green;"));
    QCOMPARE(button->text(), QStringLiteral("Stop"));

    // A start request while the server runs changes nothing.
    emit dialog->mcpStartRequested(testsupport::freeTcpPort());
    QCOMPARE(window->mcpServer(), first.data());
    QCOMPARE(first->url(), firstUrl);

    button->click();
    QVERIFY(!first);
    QVERIFY(!window->mcpServer());
    QCOMPARE(status->text(), QStringLiteral("○ Stopped"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color: gray;"));
    QCOMPARE(button->text(), QStringLiteral("Start"));

    // The dialog's port wins over "httpPort".
    const quint16 port = testsupport::freeTcpPort();
    portEdit->setText(QString::number(port));
    button->click();
    QVERIFY(window->mcpServer());
    QCOMPARE(portOf(window->mcpServer()), port);
    QCOMPARE(status->text(), QStringLiteral("● http://127.0.0.1:%1/mcp").arg(port));
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 0);

    // The port's own Apply stores it at once and leaves the running server on its port; text
    // that is no port is refused and stores nothing.
    portEdit->setText(QStringLiteral("13800"));
    dialog->findChild<QPushButton*>("mcpApplyBtn")->click();
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 13800);
    QCOMPARE(portOf(window->mcpServer()), port);
    {
        testsupport::ModalAnswerer answerer;
        portEdit->setText(QStringLiteral("port"));
        dialog->findChild<QPushButton*>("mcpApplyBtn")->click();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().text,
                 QStringLiteral("Port must be a number from 1 to 65535"));
    }
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 13800);

    // Apply stores the check box and the port field, and leaves the running server alone.
    dialog->findChild<QCheckBox*>("mcpCheck")->setChecked(false);
    portEdit->setText(QStringLiteral("13801"));
    // The window's server listens on any free port (0), which Apply would refuse.
    dialog->findChild<QLineEdit*>("wsPortEdit")->setText(QStringLiteral("33333"));
    dialog->findChild<QPushButton*>("applyButton")->click();
    QCOMPARE(settings().value(kGroup, "enabled").toBool(), false);
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 13801);
    QVERIFY(window->mcpServer() && window->mcpServer()->isRunning());

    window.reset();
    QVERIFY(portIsFree(port));
}

void TestMainWindowMcp::failedStartFromTheDialogLeavesNoServer_data()
{
    QTest::addColumn<QString>("bindHost");
    QTest::addColumn<bool>("portTaken");
    QTest::newRow("port taken") << "127.0.0.1" << true;
    // Without a token only loopback is served.
    QTest::newRow("every address without a token") << "0.0.0.0" << false;
}

void TestMainWindowMcp::failedStartFromTheDialogLeavesNoServer()
{
    QFETCH(QString, bindHost);
    QFETCH(bool, portTaken);
    settings().setValue(kGroup, "bindHost", bindHost);
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 port = portTaken ? taken.serverPort() : testsupport::freeTcpPort();
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    QPointer<SettingsDialog> dialog = qobject_cast<SettingsDialog*>(
        window->toolLaunchers().launch(window->findChild<QAction*>("actionSerial_Port_2")));
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("mcpPortEdit")->setText(QString::number(port));
    const QtMessageCapture messages;
    dialog->findChild<QPushButton*>("mcpBtn")->click();
    QVERIFY(!window->mcpServer());
    QCOMPARE(dialog->findChild<QLabel*>("mcpStatus")->text(), QStringLiteral("○ Stopped"));
    QCOMPARE(dialog->findChild<QPushButton*>("mcpBtn")->text(), QStringLiteral("Start"));
    if (!portTaken)
        QVERIFY(portIsFree(port));
    QVERIFY(!messages.messages().isEmpty());
}

QTEST_MAIN(TestMainWindowMcp)
#include "tst_mainwindowmcp.moc"
