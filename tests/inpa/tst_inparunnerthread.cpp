/*
 * Runs small scripts in a real runner thread and checks what reaches the GUI thread: status texts,
 * frames, message boxes, ring entries and the end of the script. A test writes its script into a
 * fresh work folder, connects a RunnerEvents, calls requestStart() and then waits with the event
 * loop running, because queued signals and boxes are served by that loop. RunnerEvents has to
 * exist before the start, or the first events are lost. Boxes are answered by ModalAnswerer from
 * inside their own modal loop, which is also where several tests call back into the runner.
 */
#include "inpa/inparunnerthread.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "support/inpascriptfile.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::ModalAnswerer;
using testsupport::RingRecorder;
using testsupport::TempWorkDir;

namespace {

// An upper limit and not a delay: the waits return as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 10000;

// What a runner reported, in the order it reached the test thread. Signals of the runner
// thread arrive queued; frames are relayed on this thread already and are taken directly, so
// a frame sent before the script's end is recorded before that end.
class RunnerEvents : public QObject
{
public:
    // Passing this as the context ends the connections together with the recorder, so the lambdas
    // cannot run on a destroyed object. The class has no signals or slots of its own and therefore
    // needs no Q_OBJECT.
    explicit RunnerEvents(InpaRunnerThread& runner)
    {
        const auto add = [this](const QString& event) { events << event; };
        const Qt::ConnectionType queued = Qt::QueuedConnection;
        connect(
            &runner, &InpaRunnerThread::statusMessage, this,
            [add](const QString& message) { add(QStringLiteral("status ") + message); }, queued);
        connect(
            &runner, &InpaRunnerThread::scriptExited, this,
            [add] { add(QStringLiteral("exited")); }, queued);
        connect(
            &runner, &InpaRunnerThread::scriptError, this,
            [add](const QString& message) { add(QStringLiteral("error ") + message); }, queued);
        connect(
            &runner, &InpaRunnerThread::scriptBoxOpen, this,
            [add](bool open) {
                add(open ? QStringLiteral("box open") : QStringLiteral("box closed"));
            },
            queued);
        connect(
            &runner, &InpaRunnerThread::stoppedFromBox, this,
            [add] { add(QStringLiteral("stopped from box")); }, queued);
        connect(
            &runner, &InpaRunnerThread::screenShown, this,
            [add](bool cyclic) {
                add(cyclic ? QStringLiteral("screen cyclic") : QStringLiteral("screen"));
            },
            queued);
        // Counted instead of added to events: a cyclic screen repeats this signal, and the tests
        // compare events as exact lists.
        connect(
            &runner, &InpaRunnerThread::cycleDone, this, [this] { ++cycles; }, queued);
        // A direct connection runs in the emitting thread, and the lists have no lock. This holds
        // only as long as frames are emitted on the thread of the recorder.
        connect(
            &runner, &InpaRunnerThread::frameSnapshot, this,
            [this](const Inpa::InpaFrame& frame) { frames << frame; }, Qt::DirectConnection);
        connect(
            &runner, &InpaRunnerThread::frameReady, this,
            [this](const QString& text) { texts << text; }, Qt::DirectConnection);
    }

    // Counts from the creation of the recorder, so an event that has already arrived satisfies the
    // wait at once. To wait for a repetition, pass the total: 2 for the second start. Returns
    // false when the time runs out.
    bool waitFor(const QString& event, int count = 1)
    {
        return QTest::qWaitFor([&] { return events.count(event) >= count; }, kWaitMs);
    }
    // Looks at the newest frame only. A title that is replaced before the condition is checked
    // again goes unnoticed, so a script should leave the title it is waited for standing.
    bool waitForTitle(const QString& title)
    {
        return QTest::qWaitFor([&] { return !frames.isEmpty() && frames.last().title == title; },
                               kWaitMs);
    }
    // The events from the first one equal to from on.
    QStringList since(const QString& from) const { return events.mid(events.indexOf(from)); }
    QString dump() const { return events.join(QStringLiteral(" | ")); }

    QStringList events;
    QList<Inpa::InpaFrame> frames;
    QStringList texts;
    int cycles = 0;
};

// For calls whose arguments are all texts. Numbers, booleans and references are written out as
// push instructions where they are needed.
QString call(const QString& function, const QStringList& texts = {})
{
    return testsupport::inpaSysCall(function, texts);
}

QString setTitle(const QString& title)
{
    return call(QStringLiteral("settitle"), { title });
}

// Puts the body into function 0, the block that runs at the start, and declares two globals:
// number 0 is a string and number 1 a bool. Scripts address them by these numbers. Menus and
// screens are blocks of their own and are appended after the returned text.
QString startup(const QString& body)
{
    return QStringLiteral(".global string bool|.function 0 \"inpainit\"|") + body;
}

// The loop keeps the start block busy for ever, so a script made from this ends only when it is
// stopped or replaced.
const QString kEndless
    = startup(setTitle(QStringLiteral("spinning")) + QStringLiteral("loop:|jmp loop|"));

// Menu 1: F7 and Shift+F7 set the title.
const QString kMenu = QStringLiteral(".menu 1 \"main\"|"
                                     ".menuitem 20 \"\" key=7 arg1=\"F7\"|")
    + setTitle(QStringLiteral("F7")) + QStringLiteral(".menuitem 21 \"\" key=17 arg1=\"S7\"|")
    + setTitle(QStringLiteral("S7"));

// The reference needs menu 1 in the same script, so kMenu has to be appended wherever this is
// used.
const QString kSetMenu = QStringLiteral("frame|pushref menu 1|call sys setmenu|");

// Names the job but no ECU; the script below asks for it on D_MOTOR and gets the 800.
const char* const kSimulatorDefinition = R"({
  "jobs": { "STATUS_LESEN": { "results": { "RPM": { "type": "int", "value": 800 } } } }
})";

// Runs STATUS_LESEN of D_MOTOR, reads RPM as text into the title and ends the job.
const QString kJobScript = startup(
    call(QStringLiteral("INPAapiInit"))
    + call(QStringLiteral("INPAapiJob"),
           { QStringLiteral("D_MOTOR"), QStringLiteral("STATUS_LESEN"), QString(), QString() })
    + QStringLiteral("frame|pushref global 0|load const \"RPM\"|pushimm int 1|load const \"\"|"
                     "call sys INPAapiResultText|")
    + call(QStringLiteral("INPAapiEnd"))
    + QStringLiteral("frame|load global 0|call sys settitle|"));

// Finds a button by its visible text. Returns null when there is none, so the caller has to check
// before clicking.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

} // namespace

class TestInpaRunnerThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missingFileReportsTheEndOfTheStartAndTheNextStartRuns();
    void simulatorDefinitionIsReported_data();
    void simulatorDefinitionIsReported();
    void jobOfTheScriptReachesTheRing();
    void newStartReplacesTheRunningScriptWithoutAnEnd();
    void startBeforeTheWorkerExistsRunsOnce();
    void stopRightAfterTheStartEndsALoopingScript_data();
    void stopRightAfterTheStartEndsALoopingScript();
    void changesOfOneTurnLeaveAsOneFrame();
    void setscreenWithoutAReferenceIsIgnored();
    void setscreenSwitchesAfterTheCallingBlock();
    void stopScriptInABoxStopsTheScript();
    void stopWhileABoxIsOpenClosesItAndEndsTheScript();
    void fKeyInABoxReachesTheMenuAfterTheCall_data();
    void fKeyInABoxReachesTheMenuAfterTheCall();
    void sentFKeyReachesTheMenu();
    void answeredBoxLetsTheScriptGoOnWithTranslatedTexts();
    void schedulerErrorIsReportedAndTheScriptStays();
    void callLogIsWrittenAtOnceWhenConfigured();
    void ecuFolderIsReachableWithoutAConfiguration();
    void endlessScriptStopsWithoutEscalation();
    void stopFromInsideAnOpenBoxEndsTheThread();
    void threadThatWillNotEndIsLeftToEndByItself();

private:
    // Returns the full path of the written script, ready for requestStart().
    QString writeScript(const QString& name, const QString& source);

    // Replaced for each test function and data row, so a script, configuration or definition from
    // one test cannot be found by the next.
    std::unique_ptr<TempWorkDir> m_work;
};

// Frames and jobs are passed between threads in signals, so their types are registered before the
// first runner exists.
void TestInpaRunnerThread::initTestCase()
{
    registerJobMetaTypes();
    Inpa::registerFrameMetaType();
}

void TestInpaRunnerThread::init()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestInpaRunnerThread::cleanup()
{
    // The runner of the finished test is already gone here, so nothing uses the folder or the
    // queue any more.
    m_work.reset();
    JobQueue::destroy();
}

QString TestInpaRunnerThread::writeScript(const QString& name, const QString& source)
{
    return testsupport::writeInpaScript(m_work->filePath(name), source);
}

void TestInpaRunnerThread::missingFileReportsTheEndOfTheStartAndTheNextStartRuns()
{
    // Used to report nothing after the failed load, so an engine window waiting for the end of
    // the start stayed in "Starting..." until it was closed.
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    const QString missing = m_work->filePath(QStringLiteral("NOPE.IPO"));
    runner.requestStart(missing);
    QVERIFY2(seen.waitFor(QStringLiteral("exited")), qPrintable(seen.dump()));
    const QString reason = QStringLiteral("Cannot open file: ") + missing;
    // The whole list is compared, which fixes the order as well: the reason is reported before the
    // end, and the end comes last.
    QCOMPARE(seen.events,
             QStringList({ QStringLiteral("status INPA loading ") + missing,
                           QStringLiteral("status INPA load failed: ") + reason,
                           QStringLiteral("error ") + reason, QStringLiteral("exited") }));

    // Uses the same runner on purpose: a failed load must leave its thread able to take another
    // script.
    const QString script = writeScript(QStringLiteral("OK.IPO"), startup(setTitle("fine")));
    runner.requestStart(script);
    QVERIFY2(seen.waitForTitle(QStringLiteral("fine")), qPrintable(seen.dump()));
    QVERIFY(seen.events.contains(QStringLiteral("status INPA running")));
}

// An empty title means that the job fails, so the test does not wait for a value in that row.
void TestInpaRunnerThread::simulatorDefinitionIsReported_data()
{
    QTest::addColumn<QByteArray>("definition"); // empty: no definition file
    QTest::addColumn<QString>("status"); // %1: the definition's path
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << QByteArray() << "INPA simulator: no definition (jobs fail)"
                          << "";
    // Only the beginning of the message is given, as the position of the error follows it; the
    // test compares with startsWith().
    QTest::newRow("broken") << QByteArray("{ \"jobs\": ")
                            << "INPA sim load failed: JSON parse error at offset"
                            << "";
    QTest::newRow("good") << QByteArray(kSimulatorDefinition) << "INPA simulator: %1"
                          << "800";
}

void TestInpaRunnerThread::simulatorDefinitionIsReported()
{
    QFETCH(QByteArray, definition);
    QFETCH(QString, status);
    QFETCH(QString, title);
    QString path;
    if (!definition.isEmpty())
        path = m_work->writeFile(QStringLiteral("sim.json"), definition);
    // Filled in only where the marker exists, because QString::arg() warns about a text without
    // one.
    if (status.contains(QLatin1String("%1")))
        status = status.arg(path);

    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // Simulation is on in each row, also with an empty path. Neither a missing nor a broken
    // definition may keep the script from running.
    runner.setSimulation(true, path);
    runner.requestStart(writeScript(QStringLiteral("JOB.IPO"), kJobScript));
    QVERIFY2(seen.waitFor(QStringLiteral("status INPA running")), qPrintable(seen.dump()));
    if (!title.isEmpty())
        QVERIFY2(seen.waitForTitle(title), qPrintable(seen.dump()));
    // Expected are loading, the report on the definition and running, in this order. An error or
    // stop status would match the filter too and raise the count above 3.
    const QStringList statuses = seen.events.filter(QStringLiteral("status INPA "));
    QCOMPARE(statuses.size(), 3);
    QVERIFY2(statuses.at(1).startsWith(QStringLiteral("status ") + status),
             qPrintable(seen.dump()));
    QCOMPARE(statuses.at(2), QStringLiteral("status INPA running"));
}

// Follows one job the whole way, from the script's call through the simulator and the bridge to
// the ring, the queue and the registry, and then back out again when the script ends.
void TestInpaRunnerThread::jobOfTheScriptReachesTheRing()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    RingRecorder ring;
    runner.setSimulation(true, m_work->writeFile(QStringLiteral("sim.json"), kSimulatorDefinition));
    runner.requestStart(writeScript(QStringLiteral("JOB.IPO"), kJobScript));

    QTRY_COMPARE_WITH_TIMEOUT(ring.take(), 1, kWaitMs);
    // Refers to the recorder's entry and not to the queue, so it still serves for building the key
    // after the queue has lost the job.
    const CJob& job = *ring.last().job;
    QCOMPARE(QString::fromStdString(job.ecu), QStringLiteral("D_MOTOR"));
    QCOMPARE(QString::fromStdString(job.jobName), QStringLiteral("STATUS_LESEN"));
    QCOMPARE(QString::fromStdString(job.comment), QStringLiteral("source=INPA; mode=Simulator"));
    QCOMPARE(job.results.size(), 1u);
    QCOMPARE(QString::fromStdString(job.results.front().name), QStringLiteral("RPM"));
    QCOMPARE(job.results.front().text, QStringLiteral("800"));
    QVERIFY(JobQueue::instance()->findJob(JobQueue::keyFor(job)));
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));

    // The script's end takes its job back.
    runner.requestStop();
    // The checks below do not wait, so the job must have been withdrawn by the time the end is
    // reported.
    QVERIFY(seen.waitFor(QStringLiteral("exited")));
    QVERIFY(!JobQueue::instance()->findJob(JobQueue::keyFor(job)));
    QVERIFY(!ExternalSourceRegistry::instance()->isExternal(QStringLiteral("D_MOTOR")));
}

// A replaced script is not a finished one: listeners see the loading and running of the second
// script, but neither "stopped" nor "exited" for the first. As the first loops for ever, the
// second start has to cancel it.
void TestInpaRunnerThread::newStartReplacesTheRunningScriptWithoutAnEnd()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    runner.requestStart(writeScript(QStringLiteral("A.IPO"), kEndless));
    // Makes sure that the second start meets a running script and not one still waiting to be
    // loaded.
    QVERIFY(seen.waitFor(QStringLiteral("status INPA running")));

    const QString second = writeScript(QStringLiteral("B.IPO"), startup(setTitle("second")));
    runner.requestStart(second);
    QVERIFY2(seen.waitForTitle(QStringLiteral("second")), qPrintable(seen.dump()));
    const QStringList after = seen.since(QStringLiteral("status INPA loading ") + second);
    QCOMPARE(after,
             QStringList({ QStringLiteral("status INPA loading ") + second,
                           QStringLiteral("status INPA running") }));
    QVERIFY(!seen.events.contains(QStringLiteral("status INPA stopped")));
    QVERIFY(!seen.events.contains(QStringLiteral("exited")));
}

// The start could be taken twice, once by run() and once by a queued call to the worker. That
// would show as a second loading status.
void TestInpaRunnerThread::startBeforeTheWorkerExistsRunsOnce()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // The thread is not running yet: run() takes this start.
    const QString script = writeScript(QStringLiteral("ONCE.IPO"), startup(setTitle("once")));
    runner.requestStart(script);
    QVERIFY(seen.waitFor(QStringLiteral("status INPA running")));
    runner.requestStop();
    // Counting only after the end makes the numbers final, since a second run would have reported
    // itself by then.
    QVERIFY(seen.waitFor(QStringLiteral("exited")));
    QCOMPARE(seen.events.count(QStringLiteral("status INPA loading ") + script), 1);
    QCOMPARE(seen.events.count(QStringLiteral("status INPA running")), 1);
}

void TestInpaRunnerThread::stopRightAfterTheStartEndsALoopingScript_data()
{
    QTest::addColumn<bool>("threadRunning");
    QTest::newRow("thread not started yet") << false;
    QTest::newRow("thread running") << true;
}

void TestInpaRunnerThread::stopRightAfterTheStartEndsALoopingScript()
{
    // The stop comes before the script's interpreter exists, so there is nothing to cancel yet;
    // the start block's loop must not keep the script, and the stop behind it, for ever.
    QFETCH(bool, threadRunning);
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // Brings the thread up with another script first, so that the start and stop below meet a live
    // worker.
    if (threadRunning) {
        runner.requestStart(writeScript(QStringLiteral("FIRST.IPO"), startup(setTitle("first"))));
        QVERIFY(seen.waitForTitle(QStringLiteral("first")));
    }
    runner.requestStart(writeScript(QStringLiteral("LOOP.IPO"), kEndless));
    // Called without returning to the event loop in between, so the stop is requested before
    // anything the start reports can be seen here.
    runner.requestStop();
    QVERIFY2(seen.waitFor(QStringLiteral("exited")), qPrintable(seen.dump()));
    // Exactly one end: the replaced FIRST.IPO must not add one of its own, nor may the stop be
    // reported twice.
    QCOMPARE(seen.events.count(QStringLiteral("exited")), 1);

    // The next start runs normally.
    runner.requestStart(writeScript(QStringLiteral("NEXT.IPO"), startup(setTitle("next"))));
    QVERIFY2(seen.waitForTitle(QStringLiteral("next")), qPrintable(seen.dump()));
}

// Two titles and two texts are set in one block. They must arrive as a single frame with the last
// title, not as four frames or with the state in between.
void TestInpaRunnerThread::changesOfOneTurnLeaveAsOneFrame()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // The first arg() call fills %1 and the second %2, so the two texts differ in one number and
    // in their content.
    const QString text = QStringLiteral("frame|pushimm int %1|pushimm int 2|load const \"%2\"|"
                                        "call sys text|");
    runner.requestStart(writeScript(QStringLiteral("FRAME.IPO"),
                                    startup(setTitle("one") + text.arg(1).arg("alpha")
                                            + text.arg(2).arg("beta") + setTitle("frame"))));
    QVERIFY2(seen.waitForTitle(QStringLiteral("frame")), qPrintable(seen.dump()));
    runner.requestStop();
    // No frame can follow the end, so the counts below cannot grow later.
    QVERIFY(seen.waitFor(QStringLiteral("exited")));

    QCOMPARE(seen.frames.size(), 1);
    QCOMPARE(seen.texts.size(), 1);
    QVERIFY2(seen.texts.first().contains(QLatin1String("alpha"))
                 && seen.texts.first().contains(QLatin1String("beta")),
             qPrintable(seen.texts.first()));
}

// Passes the plain number 1 where a reference to screen 1 belongs. The script does contain a
// screen 1, whose title would give away a switch made by number.
void TestInpaRunnerThread::setscreenWithoutAReferenceIsIgnored()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    runner.requestStart(
        writeScript(QStringLiteral("NOREF.IPO"),
                    startup(QStringLiteral("frame|pushimm int 1|pushimm bool 1|call sys setscreen|")
                            + setTitle("went on"))
                        + QStringLiteral(".screen 1 \"s\"|") + setTitle("screen")));
    QVERIFY2(seen.waitForTitle(QStringLiteral("went on")), qPrintable(seen.dump()));
    runner.requestStop();
    QVERIFY(seen.waitFor(QStringLiteral("exited")));
    // The filter matches part of a text and so covers both "screen" and "screen cyclic".
    QVERIFY(seen.events.filter(QStringLiteral("screen")).isEmpty());
    QVERIFY(seen.events.filter(QStringLiteral("error")).isEmpty());
    QCOMPARE(seen.cycles, 0);
    QCOMPARE(seen.frames.last().title, QStringLiteral("went on"));
}

void TestInpaRunnerThread::setscreenSwitchesAfterTheCallingBlock()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    runner.requestStart(writeScript(
        QStringLiteral("SCREEN.IPO"),
        startup(QStringLiteral("frame|pushref screen 1|pushimm bool 1|call sys setscreen|")
                + setTitle("startup"))
            + QStringLiteral(".screen 1 \"s\"|") + setTitle("screen")
            + QStringLiteral(".line 2|frame|pushimm int 1|pushimm int 1|load const \"x\"|"
                             "call sys text|")));
    // Had the switch run inside the start block, its own title would come first and lose.
    QVERIFY2(seen.waitForTitle(QStringLiteral("screen")), qPrintable(seen.dump()));
    // The screen has to run repeatedly, yet be announced once: the signal belongs to the switch
    // and not to the cycle.
    QTRY_VERIFY_WITH_TIMEOUT(seen.cycles >= 2, kWaitMs);
    QCOMPARE(seen.events.count(QStringLiteral("screen cyclic")), 1);
}

void TestInpaRunnerThread::stopScriptInABoxStopsTheScript()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    ModalAnswerer answerer;
    // Called while the box is open, so the click ends the modal loop and the runner gets its
    // answer.
    answerer.setBoxHandler([](QMessageBox* box) {
        QPushButton* const stop = buttonNamed(box, QStringLiteral("Stop script"));
        // A failure here returns from the lambda only. The test is marked as failed but goes on,
        // and then runs into the wait for the end.
        QVERIFY(stop);
        stop->click();
    });
    runner.requestStart(writeScript(
        QStringLiteral("BOX.IPO"),
        startup(call(QStringLiteral("messagebox"), { "Note", "stop me" }) + setTitle("went on"))));
    QVERIFY2(seen.waitFor(QStringLiteral("exited")), qPrintable(seen.dump()));
    // The order is part of the check: the box is reported closed first, then the reason, then the
    // end of the script.
    QCOMPARE(seen.since(QStringLiteral("box open")),
             QStringList({ "box open", "box closed", "stopped from box", "status INPA stopped",
                           "exited" }));
    QCOMPARE(answerer.boxes().size(), 1);
    // as_const keeps the loop from detaching the list. No frame at all may carry the title set
    // after the box, since the block must not go on once the script is stopped.
    for (const Inpa::InpaFrame& frame : std::as_const(seen.frames))
        QVERIFY(frame.title != QLatin1String("went on"));
}

void TestInpaRunnerThread::stopWhileABoxIsOpenClosesItAndEndsTheScript()
{
    // The script waits inside the box: a stop that only set the cancel flag would wait for the
    // user to close it.
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    ModalAnswerer answerer;
    // Runs on the GUI thread inside the modal loop of the box, just as a stop button of another
    // window would.
    answerer.setBoxHandler([&runner](QMessageBox*) { runner.requestStop(); });
    runner.requestStart(
        writeScript(QStringLiteral("OPEN.IPO"),
                    startup(call(QStringLiteral("messagebox"), { "Note", "left open" })
                            + setTitle("went on"))));
    QVERIFY2(seen.waitFor(QStringLiteral("exited")), qPrintable(seen.dump()));
    // Without "stopped from box", because this stop came from outside the box.
    QCOMPARE(seen.since(QStringLiteral("box open")),
             QStringList({ "box open", "box closed", "status INPA stopped", "exited" }));
    // Waited for separately, as the end of the script does not prove that the box has left the
    // screen.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    for (const Inpa::InpaFrame& frame : std::as_const(seen.frames))
        QVERIFY(frame.title != QLatin1String("went on"));
}

// Shift adds 10 to the key number, so Shift+F7 is item key 17, the one that sets S7.
void TestInpaRunnerThread::fKeyInABoxReachesTheMenuAfterTheCall_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("title");
    QTest::newRow("F7") << Qt::KeyboardModifiers() << "F7";
    QTest::newRow("Shift+F7") << Qt::KeyboardModifiers(Qt::ShiftModifier) << "S7";
}

void TestInpaRunnerThread::fKeyInABoxReachesTheMenuAfterTheCall()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, title);
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    ModalAnswerer answerer;
    // The key goes to the box and not to a window behind it. The box has to close and hand it on
    // to the script's menu.
    answerer.setBoxHandler(
        [modifiers](QMessageBox* box) { QTest::keyClick(box, Qt::Key_F7, modifiers); });
    // The key's item sets the title after the block that showed the box has set its own.
    runner.requestStart(
        writeScript(QStringLiteral("FKEY.IPO"),
                    startup(kSetMenu + call(QStringLiteral("messagebox"), { "Note", "press F7" })
                            + setTitle("after box"))
                        + kMenu));
    QVERIFY2(seen.waitForTitle(title), qPrintable(seen.dump()));
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(seen.events.contains(QStringLiteral("box closed")));
    // A function key closes the box but must not count as a wish to stop the script.
    QVERIFY(!seen.events.contains(QStringLiteral("stopped from box")));
}

void TestInpaRunnerThread::sentFKeyReachesTheMenu()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    runner.requestStart(
        writeScript(QStringLiteral("MENU.IPO"), startup(kSetMenu + setTitle("menu")) + kMenu));
    // The menu is set in the same block before this title, so once the title is seen the key has a
    // menu to go to.
    QVERIFY(seen.waitForTitle(QStringLiteral("menu")));
    // 17 stands for Shift+F7, as in kMenu, this time sent without a box.
    runner.sendFKey(17);
    QVERIFY2(seen.waitForTitle(QStringLiteral("S7")), qPrintable(seen.dump()));
}

void TestInpaRunnerThread::answeredBoxLetsTheScriptGoOnWithTranslatedTexts()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // Assigned while the thread is not running yet, so no other thread can read it at the same
    // moment.
    runner.textTranslator = [](const QString& text) { return QStringLiteral("EN:") + text; };
    ModalAnswerer answerer;
    runner.requestStart(
        writeScript(QStringLiteral("INFO.IPO"),
                    startup(call(QStringLiteral("infobox"), { "Hinweis", "Motor aus" })
                            + setTitle("went on"))));
    QVERIFY2(seen.waitForTitle(QStringLiteral("went on")), qPrintable(seen.dump()));
    QCOMPARE(answerer.boxes().size(), 1);
    // Title and text are translated separately; the prefix shows that both went through the
    // function.
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("EN:Hinweis"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("EN:Motor aus"));
    QVERIFY(!answerer.boxes().first().warning);
    QVERIFY(!seen.events.contains(QStringLiteral("stopped from box")));
}

// An error while a block runs is reported twice, as a status and as an error, but does not end the
// script. Only the stop does, and after it the same runner must accept a start again.
void TestInpaRunnerThread::schedulerErrorIsReportedAndTheScriptStays()
{
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    // settitle without its argument: the stack runs empty.
    const QString script = writeScript(QStringLiteral("ERR.IPO"),
                                       startup(QStringLiteral("frame|call sys settitle|")));
    runner.requestStart(script);
    QVERIFY2(seen.waitFor(QStringLiteral("error VM Error: Stack underflow")),
             qPrintable(seen.dump()));
    QVERIFY(seen.events.contains(QStringLiteral("status INPA error: VM Error: Stack underflow")));
    QVERIFY(!seen.events.contains(QStringLiteral("exited")));

    // Still loaded: the stop ends it, and the thread takes the next start.
    runner.requestStop();
    QVERIFY(seen.waitFor(QStringLiteral("exited")));
    // Only the last two events are compared, as the error and its status come before them.
    QCOMPARE(seen.events.mid(seen.events.size() - 2),
             QStringList({ "status INPA stopped", "exited" }));
    runner.requestStart(script);
    // The count is 2 because the first start has already reported running, in spite of the error
    // that followed.
    QVERIFY(seen.waitFor(QStringLiteral("status INPA running"), 2));
}

void TestInpaRunnerThread::callLogIsWrittenAtOnceWhenConfigured()
{
    // Has to be written before the start to take effect. Only the folder of the path is used;
    // ignored.log is replaced by a name made from script and time.
    m_work->writeFile(QStringLiteral("config/inpaengine.json"),
                      R"({ "callLog": { "enabled": true, "path": "calls/ignored.log" } })");
    InpaRunnerThread runner;
    RunnerEvents seen(runner);
    LogCollector log(QStringLiteral("inpaengine"));
    // An endless script, so the log found below cannot have been written at the script's end.
    runner.requestStart(writeScript(QStringLiteral("LOGGED.IPO"), kEndless));
    QVERIFY(seen.waitFor(QStringLiteral("status INPA running")));

    const QStringList logs = QDir(m_work->filePath(QStringLiteral("calls")))
                                 .entryList({ QStringLiteral("inpa_calls_LOGGED_*.log") });
    QCOMPARE(logs.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^inpa_calls_LOGGED_\\d{8}_\\d{6}\\.log$"))
                .match(logs.first())
                .hasMatch());
    QVERIFY(log.contains(QStringLiteral("INPA call log enabled -> ")
                         + m_work->filePath(QStringLiteral("calls/")) + logs.first()));
}

void TestInpaRunnerThread::ecuFolderIsReachableWithoutAConfiguration()
{
    // Lies in the ecu folder below the application folder, which is where the fallback looks when
    // no other ECU folder is configured.
    m_work->writeFile(QStringLiteral("app/ecu/probe.txt"), "from the ecu folder\n");
    InpaRunnerThread runner;
    runner.setApplicationFolder(m_work->filePath(QStringLiteral("app")));
    RunnerEvents seen(runner);
    // Opens a file under \EDIABAS\ECU, which must lead to the ecu folder created above. The line
    // read goes into global 0 and from there into the title, where the test can see it without a
    // line end.
    runner.requestStart(writeScript(
        QStringLiteral("ECU.IPO"),
        startup(call(QStringLiteral("fileopen"), { R"(\\EDIABAS\\ECU\\probe.txt)", "r" })
                + QStringLiteral("frame|pushref global 0|pushref global 1|call sys fileread|"
                                 "frame|load global 0|call sys settitle|"))));
    QVERIFY2(seen.waitForTitle(QStringLiteral("from the ecu folder")), qPrintable(seen.dump()));
}

void TestInpaRunnerThread::endlessScriptStopsWithoutEscalation()
{
    // Used to end with QThread::terminate() when the first waits ran out; now nothing but the
    // cancel flag is needed for a script that keeps running code.
    LogCollector log(QStringLiteral("inpaengine"));
    // On the heap, so that it can be destroyed before the log is checked and the messages of its
    // destructor count as well.
    auto runner = std::make_unique<InpaRunnerThread>();
    RunnerEvents seen(*runner);
    runner->requestStart(writeScript(QStringLiteral("LOOP.IPO"), kEndless));
    QVERIFY(seen.waitFor(QStringLiteral("status INPA running")));

    // True means that the thread has ended within the waits, as the next line confirms.
    QVERIFY(runner->stopThread());
    QVERIFY(runner->isFinished());
    runner.reset();
    QVERIFY2(!log.contains(QStringLiteral("escalating")), qPrintable(log.messages().join('\n')));
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
}

void TestInpaRunnerThread::stopFromInsideAnOpenBoxEndsTheThread()
{
    // The owner may close while a script box is open: the wait must not hold the runner, which
    // waits for that box, until the waits run out.
    LogCollector log(QStringLiteral("inpaengine"));
    InpaRunnerThread runner;
    // The first wait is as long as the test's own limit, so a pass has to come from the box being
    // released and not from a wait running out.
    runner.setStopWaits(kWaitMs, 0);
    RunnerEvents seen(runner);
    bool stopped = false;
    ModalAnswerer answerer;
    // Called on the GUI thread from inside the modal loop, the same thread the runner needs to
    // finish the box.
    answerer.setBoxHandler([&](QMessageBox*) { stopped = runner.stopThread(); });
    // The script loops after the box, so closing the box is not enough: the cancel has to reach it
    // too.
    runner.requestStart(writeScript(QStringLiteral("BOXSTOP.IPO"),
                                    startup(call(QStringLiteral("messagebox"), { "Note", "wait" })
                                            + QStringLiteral("loop:|jmp loop|"))));
    QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), kWaitMs);
    QVERIFY(stopped);
    QVERIFY(!log.contains(QStringLiteral("escalating")));
    // The box the runner no longer waits for closes by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
}

void TestInpaRunnerThread::threadThatWillNotEndIsLeftToEndByItself()
{
    // A runner held in a call to the GUI thread while the GUI thread waits for it cannot end
    // in time. It used to be terminated; now it is left running and deletes itself later.
    LogCollector log(QStringLiteral("inpaengine"));
    // The runner deletes itself at the end, so it must come from new and have no owner here. The
    // QPointer turns null when that happens, which the last check waits for.
    QPointer<InpaRunnerThread> runner = new InpaRunnerThread();
    // Short waits that are meant to run out, the first leading to the escalation and the second to
    // giving up.
    runner->setStopWaits(50, 50);
    // -1 means not asked yet, so the wait below can tell that from the 0 of a stop that failed and
    // the 1 of one that worked.
    int answer = -1;
    // Takes any modal widget and not just message boxes, since the script asks for input in a
    // QInputDialog. stopThread() blocks the GUI thread here while the runner is waiting for the
    // dialog's answer.
    ModalAnswerer answerer([&](QWidget* modal) {
        QVERIFY(qobject_cast<QInputDialog*>(modal));
        answer = runner->stopThread() ? 1 : 0;
    });
    runner->requestStart(writeScript(
        QStringLiteral("INPUT.IPO"),
        startup(QStringLiteral("frame|pushref global 0|load const \"T\"|load const \"X\"|"
                               "call sys inputtext|"))));
    QTRY_COMPARE_WITH_TIMEOUT(answer, 0, kWaitMs);
    // The escalation is only information; leaving the thread behind is a warning.
    QVERIFY(log.contains(QStringLiteral("escalating with apiBreak()"), log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("left to end by itself"), log4cplus::WARN_LOG_LEVEL));
    // The dialog sees the stop, the runner ends, and the object goes with it.
    QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), kWaitMs);
}

// The scripts open message boxes and dialogs, so this test needs a full QApplication.
QTEST_MAIN(TestInpaRunnerThread)
#include "tst_inparunnerthread.moc"
