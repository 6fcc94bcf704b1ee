/*
 * Checks a lock that is known by name and shared between processes. Besides comparing two lock
 * objects in one process, the test starts its own executable again with a special argument; that
 * child tries the lock, prints the outcome and stays until its stdin closes. The parent must read
 * the answer before testing the lock itself, and then ends the child by closing the channel or
 * killing it.
 */
#include "platform/namedexclusivelock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// The test runs itself as a second process that takes the lock, says so and waits for its stdin
// to close (or to be killed).
constexpr char kHolderArg[] = "--hold-lock";

int holdLock(const char* name)
{
    NamedExclusiveLock lock(QString::fromLocal8Bit(name));
    std::printf(lock.tryAcquire() ? "held\n" : "refused\n");
    // Stdout is a pipe here and therefore buffered; without the flush the parent would wait for an
    // answer that is still in the buffer.
    std::fflush(stdout);
    char line[16];
    // Blocks until end of input, so the lock object lives exactly as long as the parent wants.
    while (std::fgets(line, sizeof line, stdin)) { }
    return 0;
}

QString freshName()
{
    // The process id keeps parallel runs apart and the counter keeps tests within a run apart, as
    // in "4321-1" and "4321-2".
    static int s_count = 0;
    return QStringLiteral("kovr0 test lock %1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++s_count);
}

// Starts a holder of the name and returns what it answered.
QByteArray startHolder(QProcess& holder, const QString& name)
{
    holder.start(QCoreApplication::applicationFilePath(),
                 { QString::fromLatin1(kHolderArg), name });
    if (!holder.waitForStarted(10000))
        return "not started";
    QByteArray answer;
    // Output may arrive in pieces, so they are joined until a newline comes or 10 seconds pass
    // without new data.
    while (!answer.endsWith('\n') && holder.waitForReadyRead(10000))
        answer += holder.readAllStandardOutput();
    return answer.trimmed();
}

} // namespace

class TestNamedExclusiveLock : public QObject
{
    Q_OBJECT
private slots:
    void oneHolderAtATimeInTheProcess();
    void aLiveHolderInAnotherProcessKeepsTheName();
    void aHolderThatCrashedLeavesTheNameFree();
};

void TestNamedExclusiveLock::oneHolderAtATimeInTheProcess()
{
    const QString name = freshName();
    NamedExclusiveLock first(name);
    NamedExclusiveLock second(name);
    QVERIFY(first.tryAcquire());
    QVERIFY(first.isHeld());
    // Asking again while holding is refused, yet the lock stays held.
    QVERIFY(!first.tryAcquire());
    QVERIFY(first.isHeld());
    QVERIFY(!second.tryAcquire());
    first.release();
    QVERIFY(!first.isHeld());
    QVERIFY(second.tryAcquire());
    second.release();
    QVERIFY(first.tryAcquire());
}

void TestNamedExclusiveLock::aLiveHolderInAnotherProcessKeepsTheName()
{
    const QString name = freshName();
    QProcess holder;
    QCOMPARE(startHolder(holder, name), QByteArray("held"));
    NamedExclusiveLock lock(name);
    QVERIFY(!lock.tryAcquire());
    // A holder that ends releases the name; a second one then finds it free while this one holds.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(lock.tryAcquire());
    QProcess other;
    QCOMPARE(startHolder(other, name), QByteArray("refused"));
    // A refused child also waits on its stdin, so it needs this to end.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
}

void TestNamedExclusiveLock::aHolderThatCrashedLeavesTheNameFree()
{
    const QString name = freshName();
    QProcess holder;
    QCOMPARE(startHolder(holder, name), QByteArray("held"));
    // Killing gives the child no chance to run the lock's destructor, so the name has to come free
    // through the system.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    NamedExclusiveLock lock(name);
    QVERIFY(lock.tryAcquire());
}

int main(int argc, char** argv)
{
    // Must come before qExec, which would try to read the holder argument as a test option.
    if (argc > 2 && std::strcmp(argv[1], kHolderArg) == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestNamedExclusiveLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_namedexclusivelock.moc"
