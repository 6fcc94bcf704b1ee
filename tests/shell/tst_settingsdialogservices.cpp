/*
 * Works a SettingsDialog with no main window behind it: the tests find widgets by object name,
 * fill fields and click buttons, then check labels, emitted signals and the settings file. Each
 * test builds its own dialog, but the settings behind them are one object shared by the whole
 * process. For that reason init() removes the settings file before every run, and cleanup() checks
 * that no modal box is left over. The port tests take their rows from the _data functions, and the
 * last test drives a real server and runner object by emitting their signals by hand.
 */
#include "jobs/qrunnerthread.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "shell/ui/settingsdialog.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

// Compared with the whole text of the box, so a change to the dialog's wording has to be made here
// too.
const QString kRefusal = QStringLiteral("Port must be a number from 1 to 65535");

// The search covers the whole widget tree and needs both the object name and the type T to match,
// otherwise it gives null. Callers use the result unchecked, so the names here must stay in step
// with the dialog's own.
template<typename T> T* child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

QString statusOf(const QObject& dialog, const char* label)
{
    return child<QLabel>(dialog, label)->text();
}

} // namespace

// The Service page of the settings dialog without a main window: its requests, its port
// fields and the rows of services it was not given. The real services are in the main
// window's tests.
class TestSettingsDialogServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsWithoutServices();
    void startRequestsFallBackToTheDefaultPort_data();
    void startRequestsFallBackToTheDefaultPort();
    void refusedPortsWriteNothing_data();
    void refusedPortsWriteNothing();
    void portApplyWritesAtOnce();
    void destroyedDialogIgnoresItsWorkersSignals();

private:
    AppSettings& settings() { return *AppSettings::instance(); }

    // A member rather than a local, so the directory outlasts initTestCase() and stays for every
    // test.
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
};

void TestSettingsDialogServices::initTestCase()
{
    // QTest runs this before the first init(), so the directory exists before this class first
    // asks for settings().
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

void TestSettingsDialogServices::init()
{
    // Runs before each data row as well as each plain test. The tests that expect a key to be
    // absent rely on it. The result is ignored because there is often no file to remove.
    QFile::remove(settings().filePath());
}

void TestSettingsDialogServices::cleanup()
{
    // A modal box left open would block input to the next test's dialog, so it is reported against
    // the test that left it.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSettingsDialogServices::rowsWithoutServices()
{
    SettingsDialog dialog;
    // Until the main window hands over its services the form's text stands.
    for (const char* label : { "wsStatus", "dbStatus", "runnerStatus", "loggingStatus" })
        QCOMPARE(statusOf(dialog, label), QStringLiteral("○ Unknown"));
    // The stored defaults fill the fields.
    QVERIFY(child<QCheckBox>(dialog, "wsCheck")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "wsPortEdit")->text(), QStringLiteral("33333"));
    QVERIFY(child<QCheckBox>(dialog, "dbCheck")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "mcpCheck")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "mcpPortEdit")->text(), QStringLiteral("13721"));

    // Passing null is not the same as never calling the setter: the labels leave "Unknown" and
    // settle on "Stopped" for the web socket, database and mcp rows, and on "Not available" for
    // runner and logging.
    dialog.setWebSocketServer(nullptr);
    dialog.setDatabaseWorker(nullptr);
    dialog.setRunnerThread(nullptr);
    dialog.setLoggingService(nullptr);
    dialog.setMcpServer(nullptr);
    QCOMPARE(statusOf(dialog, "wsStatus"), QStringLiteral("○ Stopped"));
    QCOMPARE(child<QPushButton>(dialog, "wsBtn")->text(), QStringLiteral("Start"));
    QCOMPARE(statusOf(dialog, "dbStatus"), QStringLiteral("○ Stopped"));
    QCOMPARE(child<QPushButton>(dialog, "dbBtn")->text(), QStringLiteral("Start"));
    QCOMPARE(statusOf(dialog, "runnerStatus"), QStringLiteral("○ Not available"));
    QCOMPARE(statusOf(dialog, "loggingStatus"), QStringLiteral("○ Not available"));
    QCOMPARE(child<QLabel>(dialog, "loggingStatus")->styleSheet(), QStringLiteral("color: gray;"));
    QCOMPARE(statusOf(dialog, "mcpStatus"), QStringLiteral("○ Stopped"));

    // Without a writer, its button asks for a start.
    QSignalSpy dbStart(&dialog, &SettingsDialog::databaseStartRequested);
    // Watched as well because one button serves both requests; a count of 0 shows that the click
    // did not send the two together.
    QSignalSpy dbStop(&dialog, &SettingsDialog::databaseStopRequested);
    child<QPushButton>(dialog, "dbBtn")->click();
    QCOMPARE(dbStart.count(), 1);
    QCOMPARE(dbStop.count(), 0);
}

void TestSettingsDialogServices::startRequestsFallBackToTheDefaultPort_data()
{
    // The same text goes into both port fields, and the two int columns hold the port each start
    // signal must then carry.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("wsPort");
    QTest::addColumn<int>("mcpPort");
    QTest::newRow("empty") << "" << 33333 << 13721;
    QTest::newRow("zero") << "0" << 33333 << 13721;
    QTest::newRow("letters") << "abc" << 33333 << 13721;
    QTest::newRow("negative") << "-1" << 33333 << 13721;
    // 70000 cut down to 16 bits would be 4464, so getting the default shows that the range is
    // checked before the value is narrowed.
    QTest::newRow("above 16 bits") << "70000" << 33333 << 13721;
    // Differs from both defaults, so this row can pass only if the fields are really read.
    QTest::newRow("a port") << "13722" << 13722 << 13722;
}

void TestSettingsDialogServices::startRequestsFallBackToTheDefaultPort()
{
    QFETCH(QString, field);
    QFETCH(int, wsPort);
    QFETCH(int, mcpPort);
    SettingsDialog dialog;
    QSignalSpy wsStart(&dialog, &SettingsDialog::webSocketStartRequested);
    QSignalSpy mcpStart(&dialog, &SettingsDialog::mcpStartRequested);
    child<QLineEdit>(dialog, "wsPortEdit")->setText(field);
    child<QLineEdit>(dialog, "mcpPortEdit")->setText(field);
    child<QPushButton>(dialog, "wsBtn")->click();
    child<QPushButton>(dialog, "mcpBtn")->click();
    QCOMPARE(wsStart.count(), 1);
    // The first argument of the first emission. The count is compared beforehand because a failed
    // QCOMPARE leaves the function, which keeps first() off an empty list.
    QCOMPARE(wsStart.first().first().value<quint16>(), quint16(wsPort));
    QCOMPARE(mcpStart.count(), 1);
    QCOMPARE(mcpStart.first().first().value<quint16>(), quint16(mcpPort));
    // Start never stores the field.
    QVERIFY(!settings().contains("services", "websocket/port"));
    QVERIFY(!settings().contains("mcp", "httpPort"));
}

void TestSettingsDialogServices::refusedPortsWriteNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // Each text makes four rows, twelve in all: either field, refused by its own Apply button or
    // by the dialog's. The other port field keeps its loaded value, so exactly one refusal is
    // expected.
    for (const char* text : { "abc", "0", "70000" }) {
        QTest::addRow("websocket Apply, %s", text) << "wsApplyBtn"
                                                   << "wsPortEdit" << text;
        QTest::addRow("mcp Apply, %s", text) << "mcpApplyBtn"
                                             << "mcpPortEdit" << text;
        QTest::addRow("dialog Apply, websocket %s", text) << "applyButton"
                                                          << "wsPortEdit" << text;
        QTest::addRow("dialog Apply, mcp %s", text) << "applyButton"
                                                    << "mcpPortEdit" << text;
    }
}

void TestSettingsDialogServices::refusedPortsWriteNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    SettingsDialog dialog;
    // Needed for the isVisible() check below, which proves that a refusal leaves the dialog open;
    // a dialog never shown would fail it.
    dialog.show();
    QSignalSpy applied(&dialog, &SettingsDialog::settingsApplied);
    dialog.findChild<QLineEdit*>(field)->setText(text);
    // Must exist before the click, since a modal box can hold click() until something answers it.
    ModalAnswerer answerer;
    dialog.findChild<QPushButton*>(button)->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().text, kRefusal);
    QVERIFY(answerer.boxes().first().warning);
    QCOMPARE(applied.count(), 0);
    QVERIFY(dialog.isVisible());
    // Not a key of any page was written.
    QFile ini(settings().filePath());
    // A missing file and an empty one both count as nothing written. Looking at the whole file
    // also catches values of other pages saved before the port was refused.
    QVERIFY(!ini.exists() || ini.size() == 0);
}

void TestSettingsDialogServices::portApplyWritesAtOnce()
{
    SettingsDialog dialog;
    child<QLineEdit>(dialog, "mcpPortEdit")->setText(QStringLiteral("13722"));
    // Blanks around the number are accepted: " 34000 " is read back as 34000. Both fields are
    // changed before the first click, so the missing websocket key afterwards shows that the mcp
    // button stores its own field alone.
    child<QLineEdit>(dialog, "wsPortEdit")->setText(QStringLiteral(" 34000 "));
    child<QPushButton>(dialog, "mcpApplyBtn")->click();
    QCOMPARE(settings().value("mcp", "httpPort").toInt(), 13722);
    QVERIFY(!settings().contains("services", "websocket/port"));
    child<QPushButton>(dialog, "wsApplyBtn")->click();
    QCOMPARE(settings().value("services", "websocket/port").toInt(), 34000);
}

void TestSettingsDialogServices::destroyedDialogIgnoresItsWorkersSignals()
{
    // Declared before the server because the setup holds only a raw pointer to it; locals are
    // destroyed in reverse order, so the store outlives the server.
    const std::unique_ptr<CredentialStore> credentials = CredentialStore::inMemory();
    WebSocketServer::Setup setup;
    setup.credentials = credentials.get();
    WebSocketServer server(setup);
    QRunnerThread runner(true);
    // On the heap so that it can be destroyed while the server and the runner are still alive.
    auto dialog = std::make_unique<SettingsDialog>();
    dialog->setWebSocketServer(&server);
    dialog->setRunnerThread(&runner);
    QCOMPARE(statusOf(*dialog, "wsStatus"), QStringLiteral("○ Stopped"));
    emit server.listeningChanged(true);
    emit server.clientCountChanged(2);
    // Proves that the dialog really is connected; without it the emissions after reset() would
    // show nothing. The comparison is retried for a while, so an update that arrives through the
    // event loop is also accepted.
    QTRY_COMPARE(statusOf(*dialog, "wsStatus"), QStringLiteral("● 2 clients"));
    dialog.reset();
    emit server.clientCountChanged(3);
    emit server.listeningChanged(true);
    emit runner.statusChanged(QRunnerThread::Status::Running);
    // Delivers whatever the signals queued while their senders still exist. No comparison follows:
    // the test passes if nothing touches the destroyed dialog.
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestSettingsDialogServices)
#include "tst_settingsdialogservices.moc"
