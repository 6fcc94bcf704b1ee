// The chat panel's tool-calling loop: sending, taking replies, running tools with consent.
#include "aichat/ui/aichatpanel.h"

#include "aichat/aichatsettings.h"
#include "aichat/aichattools.h"
#include "aichat/chatentries.h"
#include "aichat/llmjson.h"
#include "diagnostics/logformat.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingservice.h"
#include "shell/appsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Carries one user message through to its answer. onSendClicked checks provider and key, records
// the message and sends the whole conversation. onResponseReceived then either shows the text and
// ends the turn or passes the requested calls to runToolStep, which runs them in order, appends
// their results and sends again. At the step limit requestSummary answers the calls unrun and asks
// for a closing text. The steps share conversation, busy, stepCount and m_turn; a permission
// question or a tool can let other events in, so m_turn is compared afterwards.
constexpr int kShownScriptLength = 4000;
// The code that fills the model combo defines the same mark. Both must change together, or the
// mark would stay in the model name that is sent and saved.
const QString kCloudMark = QStringLiteral("☁ ");

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The id ties the result to the call that asked for it; the empty braces are the tool calls, which
// a result has none of.
LLMMessage toolMessage(const QString& id, const QString& name, const QJsonObject& result)
{
    return LLMMessage{ QStringLiteral("tool"), compact(result), {}, id, name };
}

// Modal, so events run while it is open. Closing the box without an answer counts as No.
bool askYesNo(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, QObject::tr("AI Permission Request"), text,
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

QJsonArray AIChatPanel::buildToolDefinitions()
{
    return AIChatTools::buildToolDefinitions();
}

void AIChatPanel::onSendClicked()
{
    const QString text = inputEdit->text().trimmed();
    if (text.isEmpty() || busy)
        return;
    LLMClient* client = currentClient();
    if (!client) {
        QMessageBox::warning(this, tr("No provider"), tr("No AI provider selected."));
        return;
    }
    // Tested before the input line is cleared, so the typed question is still there once the key
    // is saved.
    if (currentProviderNeedsKey() && readApiKey(currentProviderId).isEmpty()) {
        QMessageBox::warning(this, tr("API key missing"),
                             tr("Enter your %1 API key in the row at the top and click Save.")
                                 .arg(providers.value(currentProviderId).label));
        return;
    }
    inputEdit->clear();

    QString model = modelCombo->currentText();
    // Strips the combo's display mark: in "☁ m1" the blank is at index 1, so mid(2) leaves "m1".
    if (model.contains(kCloudMark))
        model = model.mid(model.indexOf(QLatin1Char(' ')) + 1);
    client->setModel(model);
    // Saved per provider; populateModelCombo reads this entry back to select the model again.
    AppSettings::instance()->setValue(QString::fromLatin1(AIChatSettings::kGroup),
                                      AIChatSettings::lastModelKey(currentProviderId), model);

    conversation.append(LLMMessage{ QStringLiteral("user"), text });
    appendMessage(QStringLiteral("user"), text);
    stepCount = 0;
    sendConversation();
}

// Starts a request both for a new message and after a tool step. Setting busy first matters:
// onSendClicked refuses while it is set, and onResponseReceived drops a reply when it is not.
void AIChatPanel::sendConversation()
{
    busy = true;
    sendButton->setEnabled(false);
    inputEdit->setEnabled(false);
    stopButton->setEnabled(true);
    statusLabel->setText(tr("Waiting for LLM..."));
    chatWithCurrentClient();
}

void AIChatPanel::chatWithCurrentClient()
{
    // The user may pick another provider while a turn runs; the turn goes on with that one.
    if (LLMClient* client = currentClient())
        client->chat(conversation);
    else
        onError(tr("No AI provider selected."));
}

void AIChatPanel::onResponseReceived(const LLMAssistantReply& reply)
{
    if (!busy)
        return;
    // Recorded before any tool runs, because the results appended later must follow the assistant
    // entry that holds their calls.
    conversation.append(LLMMessage{ QStringLiteral("assistant"), reply.content, reply.toolCalls });
    if (reply.toolCalls.isEmpty()) {
        appendMessage(QStringLiteral("assistant"),
                      reply.content.isEmpty() ? tr("(empty response)") : reply.content);
        endTurn();
        inputEdit->setFocus();
        return;
    }
    // Counts replies with tool calls, not single calls. With a limit of 6, the first six such
    // replies run (stepCount 0 to 5 on arrival); the seventh finds 6 and leads to the summary.
    if (stepCount >= MAX_TOOL_STEPS)
        requestSummary(reply);
    else
        runToolStep(reply);
}

// Calls chatWithCurrentClient directly: busy and the locked input are still in place from the
// running turn, and sendConversation would overwrite the summary status.
void AIChatPanel::requestSummary(const LLMAssistantReply& reply)
{
    if (!reply.content.isEmpty())
        appendMessage(QStringLiteral("assistant"), reply.content);
    appendMessage(QStringLiteral("system"), tr("Tool call limit reached — requesting summary..."));
    // Services refuse a conversation in which a call has no result, so the unrun calls get one.
    const QJsonObject limitReached
        = errorResult(QStringLiteral("TOOL_LIMIT_REACHED"),
                      QStringLiteral("Not run: the tool call limit was reached"));
    for (const QJsonValue& value : reply.toolCalls) {
        const QJsonObject call = value.toObject();
        const QString id = call.value("id").toString();
        // Without an id there is no call a result could refer to, so none is added.
        if (!id.isEmpty())
            conversation.append(
                toolMessage(id, call.value("name").toString().trimmed(), limitReached));
    }
    // Goes into the conversation only; the transcript shows the shorter notice above instead.
    conversation.append(LLMMessage{
        QStringLiteral("user"),
        QStringLiteral("[SYSTEM: Tool call limit reached. Summarize your findings so far and "
                       "provide your answer based on what you already know. Do NOT call any more "
                       "tools.]") });
    statusLabel->setText(tr("Requesting final summary..."));
    chatWithCurrentClient();
}

void AIChatPanel::runToolStep(const LLMAssistantReply& reply)
{
    ++stepCount;
    if (!reply.content.isEmpty())
        appendMessage(QStringLiteral("assistant"), reply.content);
    // executeTool can open a modal question, during which the user may end the turn. The copy
    // shows that afterwards: if m_turn has changed, the result is dropped and nothing more is
    // sent.
    const quint64 turn = m_turn;
    for (const QJsonValue& value : reply.toolCalls) {
        const QJsonObject call = value.toObject();
        const QString name = call.value("name").toString().trimmed();
        const QString id = call.value("id").toString();
        if (name.isEmpty()) {
            KLOG_WARN(m_logger, "Skipping tool call with empty name");
            // A nameless call with an id still gets an error result, so that the call does not
            // stay unanswered; the remaining calls go on.
            if (!id.isEmpty())
                conversation.append(
                    toolMessage(id, name,
                                errorResult(QStringLiteral("UNKNOWN_TOOL"),
                                            QStringLiteral("Not run: the call names no tool"))));
            continue;
        }
        const QJsonObject args = llmjson::argumentsObject(call.value("arguments"));
        statusLabel->setText(tr("Executing: %1() [step %2]").arg(name).arg(stepCount));
        KLOG_INFO(m_logger, "Tool call: %S", name);
        const QJsonObject result = executeTool(name, args);
        // Stop or Clear while the tool ran (its question, a script's event loop).
        if (turn != m_turn)
            return;
        appendToolStep(name, args, result);
        conversation.append(toolMessage(id, name, result));
    }
    sendConversation();
    // Sending can report an error at once and end the turn; the step text is then left out so that
    // it does not cover that message. After step 1 it reads "step 2".
    if (busy)
        statusLabel->setText(tr("Waiting for LLM... [step %1]").arg(stepCount + 1));
}

QJsonObject AIChatPanel::executeTool(const QString& name, const QJsonObject& args)
{
    // Checked before anyone is asked: a question about a malformed call helps no one.
    const QJsonObject invalid = AIChatTools::checkArguments(name, args);
    // An empty object means the arguments passed; anything else is the error that goes back to the
    // model.
    if (!invalid.isEmpty())
        return invalid;
    const quint64 turn = m_turn;
    if (!checkToolPermission(name, args)) {
        // The question may have outlasted the turn; a notice would then land in a transcript the
        // user has already stopped or cleared.
        if (turn == m_turn)
            appendMessage(QStringLiteral("system"), tr("Denied: %1() — not permitted").arg(name));
        return AIChatTools::permissionDenied(name);
    }
    return AIChatTools::dispatch(*ScriptingService::instance(), name, args);
}

// ECU and config consent is kept in the two check boxes, so one Yes covers later calls of that
// class while the box stays ticked. Scripts have no such box and are asked about each time.
bool AIChatPanel::checkToolPermission(const QString& name, const QJsonObject& args)
{
    const QString call = QStringLiteral("%1(%2)").arg(name, compact(args));
    switch (AIChatTools::toolPermissionClass(name)) {
    case ToolPermissionClass::None:
        return true;
    case ToolPermissionClass::EcuExecution:
        if (allowEcuExecCheck->isChecked())
            return true;
        if (!askYesNo(
                this,
                tr("AI wants to execute: %1\n\nAllow ECU execution for this session?").arg(call)))
            return false;
        allowEcuExecCheck->setChecked(true);
        return true;
    case ToolPermissionClass::ConfigWrite:
        if (allowConfigWriteCheck->isChecked())
            return true;
        if (!askYesNo(this,
                      tr("AI wants to modify config: %1\n\nAllow config changes for this "
                         "session?")
                          .arg(call)))
            return false;
        allowConfigWriteCheck->setChecked(true);
        return true;
    case ToolPermissionClass::Script:
        break;
    }
    QString code = args.value(QLatin1String("code")).toString();
    // A 5000-character script shows its first 4000 and then "5000 chars total": the size is taken
    // before code is assigned anew.
    if (code.size() > kShownScriptLength)
        code = code.left(kShownScriptLength)
            + QStringLiteral("\n... (truncated, %1 chars total)").arg(code.size());
    QMessageBox box(
        QMessageBox::Warning, tr("AI Permission Request"),
        tr("The AI wants to run a script in Kovra.\n\nA script can do anything the AI's "
           "other tools can, including executing ECU jobs, clearing fault codes and "
           "writing files. Read it before allowing."),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setDetailedText(code);
    // Enter alone must not start a script, so No is the default button.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void AIChatPanel::appendToolStep(const QString& name, const QJsonObject& args,
                                 const QJsonObject& result)
{
    chatView->append(ChatEntries::toolStepHtml(name, args, result));
    // Read after the append, when the range already includes the new entry.
    QScrollBar* bar = chatView->verticalScrollBar();
    bar->setValue(bar->maximum());
}
