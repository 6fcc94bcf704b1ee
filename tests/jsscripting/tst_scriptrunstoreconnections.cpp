/*
 * Checks the connection names of ScriptRunStore, a fixed prefix with a counter that starts at 0 in
 * each process. Two stores open on one file need different names, because Qt registers connections
 * by name and adding a name again replaces the earlier connection.
 */
#include "jsscripting/scriptrunstore.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

// Its own executable: the numbering counts every store the process has built.
class TestScriptRunStoreConnections : public QObject
{
    Q_OBJECT
private slots:
    void storesAreNumberedFromZeroInTheProcess();
};

void TestScriptRunStoreConnections::storesAreNumberedFromZeroInTheProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data/script_runs.db"));
    // The order of construction decides the numbers.
    ScriptRunStore first(path, 500);
    ScriptRunStore second(path, 500);
    QCOMPARE(first.connectionName(), QStringLiteral("scriptrunstore_0"));
    QCOMPARE(second.connectionName(), QStringLiteral("scriptrunstore_1"));
    QVERIFY(QSqlDatabase::contains(QStringLiteral("scriptrunstore_0")));
    QVERIFY(QSqlDatabase::contains(QStringLiteral("scriptrunstore_1")));
    QVERIFY(first.isOpen() && second.isOpen());
}

QTEST_GUILESS_MAIN(TestScriptRunStoreConnections)
#include "tst_scriptrunstoreconnections.moc"
