#include "platform/fileversioninfo.h"
#include "platform/loadedmodulefinder.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TestLoadedModuleFinder : public QObject
{
    Q_OBJECT
private slots:
    void findsMappedLibraryByFileName();
    void unmappedLibraryIsNotFound();
    void libraryWithoutVersionExportHasNoBlock();
    void standInReportsItsVersionBlock();
};

void TestLoadedModuleFinder::findsMappedLibraryByFileName()
{
    // The test links the program library, so it is mapped.
    const auto module = LoadedModuleFinder::find(QStringLiteral("libkovr0.so"));
    QVERIFY(module.mapped);
    QVERIFY(QFileInfo(module.path).isAbsolute());
    QVERIFY(QFileInfo(module.path).isFile());
    QCOMPARE(QFileInfo(module.path).fileName(), QStringLiteral("libkovr0.so"));
}

void TestLoadedModuleFinder::unmappedLibraryIsNotFound()
{
    const auto module = LoadedModuleFinder::find(QStringLiteral("libnot-there-at-all.so"));
    QVERIFY(!module.mapped);
    QVERIFY(module.path.isEmpty());
}

void TestLoadedModuleFinder::libraryWithoutVersionExportHasNoBlock()
{
    const auto module = LoadedModuleFinder::find(QStringLiteral("libkovr0.so"));
    QVERIFY(module.mapped);
    const FileVersionInfo info = FileVersionInfo::read(module.path);
    QVERIFY(!info.hasBlock());
    QVERIFY(!info.hasFixedVersion());
    QVERIFY(info.text(QStringLiteral("CompanyName")).isEmpty());
    // A path with no file behind it gives a result without a block, just like a library that has
    // no version data.
    QVERIFY(!FileVersionInfo::read(QStringLiteral("/nonexistent/libapi64.so")).hasBlock());
}

void TestLoadedModuleFinder::standInReportsItsVersionBlock()
{
    const QByteArray dir = qgetenv("KOVR0_STANDIN_DIR");
    // The folder has to be set by whoever starts the test; when it is absent the test fails rather
    // than skips.
    QVERIFY2(!dir.isEmpty(), "KOVR0_STANDIN_DIR is not set");
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    const QString path = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("libapi64.so"));
    const FileVersionInfo info = FileVersionInfo::read(path);
    QVERIFY(info.hasBlock());
    QVERIFY(info.hasFixedVersion());
    const QStringList parts = info.text(QStringLiteral("FileVersion")).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(info.fileVersionMs(), (parts.at(0).toUInt() << 16) | parts.at(1).toUInt());
    QCOMPARE(info.fileVersionLs(), (parts.at(2).toUInt() << 16) | parts.at(3).toUInt());
    QVERIFY(!info.text(QStringLiteral("CompanyName")).isEmpty());
}

QTEST_GUILESS_MAIN(TestLoadedModuleFinder)
#include "tst_loadedmodulefinder.moc"
