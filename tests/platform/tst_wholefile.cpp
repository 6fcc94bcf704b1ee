/*
 * Exercises whole-file replacement on real files in a temporary folder. A write must either leave
 * exactly the new bytes at the path, or fail, keep the old bytes and give a reason. Failures are
 * provoked by a file size limit and by a missing folder.
 */
#include "platform/wholefile.h"

#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::readBytes;
using testsupport::writeBytes;

class TestWholeFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void replacesTheWholeFile();
    void shortWriteKeepsTheOldFile();
    void missingFolderFailsWithTheReason();
    void textModeWritesPlatformLineEnds();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWholeFile::init()
{
    // Runs before each test function; assigning a new folder destroys the previous one together
    // with its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestWholeFile::replacesTheWholeFile()
{
    const QString path = m_dir->filePath(QStringLiteral("a.bin"));
    // The old content is longer than the new, so an overwrite without truncation would leave a
    // tail of x.
    QVERIFY(writeBytes(path, QByteArray(100, 'x')));
    QString error;
    QVERIFY2(WholeFile::write(path, "short", &error), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("short"));
    QVERIFY(error.isEmpty());
}

void TestWholeFile::shortWriteKeepsTheOldFile()
{
    // QSaveFile::commit() took a failed final flush for success and put a stub in place.
    const QString path = m_dir->filePath(QStringLiteral("keep.po"));
    const QByteArray old(5000, 'o');
    QVERIFY(writeBytes(path, old));
    QString error;
    {
        // The limit ends with this block, before the folder is read back. Writes of 5000 and 400
        // bytes both exceed 300.
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!WholeFile::write(path, QByteArray(5000, 'n'), &error));
        QVERIFY(!WholeFile::write(path, QByteArray(400, 'n')));
        QCOMPARE(WholeFile::replace(path, QByteArray(400, 'n')), WholeFile::Status::WriteFailed);
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(readBytes(path), old);
    // Hidden entries are listed too, so that a leftover temporary file would show up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("keep.po") });
}

void TestWholeFile::missingFolderFailsWithTheReason()
{
    QString error;
    QVERIFY(!WholeFile::write(m_dir->filePath(QStringLiteral("none/a.txt")), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!WholeFile::write(m_dir->filePath(QStringLiteral("none/a.txt")), "x"));
    QCOMPARE(WholeFile::replace(m_dir->filePath(QStringLiteral("none/a.txt")), "x"),
             WholeFile::Status::OpenFailed);
}

void TestWholeFile::textModeWritesPlatformLineEnds()
{
    const QString path = m_dir->filePath(QStringLiteral("t.txt"));
    QVERIFY(WholeFile::writeText(path, "a\nb\n"));
    QCOMPARE(readBytes(path), testsupport::writtenLineEnds("a\nb\n"));
}

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
