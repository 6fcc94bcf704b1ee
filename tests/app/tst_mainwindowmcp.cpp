/*
 * Makes real main windows from prepared settings and checks when an MCP server exists, which port
 * it holds, what it writes to the logs and how a failed start is reported. A test that needs a
 * server at start-up writes the "mcp" group before it makes the window, as the choice falls while
 * the window is built. Later starts and stops go through the settings dialog, found by object name
 * and driven by clicks. The last two tests keep a slow tool call open from outside and measure
 * that the GUI thread goes on serving input and other requests meanwhile. All tests share the
 * process-wide settings and one credential store, so init() resets both before each test and data
 * row.
 */
#include "app/mainwindow.h"
#include "app/toollaunchers.h"
#include "platform/credentialstore.h"
#include "scripting/mcpserver.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"
#include "shell/ui/settingsdialog.h"
#include "support/logcollector.h"
#include "support/mainwindowrig.h"
#include "support/mcpsdkclient.h"
#include "support/modalanswerer.h"
#include "support/qtmessagecapture.h"
#include "support/rawhttpclient.h"
#include "support/testnet.h"
#include "support/timerlatenessprobe.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

using testsupport::LogCollector;
using testsupport::McpSdkClient;
using testsupport::QtMessageCapture;
using testsupport::RawHttpClient;
using testsupport::RawHttpResponse;
using testsupport::TimerLatenessProbe;

// The main window's MCP server: made from the "mcp" settings at start-up, started and stopped
// from the settings dialog, and gone with the window.
namespace {

const QString kGroup = QString::fromLatin1(McpSettings::kGroup);
// Distinctive enough that a plain substring search through every collected message finds it only
// if it was really written there.
const QString kToken = QStringLiteral("tok-5f1e9c2a77d04b");

// Reads the port back from the server's URL, since most tests configure port 0 and learn the real
// one only after the start. QUrl::port() gives -1 for a URL without a port, which the cast turns
// into 65535, not 0.
quint16 portOf(const McpServer* server)
{
    return static_cast<quint16>(QUrl(server->url()).port());
}

// Tries to bind the port on loopback. The probe closes again when it goes out of scope, so the
// check itself does not keep the port, and the answer holds only for that moment.
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Far above a tick's normal jitter on a loaded machine, far below the waits the tools hold.
constexpr qint64 kLateTickMs = 500;

// One 700 ms job is longer than kLateTickMs, so even a single job that blocked the GUI thread
// would show up as a late tick. Three in a row take about 2.1 s, which leaves the health check
// time to get in between.
const QByteArray kDescription = R"json({ "ecus": { "MOTOR": { "jobs": {
  "SLOW": { "busyMs": 700, "sets": [[ { "name": "R", "format": "text", "value": "late" } ]] }
} } } })json";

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
    void endlessScriptLeavesTheWindowToTheUser();
    void batchOfSlowCallsLeavesTheWindowResponsive();

private:
    // The caller owns the window. Tests end it by leaving the scope or with reset(), and the
    // server has to go with it. It comes back unshown; a test that needs real mouse input shows it
    // itself.
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(QStringList{ "Kovr0" });
    }
    AppSettings& settings() { return *AppSettings::instance(); }

    // Set up once and kept for the whole class, so it outlives each test's window.
    testsupport::MainWindowRig m_rig;
    // Borrowed from m_rig, not owned; null until initTestCase() has run.
    CredentialStore* m_credentials = nullptr;
};

// Runs once before the first test. If the rig cannot be set up, Qt Test runs none of the tests,
// and the rig's own error text is the message.
void TestMainWindowMcp::initTestCase()
{
    QString error;
    QVERIFY2(m_rig.setUp(&error), qPrintable(error));
    m_credentials = &m_rig.credentials();
}

void TestMainWindowMcp::init()
{
    // Opening with Truncate is what empties the file; nothing is written through this handle.
    QFile ini(settings().filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.close();
    // The phone link's server too stays on loopback, on a free port.
    settings().setValue("services", "websocket/bindAddress", QStringLiteral("127.0.0.1"));
    settings().setValue("services", "websocket/port", 0);
    // The token is kept in the credential store, not in the ini file, so emptying the file does
    // not remove it. One left by an earlier test would make the server ask for it and would allow
    // addresses other than loopback. remove() must also succeed with nothing stored, as before the
    // first test.
    QVERIFY(m_credentials->remove(QString::fromLatin1(McpSettings::kBearerTokenName)));
}

// Writes nothing to the "mcp" group, so it also pins the default: with an empty settings file the
// server is off.
void TestMainWindowMcp::disabledSettingMakesNoServer()
{
    // Made before the window, because the message is logged while the window is being built.
    const LogCollector log;
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    QVERIFY(log.contains("MCP server disabled in settings", log4cplus::DEBUG_LOG_LEVEL));
    QVERIFY(!log.contains("MCP server listening"));
}

void TestMainWindowMcp::enabledServerListensAndNeverLogsItsToken()
{
    settings().setValue(kGroup, "enabled", true);
    // Port 0 lets the system pick a free one, so the test cannot collide with a program already
    // running.
    settings().setValue(kGroup, "httpPort", 0);
    QVERIFY(m_credentials->write(QString::fromLatin1(McpSettings::kBearerTokenName), kToken));
    // Both collectors stand outside the inner scope, so they also catch what the window and the
    // server write while shutting down.
    const LogCollector log;
    const QtMessageCapture messages;
    // Kept outside the scope too, as it is needed after the server is gone.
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
        // The same request is sent twice and differs only in the Authorization header, so the
        // change from 401 to 200 can come from the token alone.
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
    // Searches both channels, the log4cplus log and Qt's own messages, and only after the window
    // has ended, so start, refused request, accepted request and shutdown are all covered.
    for (const QString& line : log.messages() + messages.messages())
        QVERIFY2(!line.contains(kToken), qPrintable(line));
    // The server went with the window.
    QVERIFY(portIsFree(port));
}

void TestMainWindowMcp::takenPortLeavesNoServer()
{
    // Holds its port until the test returns; closing it earlier would let the server start.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", taken.serverPort());
    const LogCollector log;
    const QtMessageCapture messages;
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    // The reason itself, where it used to be "port in use?" whatever it was.
    const QString reason
        = QStringLiteral("TCP listen failed on 127.0.0.1:%1 - ").arg(taken.serverPort());
    // The text looked for stops after the dash, so whatever explanation follows it is left open.
    QVERIFY2(log.contains("MCP server failed to start: " + reason, log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    QVERIFY(messages.messages(QtWarningMsg).contains("[McpServer] HTTP transport failed to start"));
    // The window keeps the reason as well, with no settings dialog open.
    QVERIFY(window->mcpStartFailure().startsWith(reason));
}

// Walks one window through running, stopped, started on another port, and settings applied while
// running. Each step builds on the state left by the one before, so the order matters.
void TestMainWindowMcp::settingsDialogStartsAndStopsTheServer()
{
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", 0);
    auto window = makeWindow();
    // A QPointer turns null when the server is deleted, which is how the stop below is proved.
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
    // The field shows the configured 0, while the status line shows the address really in use.
    QCOMPARE(portEdit->text(), QStringLiteral("0"));
    QCOMPARE(status->text(), QStringLiteral("● ") + firstUrl);
    QCOMPARE(status->styleSheet(), QStringLiteral("color: green;"));
    QCOMPARE(button->text(), QStringLiteral("Stop"));

    // A start request while the server runs changes nothing.
    emit dialog->mcpStartRequested(testsupport::freeTcpPort());
    // The signal is emitted by hand because the button reads "Stop" while the server runs, so a
    // click could not make this request.
    QCOMPARE(window->mcpServer(), first.data());
    QCOMPARE(first->url(), firstUrl);

    button->click();
    // Checked with no event loop turn after the click, so the server must be deleted within the
    // click itself; a deferred delete would fail here.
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
    // Starting on the typed port does not store it: the setting is still 0.
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 0);

    // The port's own Apply stores it at once and leaves the running server on its port; text
    // that is no port is refused and stores nothing.
    portEdit->setText(QStringLiteral("13800"));
    dialog->findChild<QPushButton*>("mcpApplyBtn")->click();
    QCOMPARE(settings().value(kGroup, "httpPort").toInt(), 13800);
    QCOMPARE(portOf(window->mcpServer()), port);
    {
        // Must exist before the click: the refusal opens a modal box, and click() would not return
        // until something answered it.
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
    // The stored setting now says disabled, yet the server runs on: the check box counts for the
    // next start-up, not for this window.
    QVERIFY(window->mcpServer() && window->mcpServer()->isRunning());

    window.reset();
    QVERIFY(portIsFree(port));
}

void TestMainWindowMcp::failedStartFromTheDialogLeavesNoServer_data()
{
    QTest::addColumn<QString>("bindHost");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("reason"); // its beginning; %1 the port
    // The one row whose reason holds %1; the test fills in the port only there.
    QTest::newRow("port taken") << "127.0.0.1" << true << "TCP listen failed on 127.0.0.1:%1 - ";
    // Without a token only loopback is served.
    QTest::newRow("every address without a token")
        << "0.0.0.0" << false
        << "refusing to serve on 0.0.0.0 without a bearer token: set a token to serve on any "
           "address other than 127.0.0.1";
    QTest::newRow("host name") << "localhost" << false
                               << "bindHost \"localhost\" is not a numeric IPv4 or IPv6 address; "
                                  "the server does not start";
}

// Leaves "enabled" unset, so the window starts without a server and the dialog's Start button
// makes the first attempt.
void TestMainWindowMcp::failedStartFromTheDialogLeavesNoServer()
{
    QFETCH(QString, bindHost);
    QFETCH(bool, portTaken);
    QFETCH(QString, reason);
    settings().setValue(kGroup, "bindHost", bindHost);
    QTcpServer taken;
    // Opened in every row, though only "port taken" aims the server at it.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 port = portTaken ? taken.serverPort() : testsupport::freeTcpPort();
    auto window = makeWindow();
    QVERIFY(!window->mcpServer());
    QPointer<SettingsDialog> dialog = qobject_cast<SettingsDialog*>(
        window->toolLaunchers().launch(window->findChild<QAction*>("actionSerial_Port_2")));
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("mcpPortEdit")->setText(QString::number(port));
    auto* failure = dialog->findChild<QLabel*>("mcpFailure");
    QVERIFY(failure);
    // isHidden() tells whether the label itself was hidden, whether or not the dialog around it is
    // on screen.
    QVERIFY(failure->isHidden());
    const QtMessageCapture messages;
    const LogCollector log;
    dialog->findChild<QPushButton*>("mcpBtn")->click();
    QVERIFY(!window->mcpServer());
    QCOMPARE(dialog->findChild<QLabel*>("mcpStatus")->text(), QStringLiteral("○ Stopped"));
    QCOMPARE(dialog->findChild<QPushButton*>("mcpBtn")->text(), QStringLiteral("Start"));
    // A refused address must not leave a listener behind. In the "port taken" row the port is held
    // by this test's own socket, so the check would mean nothing.
    if (!portTaken)
        QVERIFY(portIsFree(port));
    // Comes before the arg() call below, so only messages from the start attempt can satisfy it.
    QVERIFY(!messages.messages().isEmpty());

    // The reason word for word, where it used to reach Qt's warning channel only.
    if (reason.contains("%1"))
        reason = reason.arg(port);
    QVERIFY2(log.contains("MCP server failed to start: " + reason, log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    QVERIFY(!failure->isHidden());
    QVERIFY2(failure->text().startsWith("Start failed: " + reason), qPrintable(failure->text()));

    // A start that works clears it.
    settings().setValue(kGroup, "bindHost", QStringLiteral("127.0.0.1"));
    // A new port, since in the "port taken" row the first one is still held.
    dialog->findChild<QLineEdit*>("mcpPortEdit")
        ->setText(QString::number(testsupport::freeTcpPort()));
    dialog->findChild<QPushButton*>("mcpBtn")->click();
    QVERIFY(window->mcpServer());
    QVERIFY(failure->isHidden());
}

void TestMainWindowMcp::endlessScriptLeavesTheWindowToTheUser()
{
    // The client runs as a separate process, so its call reaches the server over the network as a
    // real one would.
    const McpSdkClient client;
    if (!client.isValid())
        QFAIL(qPrintable(client.error()));
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", 0);
    auto window = makeWindow();
    // The mouse click below needs a window that is on screen.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->mcpServer());

    const LogCollector log(QStringLiteral("scripting"));
    const std::unique_ptr<QProcess> run = client.start(
        window->mcpServer()->url(), QString(), "kovra_run_script", R"({"code":"while (true) {}"})");
    // Waits until the script really runs; the long limit covers the start of the client process.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Executing script"), 30000);
    // Started only now, so the window's own start-up does not count as lateness.
    const TimerLatenessProbe probe;

    // Used to wait for the script's 30 s limit: the call held the GUI thread in a nested loop
    // that left user input aside.
    auto* tools = window->findChild<QMenu*>("menuTools");
    QVERIFY(tools);
    QMenuBar* bar = window->menuBar();
    // Clicks the menu's title instead of opening the menu by code, because it is the path of user
    // input that must stay open.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
    QTRY_VERIFY(tools->isVisible());
    // The client still waits and the script thread has not ended, so the menu opened during the
    // script and not after it.
    QCOMPARE(run->state(), QProcess::Running);
    QVERIFY(!log.contains("ScriptThread shutting down"));
    tools->hide();
    // Ten ticks make sure the largest lateness rests on real samples.
    QTRY_VERIFY(probe.ticks() >= 10);
    QVERIFY2(probe.maxLatenessMs() < kLateTickMs,
             qPrintable(QString::number(probe.maxLatenessMs())));

    // Closing the window ends the program's services, the script among them, in the usual time.
    QElapsedTimer closing;
    closing.start();
    QVERIFY(window->close());
    window.reset();
    // Five seconds is well under the script's 30 s limit, so the shutdown must have stopped the
    // script instead of waiting for it to time out.
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(log.contains("ScriptThread shutting down"));
    const McpSdkClient::Run ended = McpSdkClient::finish(*run);
    // The client's call was cut off with the window, so it has to end with exit code 1.
    QVERIFY2(ended.exitCode == 1, ended.output.constData());
}

void TestMainWindowMcp::batchOfSlowCallsLeavesTheWindowResponsive()
{
    QVERIFY(m_rig.standin().useDescription(kDescription));
    settings().setValue(kGroup, "enabled", true);
    settings().setValue(kGroup, "httpPort", 0);
    auto window = makeWindow();
    QVERIFY(window->mcpServer());
    const quint16 port = portOf(window->mcpServer());
    // Reset after the window is made, so the "job" count below starts at 0 for the batch.
    m_rig.standin().resetStats();

    QJsonArray batch;
    for (int id = 1; id <= 3; ++id) {
        batch.append(QJsonObject{
            { "jsonrpc", "2.0" },
            { "id", id },
            { "method", "tools/call" },
            { "params",
              QJsonObject{
                  { "name", "kovra_run_job" },
                  { "arguments", QJsonObject{ { "ecu", "MOTOR" }, { "job", "SLOW" } } } } } });
    }
    RawHttpClient caller;
    QVERIFY(caller.connectTo(port));
    const TimerLatenessProbe probe;
    // Only sends; the answer is read by the exchange({}) further down, which leaves this thread
    // free to make the health check.
    caller.send(RawHttpClient::request("POST", "/mcp", QJsonDocument(batch).toJson()));
    // Used to stop the event loop for the whole batch: a health check waited for all of it.
    QTRY_VERIFY(m_rig.standin().stat("job") >= 1);
    RawHttpClient health;
    QVERIFY(health.connectTo(port));
    QCOMPARE(health.exchange(RawHttpClient::request("GET", "/health")).body, QByteArray("ok"));
    // Fewer than three jobs counted means that the health answer came in the middle of the batch.
    // Had the batch held the event loop, the count would already be 3.
    QVERIFY(m_rig.standin().stat("job") < 3);

    QTRY_COMPARE_WITH_TIMEOUT(m_rig.standin().stat("job"), 3, 10000);
    const RawHttpResponse answer = caller.exchange({});
    QCOMPARE(answer.status, 200);
    const QJsonArray responses = QJsonDocument::fromJson(answer.body).array();
    QCOMPARE(responses.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The answers come back in the order of the calls: ids 1, 2 and 3 at positions 0, 1 and 2.
        QCOMPARE(responses.at(i)["id"].toInt(), i + 1);
        QCOMPARE(responses.at(i)["result"]["structuredContent"]["ok"], QJsonValue(true));
    }
    QVERIFY2(probe.maxLatenessMs() < kLateTickMs,
             qPrintable(QString::number(probe.maxLatenessMs())));
}

QTEST_MAIN(TestMainWindowMcp)
#include "tst_mainwindowmcp.moc"
