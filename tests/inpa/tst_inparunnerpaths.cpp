/*
 * Checks how the runner finds the folder with the ECU files and how it names a call log. The
 * folder tests build a small tree in a temporary folder and compare both the returned path and the
 * log lines, which tell whether the configured folder or the fallback was used. The naming test
 * works on path texts and a fixed time alone and creates no files.
 */
#include "inpa/inparunnerpaths.h"
#include "support/logcollector.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using testsupport::LogCollector;

class TestInpaRunnerPaths : public QObject
{
    Q_OBJECT
private slots:
    void ecuFolderFallbackLooksThreeParentsUp_data();
    void ecuFolderFallbackLooksThreeParentsUp();
    void configuredEcuFolderWinsWhenItExists();
    void callLogIsNamedAfterScriptAndTimeInTheConfiguredFolder();
};

// ecuIn is the folder to create, relative to the temporary root. An empty text stands for the last
// case, where a plain file is created in its place.
void TestInpaRunnerPaths::ecuFolderFallbackLooksThreeParentsUp_data()
{
    QTest::addColumn<QString>("ecuIn");
    QTest::addColumn<bool>("found");
    // The search starts in a/b/c/d.
    QTest::newRow("in the start folder") << "a/b/c/d/ecu" << true;
    // The folder has to be found whatever its case, also on file systems that tell upper from
    // lower case.
    QTest::newRow("first parent, upper case") << "a/b/c/ECU" << true;
    QTest::newRow("third parent") << "a/ecu" << true;
    QTest::newRow("fourth parent is too far") << "ecu" << false;
    QTest::newRow("a file named ecu is no folder") << "" << false;
}

void TestInpaRunnerPaths::ecuFolderFallbackLooksThreeParentsUp()
{
    QFETCH(QString, ecuIn);
    QFETCH(bool, found);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QDir root(tree.path());
    QVERIFY(root.mkpath(QStringLiteral("a/b/c/d")));
    if (ecuIn.isEmpty()) {
        // Opening for writing is enough to create the file. It lies in the start folder, where a
        // search that tested only for existence would pick it up.
        QFile file(root.filePath(QStringLiteral("a/b/c/d/ecu")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(root.mkpath(ecuIn));
    }
    LogCollector log(QStringLiteral("inpaengine"));
    // This path is not created, which is what sends the search into the fallback.
    const QString missing = root.filePath(QStringLiteral("gone/ecu"));

    const QString ecu
        = InpaRunnerPaths::findEcuFolder(missing, root.filePath(QStringLiteral("a/b/c/d")));
    QVERIFY(log.hasMessage(
        QStringLiteral("EcuPath from DLL config does not exist: %1, falling back to exeDir/ecu")
            .arg(missing)));
    if (!found) {
        QCOMPARE(ecu, QString());
        return;
    }
    // The fallback returns native separators, so the expected path is converted too.
    QCOMPARE(ecu, QDir::toNativeSeparators(root.filePath(ecuIn)));
    QVERIFY(log.hasMessage(QStringLiteral("EcuPath fallback: ") + ecu));
}

// Both folders exist, so the result shows precedence and not the lack of a choice. No EcuPath line
// may be logged, since nothing fell back.
void TestInpaRunnerPaths::configuredEcuFolderWinsWhenItExists()
{
    QTemporaryDir tree;
    QDir root(tree.path());
    QVERIFY(root.mkpath(QStringLiteral("configured")));
    QVERIFY(root.mkpath(QStringLiteral("app/ecu")));
    LogCollector log(QStringLiteral("inpaengine"));
    QCOMPARE(InpaRunnerPaths::findEcuFolder(root.filePath(QStringLiteral("configured")),
                                            root.filePath(QStringLiteral("app"))),
             root.filePath(QStringLiteral("configured")));
    QCOMPARE(log.count(QStringLiteral("EcuPath")), 0);
}

void TestInpaRunnerPaths::callLogIsNamedAfterScriptAndTimeInTheConfiguredFolder()
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Of the configured path only the folder counts: calls.log is replaced by the generated name.
    // Of the script name only the last suffix goes, so E60.V2.IPO gives E60.V2. Backslashes
    // separate folders on any platform, and a relative folder is resolved against the current one.
    QCOMPARE(InpaRunnerPaths::callLogFile(QStringLiteral("logs\\calls.log"),
                                          QStringLiteral("C:\\INPA\\SGDAT\\E60.V2.IPO"), at),
             QDir::current().absoluteFilePath(
                 QStringLiteral("logs/inpa_calls_E60.V2_20260304_050607.log")));
    QCOMPARE(InpaRunnerPaths::callLogFile(QStringLiteral("/var/log/kovr0/x.log"),
                                          QStringLiteral("/scripts/ms45.ipo"), at),
             QStringLiteral("/var/log/kovr0/inpa_calls_ms45_20260304_050607.log"));
}

QTEST_GUILESS_MAIN(TestInpaRunnerPaths)
#include "tst_inparunnerpaths.moc"
