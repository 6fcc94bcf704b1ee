#include "elm/elmprobe.h"

#include "support/logcollector.h"
#include "support/ptypair.h"

#include <QHash>
#include <QTest>
#include <QtConcurrentRun>

using testsupport::LogCollector;

namespace {

// Answers each command from a script and records what it was asked, with the time-out given.
struct ScriptedAdapter
{
    explicit ScriptedAdapter(QHash<QByteArray, QByteArray> scripted = {})
        : replies(std::move(scripted))
    {
    }

    QHash<QByteArray, QByteArray> replies;
    QList<QByteArray> commands;
    QList<int> timeouts;

    ElmProbe::Transaction transaction()
    {
        return [this](const QByteArray& command, int timeoutMs) {
            commands.append(command);
            timeouts.append(timeoutMs);
            return replies.value(command);
        };
    }
};

QHash<QByteArray, QByteArray> echoingElm()
{
    return { { "ATZ", "ATZ\r\r\rELM327 v1.5\r\r>" },
             { "ATE0", "ATE0\rOK\r\r>" },
             { "ATI", "ELM327 v1.5\r\r>" },
             { "ATRV", "12.6V\r\r>" } };
}

} // namespace

class TestElmProbe : public QObject
{
    Q_OBJECT
private slots:
    void cleansReplies_data();
    void cleansReplies();
    void identifiesAnElm327();
    void resetWaitsAtLeastFourSeconds_data();
    void resetWaitsAtLeastFourSeconds();
    void decides_data();
    void decides();
    void silentAdapterExplainsWhatToCheck();
    void probesARealPort();
    void unopenablePortSendsNothing();
    void lostPortEndsTheProbeWithItsError();
};

void TestElmProbe::cleansReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("echo, answer, prompt")
        << QByteArray("ATI\rELM327 v1.5\r\r>") << QByteArray("ATI") << "ELM327 v1.5";
    QTest::newRow("echo in other case")
        << QByteArray("ati\rELM327 v1.5\r>") << QByteArray("ATI") << "ELM327 v1.5";
    QTest::newRow("line feeds only")
        << QByteArray("ATI\nELM327 v1.5\n\n>") << QByteArray("ATI") << "ELM327 v1.5";
    QTest::newRow("CR LF pairs") << QByteArray("ATI\r\nELM327 v1.5\r\n\r\n>") << QByteArray("ATI")
                                 << "ELM327 v1.5";
    QTest::newRow("several lines")
        << QByteArray(" 12.6V \r OK\r>") << QByteArray("ATRV") << "12.6V | OK";
    QTest::newRow("echo and prompt only") << QByteArray("ATE0\r\r>") << QByteArray("ATE0") << "";
    QTest::newRow("no prompt") << QByteArray("SEARCHING...") << QByteArray("0100")
                               << "SEARCHING...";
    QTest::newRow("latin-1") << QByteArray("\xb0"
                                           "C\r>")
                             << QByteArray("X")
                             << QString::fromLatin1("\xb0"
                                                    "C");
}

void TestElmProbe::cleansReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, command);
    QFETCH(QString, text);
    QCOMPARE(ElmProbe::cleanReply(reply, command), text);
}

void TestElmProbe::identifiesAnElm327()
{
    ScriptedAdapter adapter{ echoingElm() };
    const ElmProbe::Result result = ElmProbe::run(adapter.transaction(), 3000);
    QVERIFY(result.ok);
    QCOMPARE(result.message, QString());
    QCOMPARE(result.identification, QStringLiteral("ELM327 v1.5"));
    QCOMPARE(result.voltage, QStringLiteral("12.6V"));
    QCOMPARE(adapter.commands, (QList<QByteArray>{ "ATZ", "ATE0", "ATI", "ATRV" }));
    QCOMPARE(
        result.transcript,
        (QStringList{ "ATZ -> ELM327 v1.5", "ATE0 -> OK", "ATI -> ELM327 v1.5", "ATRV -> 12.6V" }));
}

void TestElmProbe::resetWaitsAtLeastFourSeconds_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QList<int>>("timeouts");
    QTest::newRow("short") << 1000 << QList<int>{ 4000, 1000, 1000, 1000 };
    QTest::newRow("dialog's") << 3000 << QList<int>{ 4000, 3000, 3000, 3000 };
    QTest::newRow("long") << 5000 << QList<int>{ 5000, 5000, 5000, 5000 };
}

void TestElmProbe::resetWaitsAtLeastFourSeconds()
{
    QFETCH(int, timeout);
    ScriptedAdapter adapter{ echoingElm() };
    QVERIFY(ElmProbe::run(adapter.transaction(), timeout).ok);
    QTEST(adapter.timeouts, "timeouts");
}

void TestElmProbe::decides_data()
{
    QTest::addColumn<QByteArray>("atz");
    QTest::addColumn<QByteArray>("ati");
    QTest::addColumn<QByteArray>("atrv");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("identification");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("message");
    QTest::newRow("ATI not understood, ATZ names the ELM")
        << QByteArray("\rELM327 v2.1\r>") << QByteArray("?\r>") << QByteArray("12.1V\r>") << true
        << "ELM327 v2.1"
        << "12.1V"
        << "";
    QTest::newRow("lower case identification") << QByteArray("") << QByteArray("elm327 v1.4b\r>")
                                               << QByteArray("11.9V\r>") << true << "elm327 v1.4b"
                                               << "11.9V"
                                               << "";
    QTest::newRow("ATI preferred over ATZ")
        << QByteArray("ELM327 v1.0\r>") << QByteArray("ELM327 v2.2\r>") << QByteArray("") << true
        << "ELM327 v2.2"
        << ""
        << "";
    QTest::newRow("not an ELM327, ATI answer shown")
        << QByteArray("BOOT\r>") << QByteArray("OBDX 3.0\r>") << QByteArray("12V\r>") << false << ""
        << ""
        << "Something answered, but not an ELM327: OBDX 3.0";
    QTest::newRow("not an ELM327, only ATZ answered")
        << QByteArray("MODEM READY\r") << QByteArray("") << QByteArray("12V\r>") << false << ""
        << ""
        << "Something answered, but not an ELM327: MODEM READY";
}

void TestElmProbe::decides()
{
    QFETCH(QByteArray, atz);
    QFETCH(QByteArray, ati);
    QFETCH(QByteArray, atrv);
    QFETCH(bool, ok);
    ScriptedAdapter adapter{
        { { "ATZ", atz }, { "ATE0", "OK\r>" }, { "ATI", ati }, { "ATRV", atrv } }
    };
    const ElmProbe::Result result = ElmProbe::run(adapter.transaction(), 3000);
    QCOMPARE(result.ok, ok);
    QTEST(result.identification, "identification");
    QTEST(result.voltage, "voltage");
    QTEST(result.message, "message");
    QCOMPARE(adapter.commands.size(), ok ? 4 : 3);
    if (ok && atrv.isEmpty())
        QCOMPARE(result.transcript.last(), QStringLiteral("ATRV -> (no answer)"));
}

void TestElmProbe::silentAdapterExplainsWhatToCheck()
{
    ScriptedAdapter adapter;
    const ElmProbe::Result result = ElmProbe::run(adapter.transaction(), 3000);
    QVERIFY(!result.ok);
    QCOMPARE(result.message,
             QStringLiteral("No answer. Check that the adapter is plugged in and powered, and for "
                            "Bluetooth that this is the paired device's \"Outgoing\" COM port."));
    QCOMPARE(result.message.size(), 132);
    QCOMPARE(result.transcript,
             (QStringList{ "ATZ -> (no answer)", "ATE0 -> (no answer)", "ATI -> (no answer)" }));
    QVERIFY(result.identification.isEmpty());
    QCOMPARE(adapter.commands, (QList<QByteArray>{ "ATZ", "ATE0", "ATI" }));
}

void TestElmProbe::probesARealPort()
{
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    LogCollector log(QStringLiteral("elmbridge"));
    QFuture<ElmProbe::Result> probe = QtConcurrent::run(
        [path = pty.slavePath()] { return ElmProbe::runOnPort(path, 38400, 1000); });

    // The adapter echoes, and answers ATRV without a prompt: that reply is taken at the
    // time-out.
    const QHash<QByteArray, QByteArray> replies{ { "ATZ\r", "ATZ\r\r\rELM327 v1.5\r\r>" },
                                                 { "ATE0\r", "ATE0\rOK\r\r>" },
                                                 { "ATI\r", "ELM327 v1.5\r\r>" },
                                                 { "ATRV\r", "12.4V\r" } };
    QList<QByteArray> received;
    QDeadlineTimer deadline(20000);
    while (!probe.isFinished() && !deadline.hasExpired()) {
        const QByteArray command = pty.readUntil("\r", 100);
        if (command.isEmpty())
            continue;
        received.append(command);
        QVERIFY(pty.write(replies.value(command)));
    }
    QVERIFY(probe.isFinished());
    const ElmProbe::Result result = probe.result();
    QCOMPARE(received, (QList<QByteArray>{ "ATZ\r", "ATE0\r", "ATI\r", "ATRV\r" }));
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.identification, QStringLiteral("ELM327 v1.5"));
    QCOMPARE(result.voltage, QStringLiteral("12.4V"));
    QCOMPARE(result.transcript.size(), 4);
    QVERIFY(log.contains(QStringLiteral("Probe: opening ") + pty.slavePath(),
                         log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("Probe: ELM327 v1.5, 12.4V"), log4cplus::INFO_LOG_LEVEL));
}

void TestElmProbe::unopenablePortSendsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no-such-port"));
    LogCollector log(QStringLiteral("elmbridge"));
    const ElmProbe::Result result = ElmProbe::runOnPort(path, 115200, 100);
    QVERIFY(!result.ok);
    QVERIFY2(result.message.startsWith(QStringLiteral("Cannot open %1: ").arg(path)),
             qPrintable(result.message));
    QVERIFY(result.transcript.isEmpty());
    QVERIFY(log.contains(QStringLiteral("Probe: Cannot open "), log4cplus::WARN_LOG_LEVEL));
}

void TestElmProbe::lostPortEndsTheProbeWithItsError()
{
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    const QString path = pty.slavePath();
    // Long steps: only an end on the port's error finishes the probe in time.
    QFuture<ElmProbe::Result> probe
        = QtConcurrent::run([path] { return ElmProbe::runOnPort(path, 38400, 60000); });
    QCOMPARE(pty.readUntil("\r", 10000), QByteArray("ATZ\r"));
    pty.closeMaster();
    // The probe spun on the failed port for every remaining step without waiting.
    QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 15000);
    const ElmProbe::Result result = probe.result();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.startsWith(QStringLiteral("Lost %1: ").arg(path)),
             qPrintable(result.message));
    QVERIFY(result.message.size() > QStringLiteral("Lost %1: ").arg(path).size());
    QCOMPARE(result.transcript.size(), 3);
}

QTEST_GUILESS_MAIN(TestElmProbe)
#include "tst_elmprobe.moc"
