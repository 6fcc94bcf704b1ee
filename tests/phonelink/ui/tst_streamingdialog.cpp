/*
 * Plays the relay's side of a streaming session and watches the dialog's side of it. Checking the
 * box opens a connection and sends the token; the relay answers with an id on a line of its own,
 * and from that id come the viewer address, its QR code and the readyToStream signal. Data sent
 * before that point, or with the box cleared, is dropped and counted. Relay and dialog are new for
 * each test, while the credential store and the settings are shared, so init() puts the token and
 * the port back each time. Two tests check the QR drawing on its own.
 */
#include "phonelink/myapptcpclient.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/qrimage.h"
#include "phonelink/ui/streamingdialog.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "support/loopbackrelay.h"
#include "support/tempworkdir.h"
#include "support/testnet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qrcodegen.hpp>

#include <memory>

namespace {

// Plain ASCII, so its length in characters is also the number of bytes the relay must receive
// before it answers.
const QString kToken = QStringLiteral("K0vr0-Rel1");
const QString kRelayHost = QStringLiteral("127.0.0.1");

// Looks for a pixel that is clearly red. Pure red (255, 0, 0) counts and white (255, 255, 255)
// does not, and the wide limits leave room for smoothed letter edges.
bool hasRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 100 && c.blue() < 100)
                return true;
        }
    return false;
}

} // namespace

// The streaming dialog driven through its widgets against a loopback relay.
class TestStreamingDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void showsTheViewerAddressAndItsCode_data();
    void showsTheViewerAddressAndItsCode();
    void qrImageDrawsTheEncodersModules();
    void qrImageOfATooLongTextShowsTheReason();
    void headerLineLeadsEachAuthenticatedStream();
    void clearingBeforeTheAnswerEndsTheClient();
    void relayEndsOrRefuses();
    void closeHidesAndStreamingGoesOn();
    void missingTokenOpensNoConnection();

private:
    QCheckBox* checkBox() const;
    QString address() const;
    QLabel* qrLabel() const;
    void setRelayPort(quint16 port);
    void toggleStreaming();
    // Checks the box and answers the relay's token with id.
    bool startStreaming(const QString& id);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Owned here, while CredentialStore keeps a plain pointer to it; cleanupTestCase() withdraws
    // that pointer before the store is destroyed.
    std::unique_ptr<CredentialStore> m_store;
    std::unique_ptr<testsupport::LoopbackRelay> m_relay;
    std::unique_ptr<StreamingDialog> m_dialog;
};

void TestStreamingDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_store = CredentialStore::inMemory();
    CredentialStore::setInstance(m_store.get());
    AppSettings::instance()->setValue(QString::fromLatin1(PhoneLinkSettings::kStreamingGroup),
                                      QString::fromLatin1(PhoneLinkSettings::kRelayHostKey),
                                      kRelayHost);
}

void TestStreamingDialog::init()
{
    // Written before each test because one of them removes the token.
    QVERIFY(m_store->write(QString::fromLatin1(PhoneLinkSettings::kRelayTokenName), kToken));
    m_relay = std::make_unique<testsupport::LoopbackRelay>();
    QVERIFY(m_relay->port() != 0);
    // The relay gets a new port for each test, so the setting has to follow before a test checks
    // the box.
    setRelayPort(m_relay->port());
    m_dialog = std::make_unique<StreamingDialog>();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestStreamingDialog::cleanup()
{
    // The dialog goes first, and its connection with it, while the relay still stands.
    m_dialog.reset();
    m_relay.reset();
}

void TestStreamingDialog::cleanupTestCase()
{
    CredentialStore::setInstance(nullptr);
}

QCheckBox* TestStreamingDialog::checkBox() const
{
    return m_dialog->findChild<QCheckBox*>(QStringLiteral("chkEnableStreaming"));
}

QString TestStreamingDialog::address() const
{
    return m_dialog->findChild<QLineEdit*>(QStringLiteral("txtUrl"))->text();
}

QLabel* TestStreamingDialog::qrLabel() const
{
    return m_dialog->findChild<QLabel*>(QStringLiteral("lblQRCode"));
}

void TestStreamingDialog::setRelayPort(quint16 port)
{
    AppSettings::instance()->setValue(QString::fromLatin1(PhoneLinkSettings::kStreamingGroup),
                                      QString::fromLatin1(PhoneLinkSettings::kRelayPortKey),
                                      int(port));
}

void TestStreamingDialog::toggleStreaming()
{
    // On the indicator: the box is as wide as the dialog, its text is not.
    QCheckBox* box = checkBox();
    // The point lies 6 pixels in from the left at half height; for a box 20 pixels high that is
    // (6, 10).
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Takes the dialog all the way to a viewer address and returns false at the first step that fails.
// The order is the protocol's: box, connection, token, then the id ended by a newline.
bool TestStreamingDialog::startStreaming(const QString& id)
{
    // Counted before the click, because the relay may have served a connection earlier in the same
    // test; only a higher count proves a new one.
    const int connections = m_relay->connectionCount();
    toggleStreaming();
    return checkBox()->isChecked()
        && QTest::qWaitFor([&] { return m_relay->connectionCount() > connections; })
        && m_relay->waitForReceived(kToken.size()) && m_relay->write(id.toUtf8() + '\n')
        && QTest::qWaitFor([this] { return !m_dialog->viewerUrl().isEmpty(); });
}

void TestStreamingDialog::showsTheViewerAddressAndItsCode_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("query");
    QTest::newRow("letters and digits") << "abc123"
                                        << "url=abc123";
    QTest::newRow("unreserved marks") << "a-b.c_d~e"
                                      << "url=a-b.c_d~e";
    // Left as they are, & would begin another query parameter and # would begin the fragment, so
    // both must be percent-encoded.
    QTest::newRow("ampersand and number sign") << "a&b#c"
                                               << "url=a%26b%23c";
}

void TestStreamingDialog::showsTheViewerAddressAndItsCode()
{
    QFETCH(QString, id);
    QFETCH(QString, query);
    // Set up before the click so that no signal is missed, including one that comes too early.
    QSignalSpy ready(m_dialog.get(), &StreamingDialog::readyToStream);
    QVERIFY(address().isEmpty());
    QVERIFY(qrLabel()->isHidden());
    toggleStreaming();
    QVERIFY(checkBox()->isChecked());
    // Compared at once, without polling: the click itself must set this text, before any event
    // from the socket.
    QCOMPARE(address(), QStringLiteral("Connecting..."));
    QVERIFY(m_relay->waitForReceived(kToken.size()));
    QCOMPARE(m_relay->received(), kToken.toLatin1());
    QTRY_COMPARE(address(), QStringLiteral("Authenticating..."));
    // The token has been sent but the relay has not answered, so the plot must not start yet.
    QVERIFY(ready.isEmpty());
    QVERIFY(m_relay->write(id.toUtf8() + '\n'));
    const QString expected = QStringLiteral("http://127.0.0.1:7593/app/b.html?") + query;
    QTRY_COMPARE(address(), expected);
    QCOMPARE(m_dialog->viewerUrl(), expected);
    QVERIFY(qrLabel()->isVisible());
    // The pixmap is brought to the format of the expected image, since QImage's comparison takes
    // the format into account.
    QCOMPARE(qrLabel()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
             makeQrImage(expected, 160, 4));
    QCOMPARE(ready.count(), 1);
    // The code came in under a dialog that kept its opening size and was cut.
    QTRY_COMPARE(qrLabel()->size(), QSize(160, 160));
    const QWidget* box = m_dialog->findChild<QWidget*>(QStringLiteral("groupBox"));
    // Maps a widget's rectangle into the dialog's coordinates, because rectangles taken relative
    // to different parents cannot be compared.
    const auto within = [&](const QWidget* widget) {
        return QRect(widget->mapTo(m_dialog.get(), QPoint(0, 0)), widget->size());
    };
    // The dialog grows in a later pass than the label; a loaded machine shows the gap.
    QTRY_VERIFY_WITH_TIMEOUT(
        within(box).contains(within(qrLabel())) && m_dialog->rect().contains(within(box)), 10000);
    const QRect code = within(qrLabel());
    // Only visible widgets directly inside the group box are looked at. None of them may overlap
    // the code, or a phone could not scan it.
    for (const QWidget* other : m_dialog->findChildren<QWidget*>()) {
        if (other != qrLabel() && other->isVisible() && other->parentWidget() == box)
            QVERIFY(
                !QRect(other->mapTo(m_dialog.get(), QPoint(0, 0)), other->size()).intersects(code));
    }
}

void TestStreamingDialog::qrImageDrawsTheEncodersModules()
{
    const QString text = QStringLiteral("abc123");
    const qrcodegen::QrCode code
        = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::HIGH);
    // A text this short fits the smallest QR code, 21 modules a side; the numbers below are built
    // on that.
    QCOMPARE(code.getSize(), 21);
    const QImage image = makeQrImage(text, 160, 4);
    // Four border modules on each side make 21 + 8 = 29. Of 160 pixels each module gets 5 whole
    // ones, since 160 / 29 is about 5.5, and 29 * 5 is 145.
    QCOMPARE(image.size(), QSize(145, 145));
    constexpr int kModule = 5;
    // Runs from -4 to 24, so the border is checked too. Outside 0 to 20 a module is expected white
    // without asking the encoder.
    for (int my = -4; my < 25; ++my) {
        for (int mx = -4; mx < 25; ++mx) {
            const bool dark = mx >= 0 && my >= 0 && mx < 21 && my < 21 && code.getModule(mx, my);
            const QRgb expected = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // Both corners of the module: a module size off by one shows at one of them.
            const int left = (mx + 4) * kModule;
            // Module 0 starts at pixel (0 + 4) * 5 = 20 and ends at 24; the last border module,
            // 24, ends at pixel 144.
            const int top = (my + 4) * kModule;
            QCOMPARE(image.pixel(left, top), expected);
            QCOMPARE(image.pixel(left + kModule - 1, top + kModule - 1), expected);
        }
    }
}

void TestStreamingDialog::qrImageOfATooLongTextShowsTheReason()
{
    // Longer than even the largest QR code can hold, so the encoder must refuse it.
    const QString text(3000, QLatin1Char('x'));
    QString reason;
    try {
        // The encoder is made to fail here as well, so the expected message is its own and need
        // not be spelled out in the test.
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::HIGH);
    } catch (const qrcodegen::data_too_long& tooLong) {
        reason = QString::fromUtf8(tooLong.what());
    }
    QVERIFY(!reason.isEmpty());
    const QImage image = makeQrImage(text, 160, 4);
    // The error image has the full size asked for; with no modules to draw, nothing is rounded
    // down.
    QCOMPARE(image.size(), QSize(160, 160));
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
    QVERIFY(hasRed(image));
    QCOMPARE(image, makeErrorImage(160, QStringLiteral("QR Error: ") + reason));
}

void TestStreamingDialog::headerLineLeadsEachAuthenticatedStream()
{
    // The plot window's part: a header line before the next data line after readyToStream.
    bool sendMeta = false;
    int sequence = 0;
    connect(m_dialog.get(), &StreamingDialog::readyToStream, this, [&] { sendMeta = true; });
    const auto feed = [&] {
        if (sendMeta) {
            sendMeta = false;
            m_dialog->sendData("{\"_type\":\"meta\"}\n");
        }
        // The number rises even when the line is dropped, so a gap in what the relay received
        // shows which lines were lost.
        m_dialog->sendData(QByteArray::number(++sequence) + '\n');
    };

    feed(); // streaming off
    toggleStreaming();
    QVERIFY(m_relay->waitForReceived(kToken.size()));
    QTRY_COMPARE(address(), QStringLiteral("Authenticating..."));
    feed(); // not authenticated yet
    QVERIFY(m_relay->write("first\n"));
    QTRY_VERIFY(!m_dialog->viewerUrl().isEmpty());
    feed();
    feed();
    const QByteArray firstStream = kToken.toLatin1() + "{\"_type\":\"meta\"}\n3\n4\n";
    QVERIFY(m_relay->waitForReceived(firstStream.size()));
    QCOMPARE(m_relay->received(), firstStream);

    toggleStreaming();
    feed(); // streaming off again
    QVERIFY(startStreaming(QStringLiteral("second")));
    feed();
    feed();
    const QByteArray secondStream = kToken.toLatin1() + "{\"_type\":\"meta\"}\n6\n7\n";
    QVERIFY(m_relay->waitForReceived(secondStream.size()));
    QCOMPARE(m_relay->received(), secondStream);
    QCOMPARE(m_dialog->droppedCount(), 3);
}

void TestStreamingDialog::clearingBeforeTheAnswerEndsTheClient()
{
    toggleStreaming();
    // A QPointer turns null when its object is deleted, which lets the test see both that the
    // client is still there and when it goes.
    QPointer<MyAppTcpClient> client = m_dialog->relayClient();
    QVERIFY(client);
    QVERIFY(m_relay->waitForReceived(kToken.size()));
    QTRY_COMPARE(address(), QStringLiteral("Authenticating..."));

    toggleStreaming();
    QVERIFY(!checkBox()->isChecked());
    QVERIFY(!m_dialog->relayClient());
    QVERIFY(address().isEmpty());
    // The dialog has let go of the client, but the object still exists: it is deleted later, from
    // the event loop.
    QVERIFY(client);
    // A state change on its way out no longer reaches the dialog.
    emit client->stateChanged(MyAppTcpClient::State::Disconnected);
    QVERIFY(address().isEmpty());
    // Running the event loop carries out the deletion, and the relay then sees its connection end.
    QTRY_VERIFY(client.isNull());
    QTRY_VERIFY(!m_relay->isConnected());
    QVERIFY(address().isEmpty());
    QVERIFY(qrLabel()->isHidden());
}

void TestStreamingDialog::relayEndsOrRefuses()
{
    QVERIFY(startStreaming(QStringLiteral("abc123")));
    m_relay->closeConnection();
    QTRY_COMPARE(address(), QStringLiteral("Disconnected"));
    // The box stays checked after the relay has hung up; only the address and the code are
    // withdrawn.
    QVERIFY(checkBox()->isChecked());
    QVERIFY(qrLabel()->isHidden());
    QVERIFY(m_dialog->viewerUrl().isEmpty());

    // Clearing and checking again makes a new client, here against a port nobody listens on.
    toggleStreaming();
    QVERIFY(address().isEmpty());
    // A port that was free a moment ago, so the connection attempt is refused and does not have to
    // time out.
    const quint16 closed = testsupport::freeTcpPort();
    QVERIFY(closed != 0);
    // Changed while the dialog is open: the new client has to pick up the port when the box is
    // checked.
    setRelayPort(closed);
    toggleStreaming();
    QTRY_COMPARE(address(), QStringLiteral("Error: Connection refused"));
    QVERIFY(checkBox()->isChecked());
    QVERIFY(qrLabel()->isHidden());
    QCOMPARE(m_dialog->relayClient()->state(), MyAppTcpClient::State::Error);
}

void TestStreamingDialog::closeHidesAndStreamingGoesOn()
{
    QVERIFY(startStreaming(QStringLiteral("abc123")));
    const QString url = address();
    QPushButton* close = m_dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Close hides the dialog without ending the stream, so the line sent next must still reach the
    // relay.
    QVERIFY(!m_dialog->isVisible());
    m_dialog->sendData("1\n");
    // The token plus the two bytes of "1" and its newline.
    QVERIFY(m_relay->waitForReceived(kToken.size() + 2));
    QCOMPARE(m_relay->received(), kToken.toLatin1() + "1\n");

    m_dialog->show();
    QCOMPARE(address(), url);
    QVERIFY(checkBox()->isChecked());
    QVERIFY(qrLabel()->isVisible());
}

void TestStreamingDialog::missingTokenOpensNoConnection()
{
    // Removed after the dialog was built, so the dialog has to look for the token when the box is
    // checked.
    QVERIFY(m_store->remove(QString::fromLatin1(PhoneLinkSettings::kRelayTokenName)));
    toggleStreaming();
    QVERIFY(checkBox()->isChecked());
    QCOMPARE(address(), QStringLiteral("Error: relay token not configured"));
    QVERIFY(!m_dialog->relayClient());
    // Gives a connection that was opened by mistake the chance to show up before the count is
    // read.
    QCoreApplication::processEvents();
    QCOMPARE(m_relay->connectionCount(), 0);
    QVERIFY(qrLabel()->isHidden());
}

QTEST_MAIN(TestStreamingDialog)
#include "tst_streamingdialog.moc"
