/*
 * Drives the settings dialog's pairing row through its widgets and follows the link it copies into
 * a real browser. A rig supplies a running server with a known secret, and the page folders are
 * set before that server is handed to the dialog. What the row shows may turn up later than the
 * call, so the tests poll for an enabled button or a filled field before checking the rest. The
 * second test withholds first the server and then the page, and expects no link either time.
 */
#include "jobs/jobmetatypes.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/pairingsecretrow.h"
#include "shell/ui/settingsdialog.h"
#include "support/headlesschromium.h"
#include "support/tempworkdir.h"
#include "support/wsserverrig.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString kSecret = QStringLiteral("89abcdef0123456789abcdef01234567");

template<typename T> T* child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// Pairing a page as a user finds it: the WebSocket row of the settings dialog's Service page,
// against a server on loopback whose secret an in-memory credential store holds, and the
// copied link opened in Debian's headless Chromium.
class TestPairingLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secretIsShownOnlyOnRequestAndTheCopiedLinkPairs();
    void withoutServerOrPageNothingIsOffered();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
};

void TestPairingLink::initTestCase()
{
    registerJobMetaTypes();
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

void TestPairingLink::secretIsShownOnlyOnRequestAndTheCopiedLinkPairs()
{
    testsupport::HeadlessChromium chromium;
    QVERIFY2(chromium.isValid(), qPrintable(chromium.error()));
    testsupport::WsServerRig rig(kSecret);
    QVERIFY(rig.port() != 0);
    const QString stored
        = rig.credentials().read(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName)).value;
    // The field and the link are compared with the stored value below, so it is first pinned to
    // the known secret.
    QCOMPARE(stored, kSecret);

    SettingsDialog dialog;
    // The source tree's pages, as they lie beside an installed program.
    dialog.findChild<PairingSecretRow*>()->setPageFolders(qEnvironmentVariable("KOVR0_SOURCE_DIR"),
                                                          m_workDir->path());
    dialog.setWebSocketServer(&rig.server());
    dialog.show();
    auto* secret = child<QLineEdit>(dialog, "wsSecretEdit");
    auto* show = child<QPushButton>(dialog, "wsSecretShowBtn");
    auto* copy = child<QPushButton>(dialog, "wsCopyLinkBtn");
    QVERIFY(secret && show && copy);
    QVERIFY(secret->isVisible() && copy->isVisible());
    // Polls while events run; the steps after it need the secret and the link to be there.
    QTRY_VERIFY(copy->isEnabled());

    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    // Under Password echo displayText() returns mask characters, so not even the first four
    // characters, 89ab, may appear.
    QVERIFY(!secret->displayText().contains(stored.left(4)));
    show->click();
    QCOMPARE(secret->displayText(), stored);
    QCOMPARE(show->text(), QStringLiteral("Hide"));
    show->click();
    QCOMPARE(secret->echoMode(), QLineEdit::Password);

    // Text left on the clipboard must not pass for the copied link.
    QApplication::clipboard()->clear();
    copy->click();
    const QString link = QApplication::clipboard()->text();
    // Only the end is fixed: the front is the page's path, which differs by machine. The port is
    // the one the rig got at run time.
    QVERIFY2(link.endsWith(QStringLiteral("#port=%1&secret=%2").arg(rig.port()).arg(stored)),
             qPrintable(link));
    const QUrl url(link);
    QVERIFY(url.isLocalFile());
    // toLocalFile() leaves out the fragment, so port and secret do not end up in the file name.
    QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("jobcontrol.html"));

    const QHash<QString, QJsonObject> seen
        = chromium.run(QStringLiteral("openpage.mjs"), { link }, 60000);
    QVERIFY2(!seen.isEmpty(), qPrintable(chromium.error()));
    const QJsonObject pasted = seen.value(QStringLiteral("pasted"));
    QVERIFY2(!pasted.contains(QLatin1String("failed")), qPrintable(QJsonDocument(pasted).toJson()));
    QCOMPARE(pasted.value("status").toString(),
             QStringLiteral("Connected to port %1").arg(rig.port()));
    QVERIFY(!pasted.value("pairingShown").toBool());
}

void TestPairingLink::withoutServerOrPageNothingIsOffered()
{
    testsupport::WsServerRig rig(kSecret);
    SettingsDialog dialog;
    auto* row = dialog.findChild<PairingSecretRow*>();
    auto* copy = child<QPushButton>(dialog, "wsCopyLinkBtn");
    dialog.setWebSocketServer(nullptr);
    QVERIFY(!copy->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "wsSecretShowBtn")->isEnabled());

    // A server, but no page where the program looks.
    row->setPageFolders(m_workDir->path(), m_workDir->path());
    dialog.setWebSocketServer(&rig.server());
    // Once the secret has arrived, a disabled copy button can no longer mean that the answer is
    // still on its way; what keeps it disabled is the page that was not found.
    QTRY_VERIFY(!child<QLineEdit>(dialog, "wsSecretEdit")->text().isEmpty());
    QVERIFY(!copy->isEnabled());
    QVERIFY(copy->toolTip().contains(QStringLiteral("www/jobcontrol.html")));
    QVERIFY(row->pageLink().isEmpty());
}

QTEST_MAIN(TestPairingLink)
#include "tst_pairinglink.moc"
