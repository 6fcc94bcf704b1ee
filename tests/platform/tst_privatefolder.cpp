/*
 * Checks that a private folder is created, or an existing one narrowed, so that its owner alone
 * has rights, and that unsuitable things at its path are refused. Every test gets a new temporary
 * folder and prepares the path inside it: nothing at all, an open folder, a link, a file or a
 * folder of a different owner. Refusals must return false with an explanation. Most of these
 * checks rest on Unix permissions and are skipped on Windows.
 */
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Qt reports the rights of the owner and of the current user as separate flags. Both sets show for
// a folder the user owns, so an exact comparison needs both.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void makesTheFolderAndItsParentsForTheOwnerOnly();
    void narrowsAnOwnFolderThatOthersCouldWrite();
    void refusesWhatIsNoFolderOfItsOwn_data();
    void refusesWhatIsNoFolderOfItsOwn();
    void refusesAFolderOfAnotherUser();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPrivateFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPrivateFolder::makesTheFolderAndItsParentsForTheOwnerOnly()
{
    // Neither "a" nor "b" exists yet, so the call has to create the parents as well.
    const QString path = m_dir->filePath("a/b/Kovr0");
    QString error;
    QVERIFY2(PrivateFolder::ensure(path, &error), qPrintable(error));
    QVERIFY(QFileInfo(path).isDir());
#ifndef Q_OS_WIN
    QCOMPARE(QFileInfo(path).permissions(), kOwnerOnly);
#endif
    // A second call finds it as it left it.
    QVERIFY(PrivateFolder::ensure(path));
}

void TestPrivateFolder::narrowsAnOwnFolderThatOthersCouldWrite()
{
#ifdef Q_OS_WIN
    QSKIP("The temporary folder is per user on Windows");
#else
    const QString path = m_dir->filePath("Kovr0");
    QVERIFY(QDir().mkdir(path));
    // In Qt's flags 0x7777 grants read, write and execute to owner, user, group and others.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));
    QVERIFY(PrivateFolder::ensure(path));
    QCOMPARE(QFileInfo(path).permissions(), kOwnerOnly);
#endif
}

void TestPrivateFolder::refusesWhatIsNoFolderOfItsOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a folder") << "link";
    QTest::newRow("a file") << "file";
}

void TestPrivateFolder::refusesWhatIsNoFolderOfItsOwn()
{
#ifdef Q_OS_WIN
    QSKIP("The temporary folder is per user on Windows");
#else
    QFETCH(QString, kind);
    const QString path = m_dir->filePath("Kovr0");
    const QString planted = m_dir->filePath("planted");
    if (kind == "link") {
        // The target is a real folder of the same user, so the link itself is the one ground for
        // refusal.
        QVERIFY(QDir().mkdir(planted));
        QVERIFY(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::link(planted, path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString error;
    QVERIFY(!PrivateFolder::ensure(path, &error));
    QVERIFY(!error.isEmpty());
    if (kind == "link") // the link's target is not touched
        QCOMPARE(QFileInfo(planted).permissions(), QFileDevice::Permissions(0x7777));
#endif
}

void TestPrivateFolder::refusesAFolderOfAnotherUser()
{
#ifdef Q_OS_WIN
    QSKIP("The temporary folder is per user on Windows");
#else
    // Giving a folder away takes root rights, so an ordinary run skips this test. Under root the
    // folder's new owner differs from the user running the test.
    if (::geteuid() != 0)
        QSKIP("Handing a folder to another user needs root");
    const QString path = m_dir->filePath("Kovr0");
    QVERIFY(QDir().mkdir(path));
    QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    QString error;
    QVERIFY(!PrivateFolder::ensure(path, &error));
    // The wording is checked so that a refusal for some different reason does not pass.
    QVERIFY2(error.contains("another user"), qPrintable(error));
#endif
}

QTEST_APPLESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
