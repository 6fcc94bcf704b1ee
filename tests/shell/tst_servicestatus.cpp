/*
 * Checks the text, style sheet and button caption that the ServiceStatus functions return for
 * given service states. Each row calls one function with plain values and stores the resulting
 * line beside the three expected strings, and rows() compares them field by field. No widget is
 * built, so the test runs without an application object.
 */
#include "shell/servicestatus.h"

#include <QTest>

// The rows of the background services page, as the page shows them.
class TestServiceStatus : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
};

void TestServiceStatus::rows_data()
{
    // The line is a column of its own type, so each status function runs while the table is built,
    // and rows() only compares.
    QTest::addColumn<ServiceStatusLine>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("button");
    const QString green = QStringLiteral("color: green;");
    const QString gray = QStringLiteral("color: gray;");
    const QString orange = QStringLiteral("color: orange;");
    using namespace ServiceStatus;

    // Only exactly one client is singular.
    QTest::newRow("ws 0 clients") << webSocket(true, true, 0) << "● 0 clients" << green << "Stop";
    QTest::newRow("ws 1 client") << webSocket(true, true, 1) << "● 1 client" << green << "Stop";
    QTest::newRow("ws 2 clients") << webSocket(true, true, 2) << "● 2 clients" << green << "Stop";
    // A server that is not listening is stopped, whatever clients were counted last.
    QTest::newRow("ws not listening")
        << webSocket(true, false, 3) << "○ Stopped" << gray << "Start";
    QTest::newRow("ws none") << webSocket(false, true, 0) << "○ Stopped" << gray << "Start";

    // The colour changes between these two rows: a queue of 100 is still green, 101 is the first
    // orange one. The button stays Stop for both.
    QTest::newRow("db queue 100") << database(true, false, 100) << "● Running  queue: 100" << green
                                  << "Stop";
    QTest::newRow("db queue 101") << database(true, false, 101) << "● Running  queue: 101" << orange
                                  << "Stop";
    // The second flag outweighs the first: with both true the line reads Stopped and the queue of
    // 5 is not shown.
    QTest::newRow("db stopped") << database(true, true, 5) << "○ Stopped" << gray << "Start";
    QTest::newRow("db none") << database(false, false, 0) << "○ Stopped" << gray << "Start";

    // The runner rows expect an empty caption in each state. A lent runner still shows its job
    // count, while a missing one drops it, here 4.
    QTest::newRow("runner lent") << runner(true, true, 2)
                                 << "○ EDIABAS in use by another tool  (2 jobs)" << gray << "";
    QTest::newRow("runner running")
        << runner(true, false, 0) << "● Running  (0 jobs)" << green << "";
    QTest::newRow("runner none") << runner(false, true, 4) << "○ Not available" << gray << "";

    QTest::newRow("logging") << logging(true) << "● Ready" << green << "";
    QTest::newRow("logging none") << logging(false) << "○ Not available" << gray << "";

    QTest::newRow("mcp running") << mcp(true, QStringLiteral("http://127.0.0.1:13721/mcp"))
                                 << "● http://127.0.0.1:13721/mcp" << green << "Stop";
    // A stopped server shows no address, although one is passed in.
    QTest::newRow("mcp stopped") << mcp(false, QStringLiteral("http://127.0.0.1:1/mcp"))
                                 << "○ Stopped" << gray << "Start";
}

void TestServiceStatus::rows()
{
    QFETCH(ServiceStatusLine, line);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(QString, button);
    QCOMPARE(line.text, text);
    QCOMPARE(line.style, style);
    QCOMPARE(line.button, button);
}

QTEST_APPLESS_MAIN(TestServiceStatus)
#include "tst_servicestatus.moc"
