/*
 * Checks that a printf-style formatter renders templates and typed arguments as expected, and that
 * the logging macros pass the right lines to log4cplus. The template cases are data rows that hold
 * the rendered text next to the expected one, so the test body has nothing left to do but compare.
 * The macro tests attach a collector to a named logger and inspect what it captured.
 */
#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "support/logcollector.h"

#include <QTest>

class TestLogFormat : public QObject
{
    Q_OBJECT
private slots:
    void rendersTemplates_data();
    void rendersTemplates();
    void formatsOnlyWhenEnabled();
    void traceScopeWritesEntryAndExit();
};

void TestLogFormat::rendersTemplates_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("actual");

    QTest::newRow("wide string") << "add virtual Job: name:'IDENT.MSV70'"
                                 << QString::fromStdString(
                                        klog::format("add virtual Job: name:'%S'",
                                                     QStringLiteral("IDENT.MSV70")));
    QTest::newRow("std string and int")
        << "err 19 at MSV70"
        << QString::fromStdString(klog::format("err %d at %s", 19, std::string("MSV70")));
    QTest::newRow("utf8 text") << "Temp: Kühlmittel"
                               << QString::fromStdString(
                                      klog::format("Temp: %S", QStringLiteral("Kühlmittel")));
    QTest::newRow("real") << "1.500000E+00" << QString::fromStdString(klog::format("%E", 1.5));
    QTest::newRow("width and precision")
        << "   42|3.14" << QString::fromStdString(klog::format("%5d|%.2f", 42, 3.14159));
    // 2^64 - 1 would come out altered if the value passed through a narrower type; 32 bits would
    // leave 4294967295.
    QTest::newRow("unsigned 64") << "18446744073709551615"
                                 << QString::fromStdString(klog::format("%llu", UINT64_MAX));
    QTest::newRow("hex") << "0x1f" << QString::fromStdString(klog::format("0x%x", 31));
    QTest::newRow("percent") << "100%" << QString::fromStdString(klog::format("100%%"));
    // An argument that does not fit its directive is rendered as its own text.
    QTest::newRow("type mismatch")
        << "n=abc" << QString::fromStdString(klog::format("n=%d", "abc"));
    // With one value for two directives, the second directive stays in the output as written.
    QTest::newRow("missing argument")
        << "a=1 b=%d" << QString::fromStdString(klog::format("a=%d b=%d", 1));
    // Argument text is plain data: the directives inside it must not be interpreted again.
    QTest::newRow("directive in argument")
        << "x %n%s" << QString::fromStdString(klog::format("x %s", std::string("%n%s")));
}

void TestLogFormat::rendersTemplates()
{
    QFETCH(QString, expected);
    QFETCH(QString, actual);
    QCOMPARE(actual, expected);
}

void TestLogFormat::formatsOnlyWhenEnabled()
{
    testsupport::LogCollector capture(QStringLiteral("fmt"), log4cplus::WARN_LOG_LEVEL);
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("fmt");
    int evaluated = 0;
    auto costly = [&evaluated] {
        ++evaluated;
        return 1;
    };
    // DEBUG is below the WARN level set above, so the macro must not even evaluate its arguments.
    // costly() runs for the warning alone, which leaves the counter at 1.
    KLOG_DEBUG(logger, "debug %d", costly());
    KLOG_WARN(logger, "warn %d", costly());
    QCOMPARE(evaluated, 1);
    QCOMPARE(capture.count(QStringLiteral("warn 1"), log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(!capture.contains(QStringLiteral("debug")));
}

void TestLogFormat::traceScopeWritesEntryAndExit()
{
    testsupport::LogCollector capture(QStringLiteral("scope"));
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("scope");
    {
        // The inner block ends the scope before the lines are read; otherwise the exit line would
        // still be missing.
        KLOG_SCOPE(logger, "getNextJob()");
        KLOG_DEBUG(logger, "inside");
    }
    const auto lines = capture.lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).message, QStringLiteral(">getNextJob()"));
    QCOMPARE(lines.at(2).message, QStringLiteral("<getNextJob()"));
}

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
