/*
 * Checks AppSettings against real ini files in temporary folders: where the file lies, how entries
 * are addressed, and what happens when a write fails or two threads write. One test goes through
 * the shared instance and has to make the first call to it in the process, because that call fixes
 * the path. The other tests construct an AppSettings of their own on a file in their own folder.
 * Failed writes are judged by the result, the error text, the captured warnings and the content
 * left on disk.
 */
#include "shell/appsettings.h"
#include "support/filesizelimit.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <thread>

namespace {
// At file level because a Qt message handler is a plain function and cannot carry state of its
// own.
QStringList s_warnings;

// While installed it replaces the normal output, so messages of other types are dropped.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
}
} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    void instanceFixesPathAtFirstUse();
    void missingFileGivesDefaults();
    void slashesInGroupOrKeyAddressOneEntry();
    void emptyStringEntryIsContained();
    void removeDropsWholeGroup();
    void readOnlyFileWarnsAndReturns();
    void writeCutShortFailsAndKeepsTheFile();
    void concurrentWritersBothLand();
};

void TestAppSettings::instanceFixesPathAtFirstUse()
{
    testsupport::TempWorkDir work;
    // Worked out while this folder is the current one, which is what the instance uses for its
    // path.
    const QString expected = QDir(work.path()).absoluteFilePath(QStringLiteral("kovra.ini"));
    AppSettings* settings = AppSettings::instance();
    QCOMPARE(settings->filePath(), expected);
    {
        // A second work folder changes the current folder. The path must not follow it.
        testsupport::TempWorkDir other;
        QCOMPARE(AppSettings::instance()->filePath(), expected);
        // Writes while the other folder is current, to show that the data still goes to the first
        // file.
        AppSettings::instance()->setValue(QStringLiteral("ui"), QStringLiteral("fontSize"), 9);
    }
    QVERIFY(QFile::exists(expected));
}

void TestAppSettings::missingFileGivesDefaults()
{
    testsupport::TempWorkDir work;
    AppSettings s(work.filePath(QStringLiteral("kovra.ini")));
    QCOMPARE(s.value("serial", "port", "COM1").toString(), QStringLiteral("COM1"));
    // Without a default a missing key gives an invalid QVariant, which tells it apart from a
    // stored value.
    QVERIFY(!s.value("serial", "port").isValid());
    QVERIFY(!s.contains("serial", "port"));
    // Reading and asking must not create the file.
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("kovra.ini"))));
    // Removing from a missing file used to fail as a write cut short.
    QString error;
    // Removing a key that was not there counts as success, and it must not create the file either.
    QVERIFY2(s.remove("serial", "port", &error), qPrintable(error));
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("kovra.ini"))));
    s.setValue("serial", "port", "COM3");
    QVERIFY(QFile::exists(work.filePath(QStringLiteral("kovra.ini"))));
    QCOMPARE(s.value("serial", "port").toString(), QStringLiteral("COM3"));
}

void TestAppSettings::slashesInGroupOrKeyAddressOneEntry()
{
    testsupport::TempWorkDir work;
    AppSettings s(work.filePath(QStringLiteral("kovra.ini")));
    // Group and key are joined with a slash, so "services" with "database/enabled" and
    // "services/database" with "enabled" name the same entry. The test writes through one form and
    // reads through the other, in both directions.
    s.setValue("services", "database/enabled", true);
    QVERIFY(s.value("services/database", "enabled").toBool());
    s.setValue("services/database", "enabled", false);
    QVERIFY(!s.value("services", "database/enabled").toBool());
}

void TestAppSettings::emptyStringEntryIsContained()
{
    testsupport::TempWorkDir work;
    AppSettings s(work.filePath(QStringLiteral("kovra.ini")));
    s.setValue("ediabas", "implementation", QString());
    // An entry without text still exists, so contains() must not judge by the value.
    QVERIFY(s.contains("ediabas", "implementation"));
}

void TestAppSettings::removeDropsWholeGroup()
{
    testsupport::TempWorkDir work;
    AppSettings s(work.filePath(QStringLiteral("kovra.ini")));
    s.setValue("services", "websocket/port", 33333);
    s.setValue("services", "websocket/enabled", true);
    s.setValue("services", "mcp/port", 13721);
    // "websocket" is a group and not a key here. Removing it has to take everything below it and
    // leave its neighbour "mcp" alone.
    s.remove("services", "websocket");
    QVERIFY(!s.contains("services", "websocket/port"));
    QVERIFY(!s.contains("services", "websocket/enabled"));
    QCOMPARE(s.value("services", "mcp/port").toInt(), 13721);
}

void TestAppSettings::readOnlyFileWarnsAndReturns()
{
    testsupport::TempWorkDir work;
    // Root writes read-only files, so the file sits below a plain file, where nobody can write.
    const QString blocker = work.writeFile(QStringLiteral("blocker"), "x");
    QFile::setPermissions(blocker, QFile::ReadOwner);
    // Uses the plain file as if it were a folder, so opening the path fails for every user.
    const QString path = blocker + QStringLiteral("/kovra.ini");
    AppSettings s(path);
    s_warnings.clear();
    const auto previous = qInstallMessageHandler(captureWarnings);
    s.setValue("services", "websocket/port", 1);
    // Restored before the comparisons, so that their own failure messages are printed as usual.
    qInstallMessageHandler(previous);
    // One failed write has to give exactly one warning.
    QCOMPARE(s_warnings.size(), 1);
    QCOMPARE(s_warnings.first(),
             QStringLiteral("AppSettings: write FAILED for "
                            "\"services/websocket/port\" to \"%1\" status= "
                            "AccessError")
                 .arg(path));
}

void TestAppSettings::writeCutShortFailsAndKeepsTheFile()
{
    // A full disk cut kovra.ini short, losing the keys after the cut, and the write said true.
    testsupport::TempWorkDir work;
    const QString path = work.filePath(QStringLiteral("kovra.ini"));
    AppSettings s(path);
    QVERIFY(s.setValue("serial", "port", "COM3"));
    // The raw bytes are kept to show later that the failed write changed nothing in the file.
    const QByteArray before = testsupport::readBytes(path);
    QString error;
    s_warnings.clear();
    const auto previous = qInstallMessageHandler(captureWarnings);
    {
        // The value below has 2000 characters, so the new content cannot fit into 200 bytes and
        // the write has to stop part way.
        testsupport::FileSizeLimit limit(200);
        if (!limit.isActive()) {
            // QSKIP leaves the function at once, so the handler has to be put back first.
            qInstallMessageHandler(previous);
            QSKIP("no file size limit on this platform");
        }
        // Sorted before "serial", so the cut falls in it.
        QVERIFY(!s.setValue("results", "hiddenPatterns", QString(2000, QLatin1Char('x')), &error));
    }
    qInstallMessageHandler(previous);
    QCOMPARE(
        error,
        QStringLiteral("writing results/hiddenPatterns to %1 failed (IncompleteWrite)").arg(path));
    QCOMPARE(s_warnings.size(), 1);
    // The old file has to survive byte for byte. Partly written content must not replace it.
    QCOMPARE(testsupport::readBytes(path), before);
    QCOMPARE(s.value("serial", "port").toString(), QStringLiteral("COM3"));
    // The object must not go on reporting a value that did not reach the disk.
    QVERIFY(!s.contains("results", "hiddenPatterns"));
    // No copy is left beside it.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{ QStringLiteral("kovra.ini") });
}

void TestAppSettings::concurrentWritersBothLand()
{
    testsupport::TempWorkDir work;
    const QString path = work.filePath(QStringLiteral("kovra.ini"));
    AppSettings s(path);
    // Both threads use the same AppSettings object through this reference, so its own locking is
    // what is tested.
    auto writer = [&s](const QString& prefix) {
        for (int i = 0; i < 200; ++i)
            s.setValue(QStringLiteral("load"), prefix + QString::number(i), i);
    };
    std::thread a(writer, QStringLiteral("a"));
    std::thread b(writer, QStringLiteral("b"));
    // Both threads have to end before the file is read and before the object goes out of scope.
    a.join();
    b.join();
    // Reads through a separate QSettings instead of asking the object that wrote.
    QSettings check(path, QSettings::IniFormat);
    check.beginGroup(QStringLiteral("load"));
    // Two writers with 200 distinct keys each, a0 to a199 and b0 to b199, give 400. A lower count
    // would mean that one writer overwrote the other's keys.
    QCOMPARE(check.childKeys().size(), 400);
}

// No widgets are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
