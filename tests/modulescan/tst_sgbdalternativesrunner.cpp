/*
 * Checks that SgbdAlternativesRunner tries substitute names for an SGBD in order, keeps the one
 * that answers and otherwise falls back on the SGBD itself. The tests script a ScriptedRunner by
 * SGBD name, wrap it in the runner under test and compare the returned outcome with the calls the
 * inner runner recorded. Changing the scripted answers between calls is what tells a remembered
 * choice from a fresh search.
 */
#include "modulescan/sgbdalternativesrunner.h"

#include "support/logcollector.h"

#include <QTest>

#include <functional>

using testsupport::LogCollector;

namespace {

struct Call
{
    QString sgbd;
    QString job;
    QString args;
    int timeoutMs = 0;

    // Compares member by member, so QCOMPARE on a call list also catches a changed spelling,
    // argument or timeout.
    bool operator==(const Call&) const = default;
};

// Answers each job by its SGBD from a script and records every call it gets.
class ScriptedRunner : public EdiabasJobRunner
{
public:
    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override
    {
        calls.append({ sgbd, job, args, timeoutMs });
        // Runs after the call is recorded but before the outcome is returned, so a hook can cancel
        // in the middle of a job.
        if (onRun)
            onRun(sgbd);
        // The lookup is exact, blanks and case included; a name without a scripted answer fails
        // with ERROR, so a wrong name can't pass as an answering one.
        JobOutcome outcome = answers.value(sgbd, JobOutcome(JobOutcome::ERROR, "no answer"));
        if (outcome.status == JobOutcome::OK)
            outcome.resultSets.insert(1, {});
        return outcome;
    }
    bool isCancelled() override
    {
        ++cancelChecks;
        return cancelled;
    }
    QString configValue(const QString& name) override
    {
        configNames.append(name);
        return QStringLiteral("value of ") + name;
    }

    // Keyed by SGBD name alone; job and arguments don't affect the answer.
    QHash<QString, JobOutcome> answers;
    std::function<void(const QString&)> onRun;
    QList<Call> calls;
    QStringList configNames;
    bool cancelled = false;
    int cancelChecks = 0;

    QStringList sgbds() const
    {
        QStringList names;
        for (const Call& c : calls)
            names << c.sgbd;
        return names;
    }
};

const JobOutcome kOk(JobOutcome::OK, QString());
const JobOutcome kError(JobOutcome::ERROR, QStringLiteral("IFH-0009: NO RESPONSE"));
const JobOutcome kTimeout(JobOutcome::TIMEOUT, QStringLiteral("Timeout"));
const JobOutcome kCancelled(JobOutcome::CANCELLED, QStringLiteral("Cancelled"));

} // namespace

class TestSgbdAlternativesRunner : public QObject
{
    Q_OBJECT
private slots:
    void alternativesAreCleanedAtConstruction();
    void ownNameAloneLeavesNoAlternatives_data();
    void ownNameAloneLeavesNoAlternatives();
    void firstAnsweringAlternativeIsKept();
    void sgbdItselfIsKeptWhenAllFail();
    void cancellationEndsTheSearch_data();
    void cancellationEndsTheSearch();
    void cancelCheckAndConfigForward();
};

void TestSgbdAlternativesRunner::alternativesAreCleanedAtConstruction()
{
    ScriptedRunner inner;
    // Keyed with the leading blank because the SGBD itself must be called exactly as the caller
    // spelled it, not in its cleaned form.
    inner.answers.insert(" Zgw_01", kOk);
    SgbdAlternativesRunner runner(&inner, { { " ZGW_01 ", { "g_zgw", " ", "zgw_01" } } });

    // Looked up trimmed and lower-cased; only g_zgw remains to try before the SGBD itself.
    const JobOutcome outcome = runner.run(" Zgw_01", "IDENT", "a;b", 700);
    QCOMPARE(outcome.status, JobOutcome::OK);
    // g_zgw has no scripted answer and fails, so the search moves on; job, arguments and timeout
    // are the same in both calls.
    QCOMPARE(inner.calls,
             (QList<Call>{ { "g_zgw", "IDENT", "a;b", 700 }, { " Zgw_01", "IDENT", "a;b", 700 } }));
}

void TestSgbdAlternativesRunner::ownNameAloneLeavesNoAlternatives_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::newRow("same case") << QStringList{ "d_motor" };
    // Trimmed and compared without case, " D_MOTOR " and "d_Motor" equal the key, and the blank
    // entry is dropped, which leaves nothing to try.
    QTest::newRow("other case and blanks") << QStringList{ " D_MOTOR ", "", "d_Motor" };
    QTest::newRow("empty list") << QStringList{};
}

void TestSgbdAlternativesRunner::ownNameAloneLeavesNoAlternatives()
{
    QFETCH(QStringList, list);
    ScriptedRunner inner;
    inner.answers.insert("D_Motor", kError);
    SgbdAlternativesRunner runner(&inner, { { "d_motor", list } });

    // Straight through, every time, with the name exactly as given.
    for (int i = 0; i < 2; ++i) {
        const JobOutcome outcome = runner.run("D_Motor", "FS_LESEN", "", 300);
        QCOMPARE(outcome.status, JobOutcome::ERROR);
        QCOMPARE(outcome.message, kError.message);
    }
    QCOMPARE(
        inner.calls,
        (QList<Call>{ { "D_Motor", "FS_LESEN", "", 300 }, { "D_Motor", "FS_LESEN", "", 300 } }));
}

void TestSgbdAlternativesRunner::firstAnsweringAlternativeIsKept()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScriptedRunner inner;
    // A timeout moves the search on just as an error does. a3 would answer too, but must not be
    // asked once a2 has.
    inner.answers.insert("a1", kTimeout);
    inner.answers.insert("a2", kOk);
    inner.answers.insert("a3", kOk);
    SgbdAlternativesRunner runner(&inner,
                                  { { "zgw", { "a1", "a2", "a3" } }, { "other", { "x" } } });

    QCOMPARE(runner.run("ZGW", "J1", "", 100).status, JobOutcome::OK);
    QCOMPARE(inner.sgbds(), (QStringList{ "a1", "a2" }));
    QVERIFY2(log.contains("SGBD ZGW: a1 did not answer, trying ZGW"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("SGBD ZGW: a2 answered, using it from now on"));

    // Later calls go to the chosen name without retrying, even when it fails now.
    inner.answers.insert("a2", kError);
    // With a2 failing and the record empty, a new search would show up as a call to a1.
    inner.calls.clear();
    QCOMPARE(runner.run("zgw", "J2", "x", 200).status, JobOutcome::ERROR);
    // Blanks and case don't make a separate entry: " ZGW " finds the choice made under "ZGW".
    QCOMPARE(runner.run(" ZGW ", "J3", "", 200).status, JobOutcome::ERROR);
    QCOMPARE(inner.sgbds(), (QStringList{ "a2", "a2" }));
    // Only the SGBD name is replaced; the rest comes from the new call.
    QCOMPARE(inner.calls.first(), (Call{ "a2", "J2", "x", 200 }));
}

void TestSgbdAlternativesRunner::sgbdItselfIsKeptWhenAllFail()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScriptedRunner inner;
    inner.answers.insert("a1", kError);
    inner.answers.insert("a2", kTimeout);
    // The umlaut and the line break test two things: the lookup must lower-case Ö to find the key,
    // and the log must rewrite both characters.
    inner.answers.insert("D_Ö\nX", kError);
    SgbdAlternativesRunner runner(&inner, { { "d_ö\nx", { "a1", "a2" } } });

    QCOMPARE(runner.run("D_Ö\nX", "J", "", 100).status, JobOutcome::ERROR);
    QCOMPARE(inner.sgbds(), (QStringList{ "a1", "a2", "D_Ö\nX" }));
    // Names from the configuration file reach the log only made safe.
    QVERIFY2(log.contains("SGBD D_Oe X: a2 did not answer, trying D_Oe X"),
             qPrintable(log.messages().join('\n')));
    // Must be checked before runner2 runs, because the same collector later receives that very
    // text.
    QVERIFY(!log.contains("using it from now on"));

    // Kept whatever it answered; an answer now is logged as the choice's success.
    inner.answers.insert("D_Ö\nX", kOk);
    inner.calls.clear();
    QCOMPARE(runner.run("D_Ö\nX", "J", "", 100).status, JobOutcome::OK);
    QCOMPARE(inner.sgbds(), (QStringList{ "D_Ö\nX" }));
    // The success line belongs to the search; a later call to a name already kept doesn't write
    // it.
    QVERIFY(!log.contains("using it from now on"));

    // When the SGBD itself answers at the end, that is logged.
    ScriptedRunner inner2;
    inner2.answers.insert("zgw", kOk);
    SgbdAlternativesRunner runner2(&inner2, { { "zgw", { "a1" } } });
    // a1 is unscripted and fails, so zgw answers as the last candidate of the search.
    QCOMPARE(runner2.run("zgw", "J", "", 100).status, JobOutcome::OK);
    QVERIFY(log.contains("SGBD zgw: using it from now on"));
}

void TestSgbdAlternativesRunner::cancellationEndsTheSearch_data()
{
    QTest::addColumn<JobOutcome>("firstAnswer");
    QTest::addColumn<bool>("cancelDuringRun");
    QTest::newRow("cancelled outcome") << kCancelled << false;
    // An error or timeout would normally lead on to a2; these rows show that the cancel state is
    // checked after a failure.
    QTest::newRow("error while cancelled") << kError << true;
    QTest::newRow("timeout while cancelled") << kTimeout << true;
}

void TestSgbdAlternativesRunner::cancellationEndsTheSearch()
{
    QFETCH(JobOutcome, firstAnswer);
    QFETCH(bool, cancelDuringRun);
    ScriptedRunner inner;
    inner.answers.insert("a1", firstAnswer);
    inner.answers.insert("a2", kOk);
    if (cancelDuringRun)
        inner.onRun = [&inner](const QString&) { inner.cancelled = true; };
    SgbdAlternativesRunner runner(&inner, { { "zgw", { "a1", "a2" } } });

    const JobOutcome outcome = runner.run("zgw", "J", "", 100);
    // The caller gets a1's own outcome, not a CANCELLED one put in its place.
    QCOMPARE(outcome.status, firstAnswer.status);
    QCOMPARE(outcome.message, firstAnswer.message);
    QCOMPARE(inner.sgbds(), QStringList{ "a1" });

    // Nothing was chosen: once no longer cancelled, the search starts again.
    inner.cancelled = false;
    inner.onRun = nullptr;
    // Needed for the first row, where a1's scripted CANCELLED would end the new search as well.
    inner.answers.insert("a1", kError);
    inner.calls.clear();
    QCOMPARE(runner.run("zgw", "J", "", 100).status, JobOutcome::OK);
    QCOMPARE(inner.sgbds(), (QStringList{ "a1", "a2" }));
}

void TestSgbdAlternativesRunner::cancelCheckAndConfigForward()
{
    ScriptedRunner inner;
    SgbdAlternativesRunner runner(&inner, {});
    QVERIFY(!runner.isCancelled());
    inner.cancelled = true;
    QVERIFY(runner.isCancelled());
    // One check per call above, so the cancel state is passed on each time and not cached.
    QCOMPARE(inner.cancelChecks, 2);
    QCOMPARE(runner.configValue("Interface"), QStringLiteral("value of Interface"));
    QCOMPARE(inner.configNames, QStringList{ "Interface" });
    QVERIFY(inner.calls.isEmpty());
}

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSgbdAlternativesRunner)
#include "tst_sgbdalternativesrunner.moc"
