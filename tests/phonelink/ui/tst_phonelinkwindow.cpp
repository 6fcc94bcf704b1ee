/*
 * Tests the phone link window from both sides: clicks and typed text must come out as calls on the
 * server object, and signals from that object must come out as table rows, log lines and a QR
 * code. The window takes its server as a plain QObject, so a recording object can take the real
 * one's place. Calls and signals may be queued, so a test delivers posted events before it
 * compares. Each test opens its own window, while the settings live in one temporary folder shared
 * by the whole run. The last test repeats the path across threads with the real server.
 */
#include "jobs/jobmetatypes.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/phonelinkwindow.h"
#include "phonelink/ui/qrimage.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "support/fakephone.h"
#include "support/tempworkdir.h"
#include "support/wsserverrig.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff");

// Stands in for the server: the same invokables and signals, each call recorded.
class RecordingServer : public QObject
{
    Q_OBJECT
public:
    // Calls in order of arrival, each written as name and arguments, so that one list comparison
    // checks order, values and the absence of extra calls.
    QStringList calls;

    // The window knows its server only as a QObject, so a call has to find its method through the
    // meta-object. Name and parameter types must therefore stay as the real server declares them.
    Q_INVOKABLE void queryPhones(QString target, quint16 port)
    {
        calls << QStringLiteral("queryPhones(%1,%2)").arg(target).arg(port);
    }
    Q_INVOKABLE void setAnswerPhoneScans(bool on)
    {
        calls << QStringLiteral("setAnswerPhoneScans(%1)").arg(on);
    }
    Q_INVOKABLE void connectToPhone(QString ip, quint16 port)
    {
        calls << QStringLiteral("connectToPhone(%1,%2)").arg(ip).arg(port);
    }
    Q_INVOKABLE void disconnectPhone(QString ip, quint16 port)
    {
        calls << QStringLiteral("disconnectPhone(%1,%2)").arg(ip).arg(port);
    }
    Q_INVOKABLE void sendPhoneTest(QString ip, quint16 port)
    {
        calls << QStringLiteral("sendPhoneTest(%1,%2)").arg(ip).arg(port);
    }
    Q_INVOKABLE void reportPhoneConnections() { calls << QStringLiteral("reportPhoneConnections"); }
    Q_INVOKABLE void reportPairingInfo() { calls << QStringLiteral("reportPairingInfo"); }
    Q_INVOKABLE void renewPairingSecret() { calls << QStringLiteral("renewPairingSecret"); }

    // Delivers queued calls first, then hands over the record and leaves it empty. Each comparison
    // thus covers just the calls since the previous one.
    QStringList takeCalls()
    {
        QCoreApplication::sendPostedEvents();
        return std::exchange(calls, {});
    }

signals:
    // The tests emit these by hand to play the server's part; settle() then delivers whatever was
    // queued to the window.
    void phoneReplied(QString ip, quint16 wsPort, QString name, QString reportedIp);
    void phoneDiscovered(QString ip, quint16 port);
    void phoneConnectionChanged(QString ip, quint16 port, QString state);
    void phoneLog(QString line);
    void pairingInfo(QString secret, quint16 port);
};

template<typename T> T* child(const QWidget& window, const char* name)
{
    return window.findChild<T*>(QLatin1String(name));
}

// Finds a button by its exact caption, and returns null if none matches. A button that changes its
// caption, such as Show and Hide, is found under the one it bears at that moment.
QPushButton* button(const QWidget& window, const QString& text)
{
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* candidate : buttons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void click(const QWidget& window, const char* text)
{
    // On failure QVERIFY2 returns from this helper, so a missing button is reported by its caption
    // and the null pointer is not used.
    QPushButton* target = button(window, QLatin1String(text));
    QVERIFY2(target, text);
    target->click();
}

// The log's lines without their time stamps.
QStringList logLines(const QWidget& window)
{
    QStringList lines = child<QPlainTextEdit>(window, "logView")->toPlainText().split('\n');
    for (QString& line : lines)
        line = line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return lines;
}

// Needs an item in every cell of the row, since QTableWidget::item() returns null for a cell that
// was never filled.
QStringList row(const QTableWidget& table, int index)
{
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column)
        cells << table.item(index, column)->text();
    return cells;
}

QVariant setting(const char* group, const char* key)
{
    return AppSettings::instance()->value(QLatin1String(group), QLatin1String(key));
}

} // namespace

// The window through its widgets, against a recording stand-in and once against the real server
// on its thread with a fake phone.
class TestPhoneLinkWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutServerOnlyItsOwnMessages();
    void actionsPostTheirCalls();
    void foundPhonesAreUpdatedInPlace();
    void connectionStatesAreColoured();
    void logKeepsTheLast2000Lines();
    void fieldsAreKeptBetweenOpenings();
    void pairingBoxShowsTheQrCodeAndMasksTheSecret();
    void summaryListsUpIpv4Addresses();
    void connectsAPhoneThroughTheRealServer();

private:
    // Replaces m_window and delivers what the window posted while opening. A null server is
    // allowed and is a case of its own.
    void open(QObject* server);
    QTableWidget& found() { return *child<QTableWidget>(*m_window, "foundTable"); }
    QTableWidget& connections() { return *child<QTableWidget>(*m_window, "connectionsTable"); }
    // Delivers events already posted to objects of this thread. It does not wait for another
    // thread, so the test with the real server polls instead.
    void settle() { QCoreApplication::sendPostedEvents(); }

    // Members are destroyed in reverse order, so the window goes before the server it talks to,
    // and the folder goes last.
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<RecordingServer> m_server;
    std::unique_ptr<PhoneLinkWindow> m_window;
};

void TestPhoneLinkWindow::initTestCase()
{
    registerJobMetaTypes();
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    // Guards the user's own settings: the tests below write to AppSettings, so its file must lie
    // in the temporary folder.
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_dir->path()));
}

void TestPhoneLinkWindow::init()
{
    m_server = std::make_unique<RecordingServer>();
}

void TestPhoneLinkWindow::cleanup()
{
    // The window holds a pointer to the recording server, so it has to go first.
    m_window.reset();
    m_server.reset();
}

void TestPhoneLinkWindow::open(QObject* server)
{
    // make_unique builds the new window before the assignment destroys an old one. A test that
    // wants the old window's closing work done first resets m_window itself.
    m_window = std::make_unique<PhoneLinkWindow>(server);
    m_window->show();
    settle();
}

void TestPhoneLinkWindow::withoutServerOnlyItsOwnMessages()
{
    open(nullptr);
    QCOMPARE(logLines(*m_window),
             QStringList({ "WebSocketServer not available - nothing will work." }));
    // With an address filled in, Connect has no missing input to complain about. Connect, Send
    // query and Test all then add no line, and the two actions that need a selection add one each.
    child<QLineEdit>(*m_window, "phoneIpEdit")->setText(QStringLiteral("10.0.0.9"));
    click(*m_window, "Connect");
    click(*m_window, "Send query");
    click(*m_window, "Test all");
    click(*m_window, "Connect selected");
    click(*m_window, "Test selected (RTT)");
    QCOMPARE(logLines(*m_window),
             QStringList({ "WebSocketServer not available - nothing will work.",
                           "Select a phone in the list first", "Select a connection first" }));
}

void TestPhoneLinkWindow::actionsPostTheirCalls()
{
    open(m_server.get());
    // Opening asks for the connections first and then for the pairing data. Taking the calls here
    // also clears the record for the steps below.
    QCOMPARE(m_server->takeCalls(), QStringList({ "reportPhoneConnections", "reportPairingInfo" }));
    auto* ip = child<QLineEdit>(*m_window, "phoneIpEdit");
    auto* wsPort = child<QSpinBox>(*m_window, "wsPortSpin");

    // Blanks count as no address: a hint goes to the log and no call is posted.
    ip->setText(QStringLiteral("   "));
    click(*m_window, "Connect");
    QCOMPARE(m_server->takeCalls(), QStringList());
    QCOMPARE(logLines(*m_window).last(), QStringLiteral("Enter phone IP first"));
    ip->setText(QStringLiteral(" 10.0.0.9 "));
    wsPort->setValue(18081);
    // Return in the address field does the same as Connect, and the address arrives without its
    // surrounding blanks.
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(m_server->takeCalls(), QStringList({ "connectToPhone(10.0.0.9,18081)" }));

    click(*m_window, "Connect selected");
    QCOMPARE(logLines(*m_window).last(), QStringLiteral("Select a phone in the list first"));
    emit m_server->phoneDiscovered(QStringLiteral("192.168.1.23"), 18090);
    settle();
    QCOMPARE(found().rowCount(), 1);
    // The mouse events below aim at a cell's position, so the window must be on screen and laid
    // out first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // visualItemRect() is in viewport coordinates, which is why the clicks go to the viewport and
    // not to the table.
    const QRect cell = found().visualItemRect(found().item(0, 2));
    QVERIFY(found().viewport()->rect().contains(cell.center()));
    // Qt's item views take a double click as one only on the cell that was pressed before, so a
    // plain click comes first.
    QTest::mouseClick(found().viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(found().viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(ip->text(), QStringLiteral("192.168.1.23"));
    QCOMPARE(wsPort->value(), 18090);
    QCOMPARE(m_server->takeCalls(), QStringList({ "connectToPhone(192.168.1.23,18090)" }));

    child<QLineEdit>(*m_window, "targetEdit")->setText(QStringLiteral(" 10.0.0.255 "));
    child<QSpinBox>(*m_window, "queryPortSpin")->setValue(9998);
    click(*m_window, "Send query");
    click(*m_window, "Test all");
    click(*m_window, "New pairing secret");
    // Testing all phones goes through the same call as testing one, with an empty address and port
    // 0 in place of a phone.
    QCOMPARE(
        m_server->takeCalls(),
        QStringList({ "queryPhones(10.0.0.255,9998)", "sendPhoneTest(,0)", "renewPairingSecret" }));

    click(*m_window, "Disconnect selected");
    QCOMPARE(logLines(*m_window).last(), QStringLiteral("Select a connection first"));
    // An IPv6 address contains colons itself, and the table joins address and port with another
    // one. The selection must still come apart as fe80::1 and 18080.
    emit m_server->phoneConnectionChanged(QStringLiteral("fe80::1"), 18080,
                                          QStringLiteral("connected"));
    settle();
    connections().setCurrentCell(0, 0);
    QCOMPARE(m_window->selectedConnection(),
             std::make_pair(QStringLiteral("fe80::1"), quint16(18080)));
    click(*m_window, "Disconnect selected");
    click(*m_window, "Test selected (RTT)");
    QCOMPARE(m_server->takeCalls(),
             QStringList({ "disconnectPhone(fe80::1,18080)", "sendPhoneTest(fe80::1,18080)" }));

    // Each toggle goes to the server and to the setting the next start reads.
    auto* answer = child<QCheckBox>(*m_window, "answerScansCheck");
    // The starting state is read and not assumed. Two clicks bring box and setting back to it, so
    // later tests find the setting unchanged.
    const bool was = answer->isChecked();
    answer->click();
    QCOMPARE(setting(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kAnswerPhoneScansKey),
             QVariant(!was));
    answer->click();
    QCOMPARE(setting(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kAnswerPhoneScansKey),
             QVariant(was));
    QCOMPARE(m_server->takeCalls(),
             QStringList({ QStringLiteral("setAnswerPhoneScans(%1)").arg(!was),
                           QStringLiteral("setAnswerPhoneScans(%1)").arg(was) }));

    emit m_server->phoneLog(QStringLiteral("from the server"));
    settle();
    QCOMPARE(logLines(*m_window).last(), QStringLiteral("from the server"));
}

void TestPhoneLinkWindow::foundPhonesAreUpdatedInPlace()
{
    open(m_server.get());
    emit m_server->phoneReplied(QStringLiteral("10.0.0.5"), 18080, QStringLiteral("Pixel"),
                                QStringLiteral("10.0.0.5"));
    emit m_server->phoneDiscovered(QStringLiteral("10.0.0.5"), 18081);
    settle();
    QCOMPARE(found().rowCount(), 2);
    // A beacon for a known row keeps what the reply told; a new reply updates it.
    emit m_server->phoneDiscovered(QStringLiteral("10.0.0.5"), 18080);
    settle();
    // Four cells are compared; the fifth holds a time of day that differs from run to run.
    QCOMPARE(row(found(), 0).mid(0, 4), QStringList({ "10.0.0.5", "18080", "Pixel", "10.0.0.5" }));
    // The address a phone reports for itself may differ from the one it answered from. The row is
    // found by the latter, so the first row is updated and no third one appears.
    emit m_server->phoneReplied(QStringLiteral("10.0.0.5"), 18080, QStringLiteral("Pixel 8"),
                                QStringLiteral("192.168.7.7"));
    settle();
    QCOMPARE(found().rowCount(), 2);
    QCOMPARE(row(found(), 0).mid(0, 4),
             QStringList({ "10.0.0.5", "18080", "Pixel 8", "192.168.7.7" }));
    // fromString() gives an invalid time for any other layout, so this checks the form of the
    // stamp and not its value.
    QVERIFY(QTime::fromString(row(found(), 0).at(4), QStringLiteral("HH:mm:ss")).isValid());
    // The second phone was only discovered and never replied, so its name and reported address
    // stay empty.
    QCOMPARE(row(found(), 1).mid(0, 4), QStringList({ "10.0.0.5", "18081", "", "" }));

    click(*m_window, "Clear list");
    QCOMPARE(found().rowCount(), 0);
}

void TestPhoneLinkWindow::connectionStatesAreColoured()
{
    open(m_server.get());
    const QColor text = m_window->palette().color(QPalette::Text);
    // The steps run on one row in this order, so each colour must replace the one before. Red must
    // give way to green, and the last state must return to the plain text colour although its text
    // also begins with "connected".
    const struct
    {
        const char* state;
        QColor colour;
    } steps[] = {
        { "connecting", text },
        { "error", QColor(229, 57, 53) },
        { "connected", QColor(76, 175, 80) },
        { "connected (phone -> Kovra)", text },
    };
    for (const auto& step : steps) {
        emit m_server->phoneConnectionChanged(QStringLiteral("10.0.0.5"), 18080,
                                              QLatin1String(step.state));
        settle();
        // Address and port stay the same throughout, so a state change updates the row and adds
        // none.
        QCOMPARE(connections().rowCount(), 1);
        QCOMPARE(connections().item(0, 1)->text(), QLatin1String(step.state));
        QCOMPARE(connections().item(0, 1)->foreground().color(), step.colour);
    }
    QCOMPARE(connections().item(0, 0)->text(), QStringLiteral("10.0.0.5:18080"));
}

void TestPhoneLinkWindow::logKeepsTheLast2000Lines()
{
    open(m_server.get());
    for (int i = 0; i < 2100; ++i)
        emit m_server->phoneLog(QStringLiteral("line %1").arg(i));
    settle();
    const QStringList lines = logLines(*m_window);
    QCOMPARE(lines.size(), 2000);
    QCOMPARE(lines.first(), QStringLiteral("line 100"));
    // Checked on the raw text, because logLines() removes the stamp: hours, minutes, seconds and
    // three digits of milliseconds.
    QVERIFY(
        QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] line 2099$)"))
            .match(child<QPlainTextEdit>(*m_window, "logView")->toPlainText().split('\n').last())
            .hasMatch());
}

void TestPhoneLinkWindow::fieldsAreKeptBetweenOpenings()
{
    open(m_server.get());
    child<QLineEdit>(*m_window, "targetEdit")->setText(QStringLiteral(" 10.0.0.255 "));
    child<QSpinBox>(*m_window, "queryPortSpin")->setValue(9000);
    child<QLineEdit>(*m_window, "phoneIpEdit")->setText(QStringLiteral(" 10.0.0.9"));
    child<QSpinBox>(*m_window, "wsPortSpin")->setValue(18099);
    // Destroys the window before the settings are read, so its fields must have been stored by the
    // time it is gone.
    m_window.reset();
    using namespace PhoneLinkSettings;
    QCOMPARE(setting(kPhoneLinkGroup, kQueryTargetKey).toString(), QStringLiteral("10.0.0.255"));
    QCOMPARE(setting(kPhoneLinkGroup, kQueryPortKey).toInt(), 9000);
    QCOMPARE(setting(kPhoneLinkGroup, kLastIpKey).toString(), QStringLiteral("10.0.0.9"));
    QCOMPARE(setting(kPhoneLinkGroup, kLastPortKey).toInt(), 18099);

    // The second window has to fill its fields from the settings. They come back trimmed, as they
    // were stored.
    open(m_server.get());
    QCOMPARE(child<QLineEdit>(*m_window, "targetEdit")->text(), QStringLiteral("10.0.0.255"));
    QCOMPARE(child<QSpinBox>(*m_window, "queryPortSpin")->value(), 9000);
    QCOMPARE(child<QLineEdit>(*m_window, "phoneIpEdit")->text(), QStringLiteral("10.0.0.9"));
    QCOMPARE(child<QSpinBox>(*m_window, "wsPortSpin")->value(), 18099);
}

void TestPhoneLinkWindow::pairingBoxShowsTheQrCodeAndMasksTheSecret()
{
    QCOMPARE(PhoneLinkWindow::pairingUrl(QStringLiteral("10.0.0.2"), 33333, kSecret),
             QStringLiteral("kovra://pair?host=10.0.0.2&port=33333&secret=") + kSecret);

    open(m_server.get());
    auto* secret = child<QLineEdit>(*m_window, "secretEdit");
    auto* qr = child<QLabel>(*m_window, "qrLabel");
    // Taken before any pairing data arrives; it is the reference for the state without a code,
    // used again at the end.
    const QImage notListening = qr->pixmap().toImage();
    emit m_server->pairingInfo(kSecret, 33333);
    settle();
    QCOMPARE(secret->text(), kSecret);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    // The host in the code depends on the machine. The first local IPv4 address is expected, or
    // loopback when there is none, so the test also runs without a network.
    QString host = PhoneDiscovery::firstLocalIpv4(PhoneDiscovery::systemInterfaces());
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    const QImage expected = makeQrImage(PhoneLinkWindow::pairingUrl(host, 33333, kSecret), 180, 2);
    // QImage's comparison takes the pixel format into account, and a pixmap may come back in
    // another one, so it is converted first.
    QCOMPARE(qr->pixmap().toImage().convertToFormat(expected.format()), expected);
    QVERIFY(notListening != expected);

    // The same button is clicked twice: after the first click its caption is Hide, and it is
    // looked up under that.
    click(*m_window, "Show");
    QCOMPARE(secret->echoMode(), QLineEdit::Normal);
    click(*m_window, "Hide");
    QCOMPARE(secret->echoMode(), QLineEdit::Password);

    // A stopped server: no code to scan.
    emit m_server->pairingInfo(kSecret, 0);
    settle();
    QCOMPARE(qr->pixmap().toImage(), notListening);
}

void TestPhoneLinkWindow::summaryListsUpIpv4Addresses()
{
    QList<PhoneDiscovery::Interface> interfaces = testsupport::WsServerRig::standInInterfaces();
    PhoneDiscovery::Interface wlan;
    wlan.humanName = QStringLiteral("wlan0");
    wlan.up = true;
    wlan.entries = { { QHostAddress(QStringLiteral("fe80::5")), QHostAddress(), 64 },
                     { QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(), 24 } };
    PhoneDiscovery::Interface down = wlan;
    down.humanName = QStringLiteral("down0");
    down.up = false;
    interfaces << wlan << down;
    // The link-local IPv6 entry of wlan0 is skipped as well, which leaves one address for lan0 and
    // one for wlan0.
    QCOMPARE(PhoneLinkWindow::localIpv4Summary(interfaces),
             QStringLiteral("10.0.0.2 (lan0), 192.168.1.5 (wlan0)"));
    QCOMPARE(PhoneLinkWindow::localIpv4Summary({ interfaces.first() }),
             QStringLiteral("no IPv4 address"));
}

void TestPhoneLinkWindow::connectsAPhoneThroughTheRealServer()
{
    // Store, queue and service are locals the server holds pointers to. They must outlive it, so
    // its thread is ended before this function returns.
    std::unique_ptr<CredentialStore> store = CredentialStore::inMemory();
    QVERIFY(store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), kSecret));
    JobQueue queue;
    JobService service(&queue);
    WebSocketServer::Setup setup;
    setup.queue = &queue;
    setup.jobService = &service;
    setup.credentials = store.get();
    setup.timeIntervalMs = 60000;
    testsupport::WsServerRig::keepToLoopback(setup);
    // Created without a parent, since Qt cannot move an object that has one to another thread.
    auto* server = new WebSocketServer(setup);
    server->moveToWorkerThread();
    // The server belongs to its worker thread from here on, so it is started there through a
    // queued call. Port 0 lets the system pick a free one.
    QMetaObject::invokeMethod(
        server,
        [server] {
            server->setBindAddress(QStringLiteral("127.0.0.1"));
            server->start(0);
        },
        Qt::QueuedConnection);
    QTRY_VERIFY(server->isListening());

    testsupport::FakePhone phone;
    QVERIFY(phone.listen());
    open(server);
    auto* secret = child<QLineEdit>(*m_window, "secretEdit");
    // The secret travels from the store through the server's thread into the window, so it is
    // polled for and not expected at once.
    QTRY_COMPARE(secret->text(), kSecret);
    child<QLineEdit>(*m_window, "phoneIpEdit")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(*m_window, "wsPortSpin")->setValue(phone.port());
    click(*m_window, "Connect");
    QVERIFY(phone.waitForConnections(1));
    QTRY_COMPARE(connections().rowCount(), 1);
    // An open socket is not enough: the state stays at waiting until the phone has sent its hello.
    QTRY_COMPARE(connections().item(0, 1)->text(),
                 QStringLiteral("connected, waiting for pairing"));
    QCOMPARE(connections().item(0, 0)->text(), QStringLiteral("127.0.0.1:%1").arg(phone.port()));

    // The phone answers with the secret as the window shows it, as it would after reading it
    // there. Index 0 is its first connection.
    phone.sendHello(0, secret->text());
    QTRY_COMPARE(connections().item(0, 1)->text(), QStringLiteral("connected"));
    QCOMPARE(connections().item(0, 1)->foreground().color(), QColor(76, 175, 80));
    QTRY_VERIFY(logLines(*m_window).contains(
        QStringLiteral("127.0.0.1:%1 connected, socketId=1").arg(phone.port())));
    click(*m_window, "Test all");
    // The test message must be the newest of at least three frames the phone has received on this
    // connection.
    QVERIFY(phone.waitForFrames(0, 3));
    QCOMPARE(phone.frames(0).last().value("type").toString(), QStringLiteral("kovra-test"));

    // The window goes while its server still exists; then the server is stopped and its thread
    // ended.
    m_window.reset();
    QVERIFY(server->stopAndEndThread(5000));
}

// The moc output is included because both Q_OBJECT classes, the recorder and the test, are defined
// in this source file.
QTEST_MAIN(TestPhoneLinkWindow)
#include "tst_phonelinkwindow.moc"
