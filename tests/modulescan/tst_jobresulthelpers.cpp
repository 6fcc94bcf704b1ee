/*
 * Checks the helpers that turn job results into text: ASCII log text, dumps of result sets,
 * lookups by result name, and the job and status descriptions. The tests build small result sets
 * in memory with result(), so neither a library nor a session is needed. The dump and
 * describeJob() are also checked for the conversion and cutting that logText() has on its own.
 */
#include "modulescan/jobresulthelpers.h"

#include <QTest>

namespace {

// Fills only the names and the text, which is what the helpers under test are checked on.
CJobResult result(const char* name, const QString& text)
{
    CJobResult r;
    r.name = name;
    r.displayName = name;
    r.text = text;
    return r;
}

} // namespace

class TestJobResultHelpers : public QObject
{
    Q_OBJECT
private slots:
    void logTextMakesSafeAscii_data();
    void logTextMakesSafeAscii();
    void dumpListsEverySetInOrder();
    void firstResultTextPrefersDataSets_data();
    void firstResultTextPrefersDataSets();
    void resultTextComparesNamesExactly();
    void describeAndStatusNames();
};

// maxLen counts characters of the converted text, not of the input: "ÄÄ" becomes "AeAe" and is cut
// after three as "AeA...". The dots come on top of maxLen.
void TestJobResultHelpers::logTextMakesSafeAscii_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("umlaut and degree") << QStringLiteral("Öl°") << 20 << "Oeldeg";
    QTest::newRow("all german letters") << QStringLiteral("ÄÖÜäöüß") << 40 << "AeOeUeaeoeuess";
    QTest::newRow("controls become blanks") << QStringLiteral("a\tb\nc\rd") << 20 << "a b c d";
    // A hex escape swallows every hex digit that follows, so the letter after \x01 has to be one
    // beyond f.
    QTest::newRow("other controls") << QStringLiteral("a\x01z\x7f") << 20 << "a?z?";
    QTest::newRow("euro") << QStringLiteral("5 €") << 20 << "5 ?";
    // The character takes two UTF-16 units in a QString but must give a single question mark.
    QTest::newRow("astral character is one") << QStringLiteral("x\U0001F600y") << 20 << "x?y";
    // The dots appear as soon as maxLen is reached, even if nothing was left to cut; only shorter
    // text comes back whole.
    QTest::newRow("exactly maxLen is cut") << QStringLiteral("abc") << 3 << "abc...";
    QTest::newRow("longer is cut") << QStringLiteral("abcdef") << 3 << "abc...";
    QTest::newRow("spelt-out letter cut inside") << QStringLiteral("ÄÄ") << 3 << "AeA...";
    QTest::newRow("shorter comes back whole") << QStringLiteral("ab") << 3 << "ab";
    QTest::newRow("empty") << QString() << 3 << "";
    QTest::newRow("no room") << QStringLiteral("ab") << 0 << "...";
}

void TestJobResultHelpers::logTextMakesSafeAscii()
{
    QFETCH(QString, text);
    QFETCH(int, maxLen);
    QFETCH(QString, expected);
    QCOMPARE(logText(text, maxLen), expected);
}

void TestJobResultHelpers::dumpListsEverySetInOrder()
{
    ResultSets sets;
    // Inserted in falling order, so the rising order of the dump cannot come from the insertion.
    sets.insert(2, {});
    sets.insert(1, { result("A", QStringLiteral("x")), result("B", QStringLiteral("y")) });
    sets.insert(0, { result("VARIANTE", QStringLiteral("Öl\tdruck")) });
    QCOMPARE(dumpResultSets(sets, 120),
             (QStringList{ "set 0: VARIANTE=Oel druck", "set 1: A=x | B=y", "set 2: (empty)" }));
    // Each value is cut on its own.
    sets.insert(1, { result("A", QStringLiteral("abcdef")) });
    // Index 1 is the line of set 1, as set 0 comes first. The limit of 4 applies to the value, not
    // to the line.
    QCOMPARE(dumpResultSets(sets, 4).at(1), QStringLiteral("set 1: A=abcd..."));
    QVERIFY(dumpResultSets({}, 10).isEmpty());
}

void TestJobResultHelpers::firstResultTextPrefersDataSets_data()
{
    QTest::addColumn<ResultSets>("sets");
    QTest::addColumn<QString>("expected");
    // A set holding a single result V, the name the test searches for.
    const auto v = [](const QString& text) { return QList<CJobResult>{ result("V", text) }; };
    QTest::newRow("data set before system set")
        << ResultSets{ { 0, v("sys") }, { 1, v(" one ") } } << "one";
    QTest::newRow("lowest data set first")
        << ResultSets{ { 3, v("three") }, { 2, v("two") }, { 0, v("sys") } } << "two";
    QTest::newRow("blank values skipped")
        << ResultSets{ { 1, v("  ") }, { 2, {} }, { 3, v("three") } } << "three";
    // Set 0 is looked at last: the empty text in set 1 is passed over first, and the system value
    // is then returned trimmed.
    QTest::newRow("falls back to system set")
        << ResultSets{ { 0, v(" sys ") }, { 1, v("") } } << "sys";
    QTest::newRow("nowhere") << ResultSets{ { 1, {} } } << "";
}

void TestJobResultHelpers::firstResultTextPrefersDataSets()
{
    QFETCH(ResultSets, sets);
    QFETCH(QString, expected);
    QCOMPARE(firstResultText(sets, QStringLiteral("V")), expected);
}

// Names must match in case, and of two results with the same name the first wins. The umlaut row
// shows that the stored name bytes are compared as UTF-8.
void TestJobResultHelpers::resultTextComparesNamesExactly()
{
    const ResultSets sets{ { 1,
                             { result("STAT_Wert", QStringLiteral("lower")),
                               result("STAT_WERT", QStringLiteral("upper")),
                               result("STAT_WERT", QStringLiteral("second")),
                               result("GRÖSSE", QStringLiteral("utf8")) } } };
    QCOMPARE(resultText(sets, 1, QStringLiteral("STAT_WERT")), QStringLiteral("upper"));
    QCOMPARE(resultText(sets, 1, QStringLiteral("STAT_Wert")), QStringLiteral("lower"));
    QCOMPARE(resultText(sets, 1, QStringLiteral("stat_wert")), QString());
    QCOMPARE(resultText(sets, 1, QStringLiteral("GRÖSSE")), QStringLiteral("utf8"));
    // A set that does not exist gives an empty text, just like an unknown name.
    QCOMPARE(resultText(sets, 2, QStringLiteral("STAT_WERT")), QString());
    // The numbers come back sorted and without the system set 0; empty data sets are still listed.
    QCOMPARE(resultSetNumbers(ResultSets{ { 3, {} }, { 0, {} }, { 1, {} } }), (QList<int>{ 1, 3 }));
}

void TestJobResultHelpers::describeAndStatusNames()
{
    QCOMPARE(describeJob("a", "B", ""), QStringLiteral("a/B()"));
    QCOMPARE(describeJob("d_motor", "STATUS_LESEN", "ARG;Öl"),
             QStringLiteral("d_motor/STATUS_LESEN(ARG;Oel)"));
    // The ECU name is cut on its own after 200 characters, so the job name behind it stays
    // readable.
    QCOMPARE(describeJob(QString(250, u'x'), "J", ""), QString(200, u'x') + ".../J()");
    QCOMPARE(jobStatusName(JobOutcome::OK), QStringLiteral("OK"));
    QCOMPARE(jobStatusName(JobOutcome::ERROR), QStringLiteral("ERROR"));
    QCOMPARE(jobStatusName(JobOutcome::TIMEOUT), QStringLiteral("TIMEOUT"));
    QCOMPARE(jobStatusName(JobOutcome::CANCELLED), QStringLiteral("CANCELLED"));
    // A value outside the enum gives an empty name.
    QCOMPARE(jobStatusName(static_cast<JobOutcome::Status>(7)), QString());
    // An outcome nobody has filled in counts as an error, not as a success.
    QCOMPARE(JobOutcome().status, JobOutcome::ERROR);
}

// The helpers need no window system, so the test runs with a main() that starts no GUI
// application.
QTEST_GUILESS_MAIN(TestJobResultHelpers)
#include "tst_jobresulthelpers.moc"
