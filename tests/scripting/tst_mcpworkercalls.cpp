/*
 * Checks that tool calls which wait run on pool threads, and that their answers come back on the
 * serving thread and in the right order. init() builds a new gate, pool and dispatcher for each
 * test. A call to the "wait" tool goes from the dispatcher to a worker and blocks in Gate::pass()
 * until the test gives a permit or the pool stops its work. Some tests put an HTTP transport on
 * top, others hand messages straight to the dispatcher. cleanup() takes the parts down in an order
 * that leaves no call waiting.
 */
#include "jsscripting/scriptinterrupt.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/mcpworkerpool.h"

#include "support/rawhttpclient.h"
#include "support/testjson.h"
#include "support/timerlatenessprobe.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

using testsupport::parseJson;
using testsupport::parseJsonObject;
using testsupport::RawHttpClient;
using testsupport::RawHttpResponse;
using testsupport::TimerLatenessProbe;

// Tool calls that wait, run on the MCP worker threads: the thread that serves requests stays
// free meanwhile, and each call is answered when its work is done.
namespace {

// Far above a tick's normal jitter on a loaded machine, far below the waits these calls hold.
constexpr qint64 kLateTickMs = 500;

// What the "wait" tool does on its worker: holds until the test lets one call go, or until
// the pool stops its work.
class Gate
{
public:
    // Notes the call, then waits for a permit. Permits are counted, so a release() that comes
    // before its call is not lost. A call that takes a permit reports ok true; one ended by the
    // stop or the deadline reports ok false.
    QJsonObject pass(const QJsonObject& arguments)
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the wait, so that entered() tells the test a worker has arrived here.
        m_order << arguments.value("n").toInt();
        m_threads << QThread::currentThread();
        ++m_running;
        m_mostAtOnce = std::max(m_mostAtOnce, m_running);
        // Bounded, so a call that wrongly runs on the test's own thread fails rather than hangs.
        const QDeadlineTimer deadline(10000);
        // Only release() wakes this condition. The pool's stop is seen through the interrupt flag,
        // so the loop has to look again every 20 ms. wait() gives up the mutex meanwhile, which
        // lets release() and the getters in.
        while (m_permits == 0 && !currentScriptInterrupted() && !deadline.hasExpired())
            m_cond.wait(&m_mutex, 20);
        // Decided by the permit and not by what ended the loop: a call that finds a permit passes
        // even if the stop came at the same moment.
        const bool stopped = m_permits == 0;
        if (!stopped)
            --m_permits;
        --m_running;
        return QJsonObject{ { "ok", !stopped },
                            { "result", QJsonObject{ { "n", m_order.last() } } } };
    }
    void release(int calls = 1)
    {
        QMutexLocker lock(&m_mutex);
        m_permits += calls;
        // Wakes all waiters because several permits may have been added; those that find none left
        // go back to waiting.
        m_cond.wakeAll();
    }
    int entered() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_order.size());
    }
    QList<int> order() const
    {
        QMutexLocker lock(&m_mutex);
        return m_order;
    }
    // The pointers serve for comparison only, as a worker thread may be gone by the time they are
    // looked at.
    QList<QThread*> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    // Highest number of calls that were inside pass() together; 1 means that no two overlapped.
    int mostAtOnce() const
    {
        QMutexLocker lock(&m_mutex);
        return m_mostAtOnce;
    }

private:
    // Mutable so that the const getters can lock it. The fields below are written on worker
    // threads and read on the test's thread, so they are touched only under this lock.
    mutable QMutex m_mutex;
    QWaitCondition m_cond;
    int m_permits = 0;
    int m_running = 0;
    int m_mostAtOnce = 0;
    QList<int> m_order;
    QList<QThread*> m_threads;
};

// Takes n before id, while the text has the id first; hence arg(id) comes before arg(n).
// waitCall(3, 4) gives "id":4 and "n":3.
QByteArray waitCall(int n, int id)
{
    return QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"tools/call",)"
                          R"("params":{"name":"wait","arguments":{"n":%2}}})")
        .arg(id)
        .arg(n)
        .toUtf8();
}

QByteArray post(const QByteArray& body)
{
    return RawHttpClient::request("POST", "/mcp", body);
}

// Walks down a JSON-RPC answer to the number the gate returned. A missing step ends in 0, which no
// test here uses as its n.
int calledN(const QJsonValue& response)
{
    return response["result"]["structuredContent"]["result"]["n"].toInt();
}

} // namespace

class TestMcpWorkerCalls : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void waitingCallIsAnsweredLaterOnTheServingThread();
    void waitingCallLeavesTheServingThreadFree();
    void answersKeepTheOrderOfTheirConnection();
    void batchRunsItsCallsOneAfterTheOther();
    void answerForAConnectionThatIsGoneIsDropped();
    void poolGoingStopsItsWorkAndDropsItsAnswers();

private:
    bool startTransport();

    std::unique_ptr<Gate> m_gate;
    McpToolRegistry m_registry;
    std::unique_ptr<McpWorkerPool> m_workers;
    std::unique_ptr<McpDispatcher> m_dispatcher;
    std::unique_ptr<McpHttpTransport> m_transport;
};

void TestMcpWorkerCalls::init()
{
    m_gate = std::make_unique<Gate>();
    // Qt Test uses one object for all test functions, so the registry is emptied here before the
    // tools are registered anew.
    m_registry = McpToolRegistry();
    // The handler keeps a plain pointer to the gate, so the gate must outlive the workers.
    // cleanup() ends the pool before the next init() replaces the gate.
    McpTool wait{ "wait", "Waits for the test.", objectSchema({}), McpToolSafety::Vehicle,
                  [gate = m_gate.get()](const QJsonObject& a) { return gate->pass(a); } };
    // Sends the tool's calls to the pool. "quick" does not set it and is answered within
    // handleMessage().
    wait.runsOnWorker = true;
    m_registry.registerTool(wait);
    m_registry.registerTool(McpTool{ "quick", "Answers at once.", objectSchema({}),
                                     McpToolSafety::Read, [](const QJsonObject&) {
                                         return QJsonObject{ { "ok", true } };
                                     } });
    m_workers = std::make_unique<McpWorkerPool>();
    m_dispatcher = std::make_unique<McpDispatcher>(m_registry, m_workers.get());
}

// The transport goes first because it was built on the dispatcher. The 100 permits then let calls
// that still wait run out, so that ending the pool is not held up. Tests that never made a
// transport, or have already dropped the pool, are fine here, since reset() on an empty pointer
// does nothing.
void TestMcpWorkerCalls::cleanup()
{
    m_transport.reset();
    m_gate->release(100);
    m_workers.reset();
    m_dispatcher.reset();
}

// Kept out of init() because two tests talk to the dispatcher directly. Port 0 lets the system
// choose, so callers read boundPort() afterwards.
bool TestMcpWorkerCalls::startTransport()
{
    McpHttpTransportConfig config;
    config.port = 0;
    m_transport = std::make_unique<McpHttpTransport>(*m_dispatcher, config);
    return m_transport->start();
}

// Two calls go straight to the dispatcher, and the quick one, sent second, is answered first. The
// callback notes its thread, since an answer worked out on a worker must still be delivered on the
// thread that handed in the message.
void TestMcpWorkerCalls::waitingCallIsAnsweredLaterOnTheServingThread()
{
    QList<QJsonObject> responses;
    QList<QThread*> respondedOn;
    const auto respond = [&](const QJsonObject& response) {
        responses << response;
        respondedOn << QThread::currentThread();
    };
    m_dispatcher->handleMessage(parseJsonObject(waitCall(7, 1)), respond);
    QCOMPARE(responses.size(), 0);
    // Tools that do not wait, and everything else, are answered within the call.
    m_dispatcher->handleMessage(
        parseJsonObject(R"({"id":2,"method":"tools/call","params":{"name":"quick"}})"), respond);
    QCOMPARE(responses.size(), 1);
    QCOMPARE(responses.at(0).value("id"), QJsonValue(2));

    QTRY_COMPARE(m_gate->entered(), 1);
    QVERIFY(m_gate->threads().first() != QThread::currentThread());
    m_gate->release();
    // QTRY_COMPARE runs the event loop while it waits, which gives the worker's answer the chance
    // to be delivered on this thread.
    QTRY_COMPARE(responses.size(), 2);
    QCOMPARE(responses.at(1).value("id"), QJsonValue(1));
    QCOMPARE(calledN(responses.at(1)), 7);
    QCOMPARE(responses.at(1)["result"]["isError"], QJsonValue(false));
    QCOMPARE(respondedOn, (QList<QThread*>{ QThread::currentThread(), QThread::currentThread() }));
}

void TestMcpWorkerCalls::waitingCallLeavesTheServingThreadFree()
{
    QVERIFY(startTransport());
    RawHttpClient caller;
    QVERIFY(caller.connectTo(m_transport->boundPort()));
    // Started before the call is sent, so that handing it over to a worker is measured as well.
    const TimerLatenessProbe probe;
    caller.send(post(waitCall(1, 1)));
    QTRY_COMPARE(m_gate->entered(), 1);

    // While the call waits, other connections are served and timers keep their time.
    RawHttpClient other;
    QVERIFY(other.connectTo(m_transport->boundPort()));
    QCOMPARE(other.exchange(RawHttpClient::request("GET", "/health")).body, QByteArray("ok"));
    const RawHttpResponse quick = other.exchange(
        post(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"quick"}})"));
    QCOMPARE(quick.status, 200);
    // Waits for a few ticks while the call is still held, so that the greatest lateness checked
    // below rests on real measurements.
    QTRY_VERIFY(probe.ticks() >= 4);

    m_gate->release();
    const RawHttpResponse answer = caller.exchange({});
    QCOMPARE(answer.status, 200);
    QCOMPARE(calledN(parseJson(answer.body).object()), 1);
    QVERIFY2(probe.maxLatenessMs() < kLateTickMs,
             qPrintable(QString::number(probe.maxLatenessMs())));
}

void TestMcpWorkerCalls::answersKeepTheOrderOfTheirConnection()
{
    QVERIFY(startTransport());
    RawHttpClient client;
    QVERIFY(client.connectTo(m_transport->boundPort()));
    // Pipelined: the quick second answer must wait for the first.
    client.send(post(waitCall(1, 1)) + RawHttpClient::request("GET", "/health")
                + RawHttpClient::request("GET", "/nowhere"));
    QTRY_COMPARE(m_gate->entered(), 1);
    RawHttpClient other; // the health answer had every chance to get out first
    QVERIFY(other.connectTo(m_transport->boundPort()));
    QCOMPARE(other.exchange(RawHttpClient::request("GET", "/health")).status, 200);

    m_gate->release();
    // exchange({}) sends nothing more and reads the next answer on the connection, so the three
    // reads show the order in which the answers were written.
    const RawHttpResponse first = client.exchange({});
    QCOMPARE(first.status, 200);
    QCOMPARE(calledN(parseJson(first.body).object()), 1);
    const RawHttpResponse second = client.exchange({});
    QCOMPARE(second.status, 200);
    QCOMPARE(second.body, QByteArray("ok"));
    QCOMPARE(client.exchange({}).status, 404);
}

// The batch holds three waiting calls with n 1, 2 and 3 and a ping between the last two. The ping
// has id 3, so the third call gets id 4. The answers must stand in one array in the order of the
// requests.
void TestMcpWorkerCalls::batchRunsItsCallsOneAfterTheOther()
{
    QVERIFY(startTransport());
    RawHttpClient client;
    QVERIFY(client.connectTo(m_transport->boundPort()));
    const TimerLatenessProbe probe;
    client.send(post("[" + waitCall(1, 1) + "," + waitCall(2, 2) + R"(,{"id":3,"method":"ping"},)"
                     + waitCall(3, 4) + "]"));
    // Each round waits for one call to arrive and then gives it a single permit. If the calls ran
    // side by side, entered() could run past the expected number and mostAtOnce() would rise above
    // 1.
    for (int call = 1; call <= 3; ++call) {
        QTRY_COMPARE(m_gate->entered(), call);
        m_gate->release();
    }
    const RawHttpResponse answer = client.exchange({});
    QCOMPARE(answer.status, 200);
    const QJsonArray responses = parseJson(answer.body).array();
    QCOMPARE(responses.size(), 4);
    QCOMPARE(calledN(responses.at(0)), 1);
    QCOMPARE(calledN(responses.at(1)), 2);
    QCOMPARE(responses.at(2),
             QJsonValue(parseJsonObject(R"({"jsonrpc":"2.0","id":3,"result":{}})")));
    QCOMPARE(calledN(responses.at(3)), 3);
    // Each call started only once the one before it was answered.
    QCOMPARE(m_gate->order(), (QList<int>{ 1, 2, 3 }));
    QCOMPARE(m_gate->mostAtOnce(), 1);
    QVERIFY2(probe.maxLatenessMs() < kLateTickMs,
             qPrintable(QString::number(probe.maxLatenessMs())));
}

void TestMcpWorkerCalls::answerForAConnectionThatIsGoneIsDropped()
{
    QVERIFY(startTransport());
    {
        // The end of this block destroys the client, and with it the connection, while its call is
        // still held at the gate.
        RawHttpClient leaving;
        QVERIFY(leaving.connectTo(m_transport->boundPort()));
        leaving.send(post(waitCall(1, 1)));
        QTRY_COMPARE(m_gate->entered(), 1);
    }
    RawHttpClient next;
    QVERIFY(next.connectTo(m_transport->boundPort()));
    // One permit is for the abandoned call, whose work still has to end, and one for the call sent
    // next.
    m_gate->release(2);
    const RawHttpResponse answer = next.exchange(post(waitCall(2, 2)));
    QCOMPARE(answer.status, 200);
    // The number tells the answers apart: a 1 here would mean that the abandoned call's answer had
    // reached the new connection.
    QCOMPARE(calledN(parseJson(answer.body).object()), 2);
}

// Gives the pool two pieces of work, a loop that watches the interrupt flag and a call held at the
// gate. Neither gets a permit, so it is the pool's end that must stop them, and neither callback
// may run afterwards.
void TestMcpWorkerCalls::poolGoingStopsItsWorkAndDropsItsAnswers()
{
    int answers = 0;
    m_workers->run(
        [] {
            while (!currentScriptInterrupted())
                QThread::yieldCurrentThread();
            return QJsonObject{ { "stopped", true } };
        },
        [&answers](const QJsonObject&) { ++answers; });
    m_dispatcher->handleMessage(parseJsonObject(waitCall(1, 1)),
                                [&answers](const QJsonObject&) { ++answers; });
    QTRY_COMPARE(m_gate->entered(), 1);

    m_workers.reset(); // returns once both have seen the stop
    // Delivers what may already be queued for this thread, so that an answer posted before the
    // pool went would be counted now and not be missed.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers, 0);
    // The flag was the work's own: this thread's stays clear.
    QVERIFY(!currentScriptInterrupted());
}

QTEST_GUILESS_MAIN(TestMcpWorkerCalls)
#include "tst_mcpworkercalls.moc"
