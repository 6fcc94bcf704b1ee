#include "ediabas/ediabasloader.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/ediabasuserlock.h"
#include "shell/ui/ediabasconnectiontest.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"

#include <QApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;
using Outcome = EdiabasConnectionTest::Outcome;

namespace {

// The default description. The file description makes the loader recognise EdiabasLib, and the
// single job A of MOTOR gives the runner something to execute.
const QByteArray kEdiabasLib = R"json({
  "identity": { "FileVersion": "1.4.0.0", "FileDescription": "EdiabasLib API" },
  "ecus": { "MOTOR": { "jobs": { "A": { "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] } } } }
})json";

// Same identity, but initialisation fails. The error text given here has to turn up in the message
// shown to the user.
const QByteArray kEdiabasLibInitFails = R"json({
  "identity": { "FileVersion": "1.4.0.0", "FileDescription": "EdiabasLib API" },
  "init": { "fail": true, "error": { "code": 10, "text": "IFH-0018: INITIALIZATION ERROR" } }
})json";

// There is no file description here, so the BMW implementation has to be recognised from the rest
// of the identity.
const QByteArray kBmw = R"json({
  "identity": { "FileVersion": "7.3.0.0", "CompanyName": "BMW AG" }
})json";

// Holds the EDIABAS session on a thread of its own, as another tool does, until released.
class OtherBorrower : public QThread
{
public:
    explicit OtherBorrower(QRunnerThread* runner)
        : m_runner(runner)
    {
    }
    // Signals that the attempt to borrow is over, whether it worked or not, so the waiting test
    // does not hang on a failure.
    QSemaphore held;
    // Keeps the thread, and with it the guard, in place until the test allows it to go on.
    QSemaphore release;
    // Written before "held" is released, so it may be read only after acquiring "held".
    bool ok = false;

protected:
    void run() override
    {
        EdiabasSessionGuard guard(m_runner, 5000);
        ok = guard.ok();
        held.release();
        // The guard is still alive at this point. The session goes back when run() returns and the
        // guard is destroyed.
        release.acquire();
    }

private:
    // Not owned. The runner has to outlive this thread, which uses it when the guard is created.
    QRunnerThread* m_runner;
};

} // namespace

// The connection test's steps over the stand-in library, bound through the access layer and
// identified by its description, with a real runner lending the session.
class TestEdiabasConnectionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readyLibraryInitialisesOnABorrowedSession();
    void failedInitShowsStateAndErrorAndGivesTheSessionBack();
    void mismatchAnsweredNoCallsNothing();
    void bmwLibraryIsReachableWithoutCalls();
    void nothingLoadedNamesTheSelection();
    void sessionHeldElsewhereMakesNoCall();

private:
    EdiabasLoader::ModuleInfo loaded() const { return EdiabasLoader::currentlyLoaded(); }

    std::unique_ptr<StandinSession> m_lib;
};

void TestEdiabasConnectionTest::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kEdiabasLib);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestEdiabasConnectionTest::init()
{
    // Undoes the switch to another description that an earlier test may have made.
    QVERIFY(m_lib->useDescription(kEdiabasLib));
    // Comes after the switch, so calls made by it would not count towards the test.
    m_lib->resetStats();
}

void TestEdiabasConnectionTest::cleanup()
{
    // Runs after every test, so a path that returns early without cleaning up is caught as well.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

void TestEdiabasConnectionTest::readyLibraryInitialisesOnABorrowedSession()
{
    RunnerThreadHarness h;
    h.start();
    const EdiabasLoader::ModuleInfo info = loaded();
    QCOMPARE(info.implementation, EdiabasLoader::kImplementationEdiabasLib);

    // The calls run under the wait cursor, while the runner has lent the session.
    EdiabasConnectionTest::Api api = EdiabasConnectionTest::Api::accessLayer();
    bool waitCursorDuringInit = false;
    bool lentDuringInit = false;
    // Keeps the real function, since the next statement replaces the member it came from.
    const auto realInit = api.init;
    // Looks at cursor and session during the call itself. Both are back to normal when run()
    // returns, so they could not be checked afterwards.
    api.init = [&] {
        waitCursorDuringInit = QApplication::overrideCursor()
            && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        lentDuringInit = h.runner()->isEdiabasLent();
        return realInit();
    };
    EdiabasConnectionTest test(h.runner(), info, api);
    // Selection and loaded library agree, so no question comes up and the callback can stay empty.
    const auto result = test.run(QStringLiteral("ediabaslib"), {});
    QCOMPARE(result.outcome, Outcome::Ready);
    QVERIFY(!result.warning);
    QCOMPARE(result.title, QStringLiteral("Test connection"));
    QCOMPARE(result.text,
             QStringLiteral("EDIABAS initialized successfully.\n\nImplementation: EdiabasLib\n"
                            "Version: 1.4.0.0\nPath: %1\napiInit returned: 1\napiState: APIREADY")
                 .arg(info.path));
    QVERIFY(waitCursorDuringInit);
    QVERIFY(lentDuringInit);
    QVERIFY(!h.runner()->isEdiabasLent());
    QCOMPARE(m_lib->stat("init"), 1);
    // One initialisation and no session left open: the test closed the session it opened.
    QCOMPARE(m_lib->stat("openSessions"), 0);

    // The runner's next job opens a fresh session of its own.
    h.runner()->executeOneShot(CJob("MOTOR", "A"), 1, QStringLiteral("r"));
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 5000);
    // The counter now stands at 2, one from the connection test and one from the runner, which did
    // not reuse the test's session.
    QCOMPARE(m_lib->stat("init"), 2);
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestEdiabasConnectionTest::failedInitShowsStateAndErrorAndGivesTheSessionBack()
{
    QVERIFY(m_lib->useDescription(kEdiabasLibInitFails));
    RunnerThreadHarness h;
    h.start();
    const EdiabasLoader::ModuleInfo info = loaded();
    EdiabasConnectionTest test(h.runner(), info);
    const auto result = test.run(QStringLiteral("ediabaslib"), {});
    // A failed initialisation is a result of its own, and the session must be given back on this
    // path too.
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY(result.warning);
    // Unlike the success text this one carries an error line, filled with the text from the
    // description.
    QCOMPARE(result.text,
             QStringLiteral("EDIABAS initialization failed.\n\nImplementation: EdiabasLib\n"
                            "Version: 1.4.0.0\nPath: %1\napiInit returned: 0\napiState: 3\n"
                            "Error: IFH-0018: INITIALIZATION ERROR")
                 .arg(info.path));
    QVERIFY(!h.runner()->isEdiabasLent());
    // The runner takes work again: a one-shot job is answered (with the init failure).
    h.runner()->executeOneShot(CJob("MOTOR", "A"), 1, QStringLiteral("r"));
    // Only the arrival of an answer matters here. The wait is longer than in the successful case,
    // where 5000 is enough.
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 30000);
}

void TestEdiabasConnectionTest::mismatchAnsweredNoCallsNothing()
{
    EdiabasConnectionTest test(nullptr, loaded());
    QStringList asked;
    // Records the question and answers No, so the text and the number of questions can be checked
    // together.
    const auto result = test.run(QStringLiteral("bmw"), [&](const QString& question) {
        asked << question;
        return false;
    });
    QCOMPARE(result.outcome, Outcome::Declined);
    QCOMPARE(asked,
             QStringList{ QStringLiteral("The currently loaded DLL (EdiabasLib) does not match "
                                         "the selected implementation (BMW EDIABAS).\n\nTest the "
                                         "loaded DLL anyway?") });
    // None of the library functions may be called after a No. The counter name doubles as the
    // failure message, which shows the call that was made.
    for (const char* counter : { "init", "end", "state", "errorText" })
        QVERIFY2(m_lib->stat(counter) == 0, counter);

    // Answered Yes, the loaded library is tested all the same.
    const auto anyway = test.run(QStringLiteral("bmw"), [](const QString&) { return true; });
    // Also shows that the test can run without a runner to borrow from.
    QCOMPARE(anyway.outcome, Outcome::Ready);
}

void TestEdiabasConnectionTest::bmwLibraryIsReachableWithoutCalls()
{
    QVERIFY(m_lib->useDescription(kBmw));
    // Cleared again after the change of description, so the count at the end covers only this
    // test.
    m_lib->resetStats();
    const EdiabasLoader::ModuleInfo info = loaded();
    QCOMPARE(info.implementation, EdiabasLoader::kImplementationBmw);
    bool cursorSeen = false;
    EdiabasConnectionTest::Api api;
    // One function serves both members. The flag is set as soon as init, state or end is called,
    // which must not happen for this library.
    api.init = api.state = [&] {
        cursorSeen = true;
        return 0;
    };
    api.end = [&] { cursorSeen = true; };
    api.errorText = [] { return QString(); };
    EdiabasConnectionTest test(nullptr, info, api);
    const auto result = test.run(QStringLiteral("bmw"), {});
    // Loaded and reachable is as far as the test goes for this implementation, and it counts as a
    // success without a warning.
    QCOMPARE(result.outcome, Outcome::Reachable);
    QVERIFY(!result.warning);
    QVERIFY(result.text.startsWith(
        QStringLiteral("EDIABAS DLL is loaded and reachable.\n\nImplementation: BMW "
                       "EDIABAS\nVersion: 7.3.0.0\n")));
    QVERIFY(result.text.endsWith(QStringLiteral("the adapter is not connected.")));
    QVERIFY(!cursorSeen);
    QCOMPARE(m_lib->stat("init"), 0);
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

void TestEdiabasConnectionTest::nothingLoadedNamesTheSelection()
{
    for (const QString& selected : { QStringLiteral("bmw"), QStringLiteral("ediabaslib") }) {
        EdiabasConnectionTest test(nullptr, EdiabasLoader::ModuleInfo{});
        const auto result = test.run(selected, {});
        QCOMPARE(result.outcome, Outcome::NotLoaded);
        QVERIFY(result.warning);
        // The message has to show the readable name of the selection: "bmw" becomes "BMW EDIABAS"
        // and "ediabaslib" becomes "EdiabasLib".
        QVERIFY2(result.text.contains(
                     QStringLiteral("Selected implementation: %1\n")
                         .arg(selected == QLatin1String("bmw") ? "BMW EDIABAS" : "EdiabasLib")),
                 qPrintable(result.text));
    }
    QCOMPARE(m_lib->stat("init"), 0);
}

void TestEdiabasConnectionTest::sessionHeldElsewhereMakesNoCall()
{
    RunnerThreadHarness h;
    h.start();
    OtherBorrower other(h.runner());
    other.start();
    // Waits until the other thread has the session. Without this the connection test could get it
    // first and would not be refused.
    other.held.acquire();
    QVERIFY(other.ok);

    EdiabasConnectionTest test(h.runner(), loaded());
    // The session stays taken until the end, so a short timeout keeps the test quick.
    test.setBorrowTimeout(100);
    const auto result = test.run(QStringLiteral("ediabaslib"), {});
    QCOMPARE(result.outcome, Outcome::Busy);
    QVERIFY(result.warning);
    QCOMPARE(result.text,
             QStringLiteral("EDIABAS is in use by another tool, or the job runner is still in a "
                            "job. Try the test again when it is free."));
    // Neither call may be made without the session. Calling end in particular could close the one
    // the other thread is using.
    QCOMPARE(m_lib->stat("init"), 0);
    QCOMPARE(m_lib->stat("end"), 0);

    // Has to come before the wait, because the other thread stays blocked until then.
    other.release.release();
    QVERIFY(other.wait(5000));
    QVERIFY(!h.runner()->isEdiabasLent());
}

QTEST_MAIN(TestEdiabasConnectionTest)
#include "tst_ediabasconnectiontest.moc"
