/*
 * Drives AboutDialog through its named child widgets to check the identity labels, the crash
 * folder link, the update button, the donation area and the credit line. One work folder, one data
 * folder and one local HTTP peer last for the whole run, while init() resets the settings file,
 * the application name and version and the update URL ahead of each row. A check gets a 503 from
 * the peer and ends in a message box, which a ModalAnswerer answers or the dialog's deletion takes
 * down. Checks are found as UpdateManager children of the application object, so the tests can
 * follow one past the life of its dialog.
 */
#include "diagnostics/crashdumpfilter.h"
#include "diagnostics/ui/updatemanager.h"
#include "shell/appsettings.h"
#include "shell/ui/aboutdialog.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

// Searches the whole tree below the dialog by object name and type. The result is null when either
// does not match, so the names used here must stay equal to the object names set in the dialog.
template<typename W> W* part(const QWidget& dialog, const char* name)
{
    return dialog.findChild<W*>(QString::fromLatin1(name));
}

// The target of the one link in a rich-text label.
QUrl linkTarget(const QLabel& label)
{
    // The pattern stops at the first closing quote, so a label with several links yields only the
    // first one.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(label.text());
    // Without a link the result is an empty QUrl, which then differs from the expected target in
    // the caller's comparison.
    if (!match.hasMatch())
        return {};
    QString href = match.captured(1);
    // The label text is markup, so an ampersand in an address is written as an entity there.
    // "a&amp;b" has to become "a&b" again before it is parsed as a URL.
    href.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Strict mode gives an invalid URL for badly encoded text instead of repairing it, so an
    // encoding mistake shows up as a failed comparison.
    return QUrl(href, QUrl::StrictMode);
}

// Looks below the application object, not below a dialog, so the count still holds after the
// dialog that began the check is deleted.
int runningChecks()
{
    return int(QCoreApplication::instance()->findChildren<UpdateManager*>().size());
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void showsTheIdentityGivenAtStartUp_data();
    void showsTheIdentityGivenAtStartUp();
    void crashLinkIsTheCrashHandlersFolderAsAFileUrl();
    void updateButtonWaitsForTheCheckToFinish();
    void closingDuringTheCheckLetsItFinish_data();
    void closingDuringTheCheckLetsItFinish();
    void donationAreaShowsOnlyWithAnAddress();
    void creditLineIsTextNotMarkup();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<QTemporaryDir> m_data;
    // Holds the value from before the run, for cleanupTestCase() to put back.
    QByteArray m_oldDataHome;
    // Answers every update check with a server error, so no check leaves the machine.
    std::unique_ptr<testsupport::RecordingHttpPeer> m_updates;
};

void TestAboutDialog::initTestCase()
{
    // The work folder comes before the first AppSettings::instance() call, which init() makes,
    // because the instance fixes its file path at first use.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // Characters that mean something in a URL, in the folder the crash dumps go to.
    m_data = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                             + QStringLiteral("/data #1 & %20-XXXXXX"));
    QVERIFY(m_data->isValid());
    // Read before the next line overwrites it, or there would be nothing to restore.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    // encodeName() turns the path into the bytes the file system uses, which is the form an
    // environment variable needs.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    m_updates = std::make_unique<testsupport::RecordingHttpPeer>();
    QVERIFY(m_updates->listen());
    m_updates->answer(QStringLiteral("/version.json"),
                      testsupport::CannedReply::text("unavailable", 503));
}

void TestAboutDialog::cleanupTestCase()
{
    // qgetenv() returns an empty array both for an unset variable and for an empty one, so both
    // cases end as unset here.
    if (m_oldDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void TestAboutDialog::init()
{
    // Without the file the next dialog sees defaults, so donation and credit keys written by one
    // test do not reach the next.
    QFile::remove(AppSettings::instance()->filePath());
    // Name and version are set again each time because the "empty" row of the identity test leaves
    // both blank.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kovr0 2.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    AppSettings::instance()->setValue(QStringLiteral("updates"), QStringLiteral("url"),
                                      m_updates->url(QStringLiteral("/version.json")));
}

void TestAboutDialog::showsTheIdentityGivenAtStartUp_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownVersion");
    QTest::newRow("set") << "Kovr0 2.0"
                         << "2026.11.19"
                         << "Kovr0 2.0"
                         << "build 2026.11.19";
    // With both strings blank the dialog is expected to show the fixed name and a dash in place of
    // the build. The dash is not ASCII, hence fromUtf8().
    QTest::newRow("empty") << ""
                           << ""
                           << "Kovr0" << QString::fromUtf8("version \u2014");
}

void TestAboutDialog::showsTheIdentityGivenAtStartUp()
{
    QFETCH(QString, displayName);
    QFETCH(QString, version);
    QFETCH(QString, shownName);
    QFETCH(QString, shownVersion);
    // Replaces the values from init() before the dialog is constructed, since the labels are read
    // straight after construction.
    QGuiApplication::setApplicationDisplayName(displayName);
    QCoreApplication::setApplicationVersion(version);
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Kovr0"));
    QCOMPARE(part<QLabel>(dialog, "lblAppName")->text(), shownName);
    QCOMPARE(part<QLabel>(dialog, "lblVersion")->text(), shownVersion);
}

void TestAboutDialog::crashLinkIsTheCrashHandlersFolderAsAFileUrl()
{
    const QString folder = CrashDumpFilter::crashFolder();
    // Proves that the changed XDG_DATA_HOME took effect. Otherwise the link checks below could
    // pass on a folder without special characters.
    QVERIFY(folder.startsWith(m_data->path()));
    // The link has to be right even while the crash folder has not been created.
    QVERIFY(!QDir(folder).exists());
    // Declared before the dialog, so the list outlives the opener that holds a reference to it.
    QList<QUrl> opened;
    AboutDialog dialog;
    // Records the URL in place of opening it, so the test starts no file manager.
    dialog.setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    auto* label = part<QLabel>(dialog, "lblCrashes");
    // "file:///" + path gave "file:////tmp/data #1 ...", whose '#' began a fragment.
    const QUrl target = linkTarget(*label);
    // The first comparison checks the encoding, the second the way back to the path. In the URL
    // '#' is written %23 and a literal "%20" in the folder name becomes %2520, so neither is read
    // as URL syntax.
    QCOMPARE(target, QUrl::fromLocalFile(folder));
    QCOMPARE(target.toLocalFile(), folder);
    QVERIFY(label->openExternalLinks());
    QVERIFY(label->text().contains(QStringLiteral(">Crash dumps</a>")));

    // Calls the slot directly with the fully encoded text, so the string has to survive being
    // parsed into a URL again.
    dialog.on_lblCrashes_linkActivated(target.toString(QUrl::FullyEncoded));
    QCOMPARE(opened, QList<QUrl>{ QUrl::fromLocalFile(folder) });
}

void TestAboutDialog::updateButtonWaitsForTheCheckToFinish()
{
    AboutDialog dialog;
    dialog.show();
    auto* button = part<QPushButton>(dialog, "btnCheckUpdate");
    QCOMPARE(button->text(), QStringLiteral("Check for Updates"));
    QCOMPARE(button->toolTip(), QStringLiteral("Check if a newer version of Kovr0 is available"));
    // Starts as true, so the check further down also fails if the timer never saw a message box.
    bool enabledUnderTheBox = true;
    QString textUnderTheBox;
    QTimer peek;
    // The button can only be sampled from a timer, because the box runs its own event loop while
    // it is up. Ticks with no message box leave the samples alone.
    connect(&peek, &QTimer::timeout, this, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            enabledUnderTheBox = button->isEnabled();
            textUnderTheBox = button->text();
        }
    });
    peek.start(5);
    ModalAnswerer answerer;

    QTest::mouseClick(button, Qt::LeftButton);
    // The check is asynchronous: the button has to be disabled by the time the click returns,
    // before the reply is handled.
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QString::fromUtf8("Checking\u2026"));
    QCOMPARE(runningChecks(), 1);
    // A second click during the check must not start another one, so the count stays at 1.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(runningChecks(), 1);

    // Runs the event loop until the reply has come, the box has been answered and the button is
    // usable again.
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Check for Updates"));
    QVERIFY(!enabledUnderTheBox);
    QCOMPARE(textUnderTheBox, QString::fromUtf8("Checking\u2026"));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().constFirst().title, QStringLiteral("Update Check Failed"));
    // Retried, since the manager need not be gone at the moment the button comes back.
    QTRY_COMPARE(runningChecks(), 0);
}

void TestAboutDialog::closingDuringTheCheckLetsItFinish_data()
{
    QTest::addColumn<bool>("whileTheBoxIsUp");
    QTest::newRow("before the answer") << false;
    QTest::newRow("while the answer shows") << true;
}

void TestAboutDialog::closingDuringTheCheckLetsItFinish()
{
    QFETCH(bool, whileTheBoxIsUp);
    // On the heap so that the test can delete it at a chosen moment. The QPointer turns null when
    // that happens.
    QPointer<AboutDialog> dialog = new AboutDialog;
    dialog->show();
    QTest::mouseClick(part<QPushButton>(*dialog, "btnCheckUpdate"), Qt::LeftButton);
    QList<UpdateManager*> managers = QCoreApplication::instance()->findChildren<UpdateManager*>();
    QCOMPARE(managers.size(), 1);
    // Also a QPointer, because the manager goes away by itself once the check is over and the test
    // waits for that.
    QPointer<UpdateManager> manager = managers.constFirst();
    // Attached right after the click, before the test waits on the event loop, so the signal is
    // not missed.
    QSignalSpy finished(manager.data(), &UpdateManager::finished);

    std::unique_ptr<ModalAnswerer> answerer;
    QTimer closer;
    // Only one row gets an answerer. In the other the box has to stay up until the timer deletes
    // the dialog beneath it.
    if (whileTheBoxIsUp) {
        // The box is the dialog's child: it goes with it.
        connect(&closer, &QTimer::timeout, this, [&] {
            // Deletes the dialog from inside the box's own event loop. On later ticks the QPointer
            // is null, and deleting null does nothing.
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                delete dialog.data();
        });
        closer.start(5);
    } else {
        // The dialog goes first here, and the answerer then stands ready for a box that may still
        // come.
        delete dialog.data();
        answerer = std::make_unique<ModalAnswerer>();
    }
    // A null pointer means the manager was destroyed after the check. The signal must have come
    // exactly once, in both rows.
    QTRY_VERIFY(manager.isNull());
    QCOMPARE(finished.count(), 1);
    QVERIFY(dialog.isNull());
}

void TestAboutDialog::donationAreaShowsOnlyWithAnAddress()
{
    {
        // The settings file was just removed, so no address is set. The inner scope ends this
        // dialog before the settings change.
        AboutDialog dialog;
        // isHidden() is used because the dialog is not shown: isVisible() would be false for every
        // child, whatever the dialog decided.
        QVERIFY(part<QFrame>(dialog, "donateFrame")->isHidden());
    }
    AppSettings& settings = *AppSettings::instance();
    const QString address = QStringLiteral("https://donate.example.org/kovr0");
    settings.setValue("about", "donationUrl1", address);
    settings.setValue("about", "donationText", "Buy the team a coffee");
    QList<QUrl> opened;
    AboutDialog dialog;
    dialog.setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    QVERIFY(!part<QFrame>(dialog, "donateFrame")->isHidden());
    QCOMPARE(part<QLabel>(dialog, "lblDonate")->text(), QStringLiteral("Buy the team a coffee"));
    auto* first = part<QPushButton>(dialog, "btnDonate1");
    QVERIFY(!first->isHidden());
    QCOMPARE(first->text(), QStringLiteral("donate.example.org"));
    // Only the first address was set, so the second button stays hidden.
    QVERIFY(part<QPushButton>(dialog, "btnDonate2")->isHidden());

    const QPixmap qr = part<QLabel>(dialog, "lblQr")->pixmap();
    QVERIFY(!qr.isNull());
    QVERIFY(qr.width() <= 120 && qr.height() <= 120);
    QCOMPARE(qr.width(), qr.height());
    // A white quiet zone, then the dark corner of the top-left finder pattern.
    const QImage image = qr.toImage();
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::white));
    bool dark = false;
    // Walks the diagonal from the corner over a quarter of the width, for example (0,0) to (29,29)
    // in a 120 pixel image. It crosses the light border and then meets the corner of the finder
    // pattern, whatever the module size is.
    for (int x = 0; x < image.width() / 4 && !dark; ++x)
        dark = QColor(image.pixel(x, x)) == QColor(Qt::black);
    QVERIFY(dark);

    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{ QUrl(address) });
}

void TestAboutDialog::creditLineIsTextNotMarkup()
{
    AppSettings& settings = *AppSettings::instance();
    // Contains both tags and an ampersand, so a credit line put into the rich text unescaped would
    // show bold text and lose the literal tags.
    settings.setValue("about", "creditText", "Made by <b>R&D</b>");
    settings.setValue("about", "creditMail", "team@example.org");
    AboutDialog dialog;
    auto* info = part<QLabel>(dialog, "lblInfo");
    QVERIFY(info->text().contains(QStringLiteral("BMW diagnostic tool")));
    QVERIFY(info->text().contains(QStringLiteral("Made by &lt;b&gt;R&amp;D&lt;/b&gt;")));
    // linkTarget() takes the first link, so the mail address has to be the first one in the label.
    QCOMPARE(linkTarget(*info), QUrl(QStringLiteral("mailto:team@example.org")));
    QVERIFY(info->openExternalLinks());
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
