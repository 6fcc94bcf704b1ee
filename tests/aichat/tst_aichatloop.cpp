/*
 * Runs whole turns of the chat panel and checks what the user sees as well as what goes out in the
 * next request. Most tests queue replies on a scripted client, send text with ask() and then
 * compare the message lists the client recorded; a few let the real clients talk to the rig's
 * peers. Tools run on the real scripting service, so expected results come from calling that
 * service directly. The work folder lasts for the whole run, while the rig is rebuilt for each
 * test, and the panel must be destroyed before it.
 */
#include "aichat/aichatsettings.h"
#include "aichat/ui/aichatpanel.h"
#include "scripting/scriptingservice.h"
#include "shell/appsettings.h"

#include "support/chatpanelrig.h"
#include "support/demofolders.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/scriptedllmclient.h"
#include "support/tempworkdir.h"
#include "support/testjson.h"
#include "support/windowactivation.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

using testsupport::CannedReply;
using testsupport::ChatPanelRig;
using testsupport::jsonObject;
using testsupport::ModalAnswerer;
using testsupport::ScriptedLLMClient;
using testsupport::toolCall;

namespace {

// Compared word for word with the last message of the summary request, so a change of wording in
// the panel has to be repeated here.
const QString kSummaryRequest = QStringLiteral(
    "[SYSTEM: Tool call limit reached. Summarize your findings so far and provide your answer "
    "based on what you already know. Do NOT call any more tools.]");

// Searches by object name and type through the whole widget tree. A name or type that does not
// match gives null, and the callers dereference at once, so renaming a widget in the panel crashes
// these tests instead of failing a check.
template<typename T> T* part(AIChatPanel& panel, const char* name)
{
    return panel.findChild<T*>(QString::fromLatin1(name));
}

// QJsonObject keeps its keys sorted, so equal objects give equal text and a tool result can be
// compared as a string.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A result without an error object gives an empty string, because toObject() and toString() fall
// back to empty values. A successful call therefore never matches one of the expected codes.
QString codeOf(const LLMMessage& toolMessage)
{
    return jsonObject(toolMessage.content.toUtf8())
        .value("error")
        .toObject()
        .value("code")
        .toString();
}

// Reduces a conversation to its order of roles, so its shape can be checked apart from the
// contents.
QStringList rolesOf(const QList<LLMMessage>& messages)
{
    QStringList roles;
    for (const LLMMessage& message : messages)
        roles << message.role;
    return roles;
}

// Tests poll this straight after ask(). That works because the click has already switched the
// buttons when it returns, so the first poll cannot mistake a turn that has just begun for a
// finished one.
bool idle(AIChatPanel& panel)
{
    return part<QPushButton>(panel, "sendButton")->isEnabled()
        && !part<QPushButton>(panel, "stopButton")->isEnabled();
}

// Keeps the order of the list, which the checks on the order of tool results depend on.
QJsonArray calls(std::initializer_list<QJsonObject> list)
{
    QJsonArray array;
    for (const QJsonObject& call : list)
        array.append(call);
    return array;
}

// Arguments for a call that succeeds and raises no question to the user, so a test can use it
// without a ModalAnswerer.
const QJsonObject kListJobs = QJsonObject{ { "ecu", "MSD80" } };

} // namespace

// The send/response loop of the chat panel with a scripted client, and end to end with the real
// clients against loopback peers; the tools run on the real scripting service over the demo
// vehicle's description files.
class TestAIChatLoop : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() once, and init() and cleanup() around each of the test
    // functions below.
    void initTestCase();
    void init();
    void cleanup();

    void sendNeedsTextAndAnIdlePanel();
    void sendWarnsWithoutProviderOrKey();
    void cloudModelIsSentByItsName();
    void toolStepRunsEveryCallInOrder();
    void blankNamedCallIsSkippedYetAnswered();
    void seventhReplyWithCallsGetsASummaryRequest();
    void unrunCallsAreAnsweredInTheRequestBody();
    void longResultIsShownCutAndSentWhole();
    void emptyReplyAndErrorsEndTheTurn();
    void lateReplyAfterStopChangesNothing();
    void clearWhileWaitingStartsAFreshConversation();
    void clearDuringAQuestionStopsTheRestOfTheReply();
    void ollamaRunsAToolAndAnswers();

private:
    // A panel whose current provider is a scripted client.
    AIChatPanel& openScripted();
    void ask(const QString& text);

    // Members are destroyed in reverse order, so the folder outlives the rig and the rig outlives
    // the panel, the same order cleanup() follows.
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<ChatPanelRig> m_rig;
    std::unique_ptr<AIChatPanel> m_panel;
    // Not deleted here: the object is handed to the panel on registration. Null in tests that use
    // the real clients.
    ScriptedLLMClient* m_client = nullptr;
};

// The tools read the demo vehicle's files, so if either check fails Qt Test skips the test
// functions altogether.
void TestAIChatLoop::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
    QVERIFY(!testsupport::useDemoEcuFolder().isEmpty());
}

void TestAIChatLoop::init()
{
    m_rig = std::make_unique<ChatPanelRig>();
    QVERIFY2(m_rig->error().isEmpty(), qPrintable(m_rig->error()));
}

// Runs after a failed check too, since QVERIFY and QCOMPARE just return from the test function.
// That is why the panel is a member. It goes first, while the peers and settings it was opened
// with still exist.
void TestAIChatLoop::cleanup()
{
    m_panel.reset();
    m_client = nullptr;
    m_rig.reset();
}

// Opens a normal panel, adds the scripted client as one more provider and switches to it. The
// returned reference is valid until cleanup().
AIChatPanel& TestAIChatLoop::openScripted()
{
    m_panel = m_rig->open();
    m_client = new ScriptedLLMClient;
    // A warning instead of QVERIFY, because that macro returns without a value and cannot be used
    // in a function that returns a reference.
    if (!m_panel->registerProvider({ "scripted", "Scripted", m_client, false })
        || !ChatPanelRig::choose(*m_panel, "scripted"))
        qWarning("the scripted provider could not be chosen");
    return *m_panel;
}

// Goes through the widgets as a user would, so it needs an open m_panel and has no effect beyond
// the text while Send is disabled.
void TestAIChatLoop::ask(const QString& text)
{
    part<QLineEdit>(*m_panel, "inputEdit")->setText(text);
    part<QPushButton>(*m_panel, "sendButton")->click();
}

void TestAIChatLoop::sendNeedsTextAndAnIdlePanel()
{
    AIChatPanel& panel = openScripted();
    // Holding keeps answers back until release(), so the waiting state lasts long enough to be
    // inspected.
    m_client->setHolding(true);
    // Text of blanks alone counts as no text and must not reach the client.
    ask("   ");
    QCOMPARE(m_client->requests.size(), 0);

    ask("first");
    QCOMPARE(m_client->requests.size(), 1);
    QVERIFY(!part<QLineEdit>(panel, "inputEdit")->isEnabled());
    QVERIFY(part<QPushButton>(panel, "stopButton")->isEnabled());
    QCOMPARE(ChatPanelRig::status(panel), QString("Waiting for LLM..."));
    // Return in the input line sends too, but not while a request is out.
    part<QLineEdit>(panel, "inputEdit")->setText("second");
    // Calls the slot directly, because a disabled input line takes no key presses; the slot itself
    // has to refuse the second send.
    panel.onSendClicked();
    QCOMPARE(m_client->requests.size(), 1);

    m_client->answerText("ok");
    QVERIFY(m_client->release());
    QTRY_VERIFY(idle(panel));
    // The refused send left "second" in the line, so Return can now send it without typing it
    // again.
    part<QLineEdit>(panel, "inputEdit")->setFocus();
    QTest::keyClick(part<QLineEdit>(panel, "inputEdit"), Qt::Key_Return);
    // The client is still holding, so this request stays unanswered and cleanup() destroys a panel
    // that is waiting.
    QCOMPARE(m_client->requests.size(), 2);
    QCOMPARE(m_client->requests[1].messages.last().content, QString("second"));
}

void TestAIChatLoop::sendWarnsWithoutProviderOrKey()
{
    // Has to exist before the clicks: a modal box runs its own event loop, and click() would not
    // return until something closes the box.
    ModalAnswerer answerer;
    {
        // Before its deferred start-up the panel has no provider.
        AIChatPanel fresh;
        part<QLineEdit>(fresh, "inputEdit")->setText("hello");
        part<QPushButton>(fresh, "sendButton")->click();
    }
    m_panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*m_panel, "claude"));
    ask("hello");

    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(answerer.boxes()[0].title, QString("No provider"));
    QCOMPARE(answerer.boxes()[0].text, QString("No AI provider selected."));
    QCOMPARE(answerer.boxes()[1].title, QString("API key missing"));
    QCOMPARE(answerer.boxes()[1].text,
             QString("Enter your Claude (Anthropic) API key in the row at the top and click "
                     "Save."));
    QVERIFY(answerer.boxes()[1].warning);
    // The refused text stays in the line, so the user can send it once the key is entered.
    QCOMPARE(part<QLineEdit>(*m_panel, "inputEdit")->text(), QString("hello"));
    // Neither choosing the provider nor the refused send made a request.
    QCOMPARE(m_rig->claude().requestCount(), 0);
}

void TestAIChatLoop::cloudModelIsSentByItsName()
{
    ChatPanelRig::writeFile(AIChatSettings::kCloudModelsFile, "gpt-oss:120b\n");
    m_panel = m_rig->open();
    // The cloud mark belongs to the displayed text only; the request and the remembered setting
    // below carry the bare name.
    QCOMPARE(part<QComboBox>(*m_panel, "modelCombo")->currentText(), QString("☁ gpt-oss:120b"));
    // Drops what the panel asked for while starting, so that the last request belongs to the
    // message.
    m_rig->ollama().clearRequests();
    ask("hi");
    QTRY_VERIFY(idle(*m_panel));

    QCOMPARE(m_rig->ollama().lastRequest().path, QString("/api/chat"));
    const QJsonObject body = m_rig->ollama().lastRequest().json().object();
    QCOMPARE(body.value("model").toString(), QString("gpt-oss:120b"));
    // The number of tools offered to the model; it changes whenever a tool is added or removed.
    QCOMPARE(body.value("tools").toArray().size(), 21);
    QCOMPARE(AppSettings::instance()
                 ->value(AIChatSettings::kGroup, AIChatSettings::lastModelKey("ollama"))
                 .toString(),
             QString("gpt-oss:120b"));
    QVERIFY(ChatPanelRig::transcript(*m_panel).endsWith("] AI: ok"));
}

void TestAIChatLoop::toolStepRunsEveryCallInOrder()
{
    AIChatPanel& panel = openScripted();
    QVERIFY(testsupport::showActive(panel));
    // Puts the focus on a button the turn disables, so the last check proves that the panel moves
    // it to the input line.
    part<QPushButton>(panel, "sendButton")->setFocus();
    QStringList statuses;
    // Records the status line at the moment each request is handed to the client.
    m_client->onChat = [&] { statuses << ChatPanelRig::status(panel); };
    // The three calls differ in how the arguments arrive: as an object, as JSON text and as a bare
    // number.
    m_client->answerCalls(calls({
        toolCall("c1", "listJobs", kListJobs),
        toolCall("c2", "execJob", R"({"ecu":"MSD80","jobName":"IDENT"})"),
        toolCall("c3", "listTables", 5),
    }));
    m_client->answerText("Done");
    // Keeps "Done" back, so the second request and its status can be examined before the turn
    // ends.
    m_client->setHolding(true);

    QString askedDuringTheTool;
    ModalAnswerer answerer;
    // Runs while the question is open, in the middle of the second call, and refuses it.
    answerer.setBoxHandler([&](QMessageBox* box) {
        askedDuringTheTool = ChatPanelRig::status(panel);
        box->button(QMessageBox::No)->click();
    });
    ask("What can the engine do?");
    QVERIFY(m_client->release());
    QTRY_COMPARE(m_client->requests.size(), 2);
    QCOMPARE(ChatPanelRig::status(panel), QString("Waiting for LLM... [step 2]"));

    // The text of an object is that object; a number is no arguments at all.
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes()[0].text.startsWith(
        R"(AI wants to execute: execJob({"ecu":"MSD80","jobName":"IDENT"}))"));
    QCOMPARE(askedDuringTheTool, QString("Executing: execJob() [step 1]"));
    const QList<LLMMessage> sent = m_client->requests[1].messages;
    // One assistant message carrying the three calls, then one result for each in the order of the
    // calls.
    QCOMPARE(rolesOf(sent), QStringList({ "user", "assistant", "tool", "tool", "tool" }));
    QCOMPARE(sent[1].toolCalls.size(), 3);
    ScriptingService& service = *ScriptingService::instance();
    QCOMPARE(sent[2].toolCallId, QString("c1"));
    QCOMPARE(sent[2].toolName, QString("listJobs"));
    QCOMPARE(sent[2].content, compact(service.listJobs("MSD80")));
    QCOMPARE(sent[3].toolCallId, QString("c2"));
    // A refusal is reported to the model as a result with an error code, and the remaining call
    // still runs.
    QCOMPARE(codeOf(sent[3]), QString("PERMISSION_DENIED"));
    QCOMPARE(sent[4].toolName, QString("listTables"));
    QCOMPARE(codeOf(sent[4]), QString("INVALID_ARGS"));
    // Both entries lack the step number seen above, because the client is called before the panel
    // adds it to the status.
    QCOMPARE(statuses, QStringList({ "Waiting for LLM...", "Waiting for LLM..." }));

    QVERIFY(m_client->release());
    QTRY_VERIFY(idle(panel));
    QVERIFY(ChatPanelRig::transcript(panel).endsWith("] AI: Done"));
    // The refused call and the one with bad arguments are shown as well.
    QCOMPARE(ChatPanelRig::transcript(panel).count("Tool: "), 3);
    QCOMPARE(ChatPanelRig::status(panel), QString());
    // The focus the window gives when it is active again (the question took the activation).
    QCOMPARE(panel.focusWidget(), part<QLineEdit>(panel, "inputEdit"));
}

void TestAIChatLoop::blankNamedCallIsSkippedYetAnswered()
{
    // A call left without a result used to make the next request fail at the services.
    AIChatPanel& panel = openScripted();
    // A blank name with an id, a proper call, and an empty name with an empty id.
    m_client->answerCalls(calls({ toolCall("c1", "   ", kListJobs),
                                  toolCall("c2", "listJobs", kListJobs), toolCall("", "", {}) }));
    m_client->answerText("Done");
    testsupport::LogCollector log(QStringLiteral("ai.chatpanel"));
    ask("jobs?");
    QTRY_VERIFY(idle(panel));

    // Both nameless calls are logged, but just the one with an id gets a result message, as a
    // result without an id could not be matched to its call.
    QCOMPARE(log.count("Skipping tool call with empty name", log4cplus::WARN_LOG_LEVEL), 2);
    const QList<LLMMessage> sent = m_client->requests[1].messages;
    QCOMPARE(rolesOf(sent), QStringList({ "user", "assistant", "tool", "tool" }));
    QCOMPARE(sent[2].toolCallId, QString("c1"));
    QCOMPARE(codeOf(sent[2]), QString("UNKNOWN_TOOL"));
    QCOMPARE(sent[3].toolCallId, QString("c2"));
    QCOMPARE(sent[3].content, compact(ScriptingService::instance()->listJobs("MSD80")));
    QCOMPARE(ChatPanelRig::transcript(panel).count("Tool: "), 1);
}

void TestAIChatLoop::seventhReplyWithCallsGetsASummaryRequest()
{
    AIChatPanel& panel = openScripted();
    QStringList statuses;
    m_client->onChat = [&] { statuses << ChatPanelRig::status(panel); };
    // Seven replies in a row that each ask for a tool; only the seventh also has text, which must
    // still be shown.
    for (int i = 1; i <= 7; ++i)
        m_client->answerCalls(calls({ toolCall(QString("s%1").arg(i), "listJobs", kListJobs) }),
                              i == 7 ? "Almost there" : "");
    m_client->answerText("Summary");
    ask("everything");
    QTRY_VERIFY(idle(panel));

    // Seven ordinary requests and the summary request. The calls of the first six replies were
    // run, that of the seventh was not.
    QCOMPARE(m_client->requests.size(), 8);
    QCOMPARE(ChatPanelRig::transcript(panel).count("Tool: listJobs"), 6);
    QVERIFY(ChatPanelRig::transcript(panel).contains("] AI: Almost there"));
    QVERIFY(ChatPanelRig::transcript(panel).contains(
        "] System: Tool call limit reached — requesting summary..."));
    QVERIFY(ChatPanelRig::transcript(panel).endsWith("] AI: Summary"));
    QCOMPARE(statuses.last(), QString("Requesting final summary..."));
    // Index 6 is the seventh request, still an ordinary one; the limit applies to the reply it
    // brings.
    QCOMPARE(statuses[6], QString("Waiting for LLM..."));

    const QList<LLMMessage> summary = m_client->requests[7].messages;
    // The question, six pairs of assistant message and tool result, then the seventh assistant
    // message, its unrun result and the summary request: 1 + 12 + 3 = 16.
    QCOMPARE(summary.size(), 1 + 6 * 2 + 3);
    QCOMPARE(summary[summary.size() - 3].role, QString("assistant"));
    QCOMPARE(summary[summary.size() - 2].toolCallId, QString("s7"));
    QCOMPARE(codeOf(summary[summary.size() - 2]), QString("TOOL_LIMIT_REACHED"));
    QCOMPARE(summary.last().role, QString("user"));
    QCOMPARE(summary.last().content, kSummaryRequest);
}

void TestAIChatLoop::unrunCallsAreAnsweredInTheRequestBody()
{
    // The summary request used to carry call ids without results, which the services refuse.
    m_rig->writeProviderFile();
    // Without a stored key the panel would refuse to send.
    QVERIFY(m_rig->credentials().write("ai/groqApiKey", "sk-g"));
    QList<CannedReply> replies;
    // Each reply pairs a proper call that has its own id with a blank-named one that reuses
    // "call_x", so the results must be complete within each step.
    for (int i = 1; i <= 7; ++i) {
        const QJsonObject call{ { "id", QString("call_%1").arg(i) },
                                { "type", "function" },
                                { "function",
                                  QJsonObject{ { "name", "listTables" },
                                               { "arguments", R"({"ecu":"MSD80"})" } } } };
        const QJsonObject message{
            { "content", QJsonValue::Null },
            { "tool_calls",
              QJsonArray{
                  call,
                  QJsonObject{
                      { "id", "call_x" },
                      { "type", "function" },
                      { "function", QJsonObject{ { "name", " " }, { "arguments", "{}" } } } } } }
        };
        replies << CannedReply::json(QJsonDocument(
            QJsonObject{ { "choices", QJsonArray{ QJsonObject{ { "message", message } } } } }));
    }
    replies << CannedReply::json(
        QJsonDocument::fromJson(R"({"choices":[{"message":{"content":"Summary"}}]})"));
    m_rig->compatible().answerInTurn("/v1/chat/completions", replies);
    m_panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*m_panel, "groq"));
    m_rig->compatible().clearRequests();
    ask("tables?");
    // Eight round trips with tool runs in between may take longer than the default timeout.
    QTRY_VERIFY_WITH_TIMEOUT(ChatPanelRig::transcript(*m_panel).endsWith("] AI: Summary"), 20000);

    QList<testsupport::RecordedRequest> chats;
    for (const testsupport::RecordedRequest& request : m_rig->compatible().requests()) {
        if (request.path == "/v1/chat/completions")
            chats << request;
    }
    QCOMPARE(chats.size(), 8);
    // Every call id of every request has its result before the next user message.
    for (const testsupport::RecordedRequest& request : chats) {
        // Ids asked for and not yet answered. One step adds call_1 and call_x, its two tool
        // messages remove them, and the next step starts from an empty list with call_2 and
        // call_x.
        QStringList open;
        for (const QJsonValue& value : request.json().object().value("messages").toArray()) {
            const QJsonObject message = value.toObject();
            const QString role = message.value("role").toString();
            if (role == "user")
                QVERIFY2(open.isEmpty(), qPrintable(open.join(',')));
            for (const QJsonValue& call : message.value("tool_calls").toArray())
                open << call.toObject().value("id").toString();
            // removeOne() fails for a result whose id was never asked for or was already answered.
            if (role == "tool")
                QVERIFY(open.removeOne(message.value("tool_call_id").toString()));
        }
        QVERIFY2(open.isEmpty(), qPrintable(open.join(',')));
    }
    const QJsonArray last = chats.last().json().object().value("messages").toArray();
    // The request ends with the results of both calls of the seventh reply, in call order,
    // followed by the summary request.
    QCOMPARE(last[last.size() - 3].toObject().value("tool_call_id").toString(), QString("call_7"));
    QVERIFY(last[last.size() - 3].toObject().value("content").toString().contains(
        "TOOL_LIMIT_REACHED"));
    QCOMPARE(last[last.size() - 2].toObject().value("tool_call_id").toString(), QString("call_x"));
    QCOMPARE(last.last().toObject().value("content").toString(), kSummaryRequest);
}

void TestAIChatLoop::longResultIsShownCutAndSentWhole()
{
    const QJsonObject table{ { "ecu", "MSD80" }, { "tableName", "MESSWERTETAB" } };
    const QString result
        = compact(ScriptingService::instance()->readTable("MSD80", "MESSWERTETAB"));
    // Makes sure that the result is well over the 500 characters shown, otherwise nothing would be
    // cut.
    QVERIFY(result.size() > 600);
    AIChatPanel& panel = openScripted();
    m_client->answerCalls(calls({ toolCall("c1", "readTable", table) }));
    m_client->answerText("Done");
    ask("measurements?");
    QTRY_VERIFY(idle(panel));

    QCOMPARE(m_client->requests[1].messages.last().content, result);
    const QString shown = ChatPanelRig::transcript(panel);
    // The arguments appear in full; the result is cut after 500 characters and marked with dots.
    QVERIFY2(
        shown.contains("Tool: readTable(" + compact(table) + ")\n" + result.left(500) + "...\n"),
        qPrintable(shown));
    // A longer piece of the result must not turn up in another entry either.
    QVERIFY(!shown.contains(result.left(501)));
}

void TestAIChatLoop::emptyReplyAndErrorsEndTheTurn()
{
    AIChatPanel& panel = openScripted();
    // A reply with neither text nor calls.
    m_client->answer(LLMAssistantReply{});
    ask("anything?");
    QTRY_VERIFY(idle(panel));
    QVERIFY(ChatPanelRig::transcript(panel).endsWith("] AI: (empty response)"));

    m_client->answerError("HTTP 500");
    ask("again");
    QTRY_VERIFY(idle(panel));
    QVERIFY(ChatPanelRig::transcript(panel).endsWith("] Error: HTTP 500"));
    QVERIFY(part<QLineEdit>(panel, "inputEdit")->isEnabled());

    // The conversation is kept across the error.
    m_client->answerText("fine");
    ask("third");
    QTRY_VERIFY(idle(panel));
    // The empty reply is kept as an assistant message, while the failed request leaves its
    // question without one, hence two user messages in a row.
    QCOMPARE(rolesOf(m_client->requests.last().messages),
             QStringList({ "user", "assistant", "user", "user" }));
}

void TestAIChatLoop::lateReplyAfterStopChangesNothing()
{
    AIChatPanel& panel = openScripted();
    m_client->setHolding(true);
    ask("first");
    part<QPushButton>(panel, "stopButton")->click();
    QVERIFY(ChatPanelRig::transcript(panel).endsWith("] System: Stopped."));
    QVERIFY(idle(panel));
    QCOMPARE(ChatPanelRig::status(panel), QString());
    QVERIFY(m_client->aborts > 0);
    // Stop has aborted the request, so nothing is left to release.
    QVERIFY(!m_client->release());

    const QString before = ChatPanelRig::transcript(panel);
    // Emitted by hand to act as a reply that was already on its way; it has both text and a call,
    // and neither may have an effect.
    emit m_client->responseReceived(
        LLMAssistantReply{ "late", calls({ toolCall("c1", "listJobs", kListJobs) }) });
    QCOMPARE(ChatPanelRig::transcript(panel), before);

    m_client->setHolding(false);
    m_client->answerText("ok");
    ask("second");
    QTRY_VERIFY(idle(panel));
    // Stop ends the turn but keeps its question in the conversation.
    QCOMPARE(rolesOf(m_client->requests.last().messages), QStringList({ "user", "user" }));
}

void TestAIChatLoop::clearWhileWaitingStartsAFreshConversation()
{
    // A reply after Clear used to run its tools into the emptied conversation.
    AIChatPanel& panel = openScripted();
    m_client->setHolding(true);
    ask("first");
    part<QPushButton>(panel, "clearButton")->click();
    QVERIFY(idle(panel));
    QCOMPARE(ChatPanelRig::status(panel), QString("History cleared."));
    // Carries just a tool call, so running it would show up as a "Tool: " entry.
    emit m_client->responseReceived(
        LLMAssistantReply{ {}, calls({ toolCall("c1", "listJobs", kListJobs) }) });
    QVERIFY(!ChatPanelRig::transcript(panel).contains("Tool: "));

    m_client->setHolding(false);
    m_client->answerText("ok");
    ask("second");
    QTRY_VERIFY(idle(panel));
    const QList<LLMMessage> sent = m_client->requests.last().messages;
    // Unlike Stop, Clear drops the earlier question too.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].content, QString("second"));
}

void TestAIChatLoop::clearDuringAQuestionStopsTheRestOfTheReply()
{
    // The question's own event loop kept Clear working while the rest of the reply still ran.
    AIChatPanel& panel = openScripted();
    // The first call asks the user; the second would run without a question if the reply were
    // carried on.
    m_client->answerCalls(calls({ toolCall("c1", "execJob", R"({"ecu":"MSD80","jobName":"IDENT"})"),
                                  toolCall("c2", "listJobs", kListJobs) }));
    ModalAnswerer answerer;
    // Clears the conversation while the question is open and only then answers it, so the refusal
    // comes back to a turn that no longer exists.
    answerer.setBoxHandler([&](QMessageBox* box) {
        part<QPushButton>(panel, "clearButton")->click();
        box->button(QMessageBox::No)->click();
    });
    ask("identify the engine");
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QTRY_VERIFY(idle(panel));
    // Lets events that are already posted run, so that a wrongly continued reply would have made
    // its request by now.
    QCoreApplication::processEvents();

    QCOMPARE(m_client->requests.size(), 1);
    QVERIFY(!ChatPanelRig::transcript(panel).contains("Tool: "));
    QVERIFY(!ChatPanelRig::transcript(panel).contains("Denied"));
    m_client->answerText("ok");
    ask("again");
    QTRY_VERIFY(idle(panel));
    QCOMPARE(m_client->requests.last().messages.size(), 1);
}

void TestAIChatLoop::ollamaRunsAToolAndAnswers()
{
    // The call in this reply has no id, so the result sent back is recognised by the tool's name.
    m_rig->ollama().answerInTurn(
        "/api/chat",
        { CannedReply::json(QJsonDocument::fromJson(
              R"({"message":{"role":"assistant","content":"","tool_calls":[)"
              R"({"function":{"name":"listJobs","arguments":{"ecu":"MSD80"}}}]}})")),
          CannedReply::json(QJsonDocument::fromJson(R"({"message":{"content":"Done"}})")) });
    m_panel = m_rig->open();
    ask("Which jobs has the engine?");
    QTRY_VERIFY(ChatPanelRig::transcript(*m_panel).endsWith("] AI: Done"));

    QList<testsupport::RecordedRequest> chats;
    for (const testsupport::RecordedRequest& request : m_rig->ollama().requests()) {
        if (request.path == "/api/chat")
            chats << request;
    }
    QCOMPARE(chats.size(), 2);
    const QJsonArray messages = chats[1].json().object().value("messages").toArray();
    const QJsonObject tool = messages.last().toObject();
    QCOMPARE(tool.value("role").toString(), QString("tool"));
    QCOMPARE(tool.value("name").toString(), QString("listJobs"));
    QCOMPARE(tool.value("content").toString(),
             compact(ScriptingService::instance()->listJobs("MSD80")));
    // Looks for a known job name, so that the comparison above cannot pass on two equal error
    // results.
    QVERIFY(tool.value("content").toString().contains("STATUS_MOTORDREHZAHL"));
}

// The moc output is included after it because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestAIChatLoop)
#include "tst_aichatloop.moc"
