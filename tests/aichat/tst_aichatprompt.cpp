/*
 * Checks which system prompt the chat clients send and how the settings dialog changes it. A test
 * writes prompt files and settings, opens a panel through the rig, in most cases drives the modal
 * dialog, and then compares the prompt found in a request recorded by an HTTP peer. The work
 * directory is shared by the whole run, while the rig is rebuilt for each test and data row.
 * Prompt files keep the number 4 in their tool call phrase, and the configured limit replaces it
 * in what is sent.
 */
#include "aichat/aichatsettings.h"
#include "aichat/llmclient.h"
#include "aichat/systemprompt.h"
#include "aichat/ui/aichatpanel.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"

#include "support/chatpanelrig.h"
#include "support/filesizelimit.h"
#include "support/llmconversation.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

using testsupport::ChatPanelRig;

namespace {

const QString kGroup = QString::fromLatin1(AIChatSettings::kGroup);
// These relative paths name the files on disk and are also the form in which the setting stores
// the choice.
const QString kDefaultFile = QStringLiteral("config/ai_system_prompt.txt");
const QString kCompactFile = QStringLiteral("config/ai_system_prompt_compact.txt");
const QString kCustomFile = QStringLiteral("config/ai_system_prompt_custom.txt");

// The system prompt the client's next request carries.
QString promptSentBy(testsupport::RecordingHttpPeer& peer, LLMClient& client)
{
    // Requests made earlier, such as while the panel opened, must not be taken for the one caused
    // by this chat.
    peer.clearRequests();
    // The marker makes the caller's comparison fail with a readable value instead of going on to
    // inspect a request.
    if (!testsupport::chatAndWait(client, testsupport::userSays("hi")).reply)
        return QStringLiteral("<no reply>");
    const QJsonObject body = peer.lastRequest().json().object();
    // The prompt travels in one of two places: a top-level "system" field, or a first message
    // whose role is "system". With neither, the result is a null string.
    if (body.contains("system"))
        return body.value("system").toString();
    const QJsonObject first = body.value("messages").toArray().first().toObject();
    return first.value("role") == QLatin1String("system") ? first.value("content").toString()
                                                          : QString();
}

// What the settings dialog showed when it opened, and what the test did with it.
struct DialogRun
{
    QString title;
    QString choice;
    QString text;
    int maxToolCalls = 0;
};

} // namespace

// The system prompt, its settings dialog and what the clients receive of it.
class TestAIChatPrompt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs this slot with the test by its "_data" suffix, so the two must be renamed
    // together.
    void promptNamesTheToolCallLimit_data();
    void promptNamesTheToolCallLimit();
    void dialogSavesTheChosenFileForEveryClient();
    void cancelLeavesFilesSettingsAndPrompt();
    void failedSaveKeepsTheOldPromptAndSaysSo();

private:
    // Opens the dialog through the Settings button; the step gets the open dialog.
    DialogRun runDialog(AIChatPanel& panel, const std::function<void(QDialog&)>& step);

    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<ChatPanelRig> m_rig;
};

void TestAIChatPrompt::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

void TestAIChatPrompt::init()
{
    // Each rig has to start without the previous test's settings: the cancel test requires both
    // keys to be absent although the test before it stored them.
    m_rig = std::make_unique<ChatPanelRig>();
    QVERIFY2(m_rig->error().isEmpty(), qPrintable(m_rig->error()));
}

void TestAIChatPrompt::cleanup()
{
    m_rig.reset();
}

DialogRun TestAIChatPrompt::runDialog(AIChatPanel& panel, const std::function<void(QDialog&)>& step)
{
    DialogRun run;
    // The answerer must exist before the click, because its callback fills the run and performs
    // the step, and the run is returned straight after the click.
    testsupport::ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return;
        // The values are read before the step, which edits the widgets and closes the dialog.
        run.title = dialog->windowTitle();
        run.choice = dialog->findChild<QComboBox*>()->currentText();
        run.text = dialog->findChild<QPlainTextEdit*>()->toPlainText();
        run.maxToolCalls = dialog->findChild<QSpinBox*>()->value();
        step(*dialog);
    });
    panel.findChild<QPushButton*>("settingsButton")->click();
    return run;
}

void TestAIChatPrompt::promptNamesTheToolCallLimit_data()
{
    // Null and empty differ here: a null array means that no file is written at all.
    QTest::addColumn<QByteArray>("file"); // null: none
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("sent");

    // The phrase occurs three times in two wordings, so a replacement that stops at the first
    // match or knows one wording fails.
    const QByteArray both = "Maximum 4 tool calls. Max 4 tool calls! Maximum 4 tool calls.";
    QTest::newRow("limit 10") << both << 10
                              << "Maximum 10 tool calls. Max 10 tool calls! Maximum 10 tool calls.";
    QTest::newRow("limit 4 changes nothing") << both << 4 << QString::fromUtf8(both);
    // Matching is case-sensitive, so this lower-case text keeps its 4 even though the limit is 10.
    QTest::newRow("other case is not the phrase")
        << QByteArray("maximum 4 tool calls, max 4 tool calls") << 10
        << "maximum 4 tool calls, max 4 tool calls";
    QTest::newRow("UTF-8 file") << QByteArray("Grüße — Maximum 4 tool calls") << 2
                                << "Grüße — Maximum 2 tool calls";
    QTest::newRow("no file") << QByteArray() << 10 << QString::fromUtf8(SystemPrompt::kBuiltIn);
}

void TestAIChatPrompt::promptNamesTheToolCallLimit()
{
    QFETCH(QByteArray, file);
    QFETCH(int, limit);
    QFETCH(QString, sent);
    if (!file.isNull())
        ChatPanelRig::writeFile(kDefaultFile, file);
    AppSettings::instance()->setValue(kGroup, AIChatSettings::kMaxToolCallsKey, limit);
    auto panel = m_rig->open();
    QCOMPARE(promptSentBy(m_rig->ollama(), *ChatPanelRig::client(*panel, "ollama")), sent);
}

void TestAIChatPrompt::dialogSavesTheChosenFileForEveryClient()
{
    ChatPanelRig::writeFile(kCompactFile, "Compact text");
    ChatPanelRig::writeFile(kCustomFile, "Custom text, Maximum 4 tool calls");
    m_rig->writeProviderFile();
    QVERIFY(m_rig->credentials().write("ai/claudeApiKey", "sk-c"));
    QVERIFY(m_rig->credentials().write("ai/groqApiKey", "sk-g"));
    AppSettings::instance()->setValue(kGroup, AIChatSettings::kSystemPromptFileKey, kCustomFile);
    // 6 differs from the 4 in the files and from the 7 entered later, so each result shows which
    // number was used.
    AppSettings::instance()->setValue(kGroup, AIChatSettings::kMaxToolCallsKey, 6);
    auto panel = m_rig->open();

    QString compactShown;
    QString keptForMissingFile;
    const DialogRun run = runDialog(*panel, [&](QDialog& dialog) {
        auto* choice = dialog.findChild<QComboBox*>();
        auto* editor = dialog.findChild<QPlainTextEdit*>();
        // findText() matches the whole label and returns -1 for an unknown one, which would clear
        // the selection, so these labels must equal the dialog's entries.
        choice->setCurrentIndex(choice->findText("Alternative")); // no such file yet
        keptForMissingFile = editor->toPlainText();
        choice->setCurrentIndex(choice->findText("Compact (~2K)"));
        compactShown = editor->toPlainText();
        editor->setPlainText("New compact, Maximum 4 tool calls");
        dialog.findChild<QSpinBox*>()->setValue(7);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });

    QCOMPARE(run.title, QString("AI Chat Settings"));
    // The custom file matches no entry: the dialog shows the prompt in use.
    QCOMPARE(run.choice, QString("Custom text"));
    // The file says 4, but the prompt in use already carries the stored limit of 6.
    QCOMPARE(run.text, QString("Custom text, Maximum 6 tool calls"));
    QCOMPARE(run.maxToolCalls, 6);
    // Choosing an entry whose file does not exist leaves the editor text as it was.
    QCOMPARE(keptForMissingFile, run.text);
    QCOMPARE(compactShown, QString("Compact text"));

    // The file keeps the typed 4 although the limit is now 7. The number is replaced only in the
    // prompt that is sent, so a later limit can still find the phrase.
    QCOMPARE(testsupport::readBytes(kCompactFile), QByteArray("New compact, Maximum 4 tool calls"));
    QCOMPARE(testsupport::readBytes(kCustomFile), QByteArray("Custom text, Maximum 4 tool calls"));
    QCOMPARE(
        AppSettings::instance()->value(kGroup, AIChatSettings::kSystemPromptFileKey).toString(),
        kCompactFile);
    QCOMPARE(AppSettings::instance()->value(kGroup, AIChatSettings::kMaxToolCallsKey).toInt(), 7);
    QCOMPARE(ChatPanelRig::status(*panel), QString("System prompt updated."));

    const QString expected = QStringLiteral("New compact, Maximum 7 tool calls");
    // All three clients belong to the panel that was already open, so saving has to reach them
    // without a reopen.
    QCOMPARE(promptSentBy(m_rig->ollama(), *ChatPanelRig::client(*panel, "ollama")), expected);
    QCOMPARE(promptSentBy(m_rig->claude(), *ChatPanelRig::client(*panel, "claude")), expected);
    QCOMPARE(promptSentBy(m_rig->compatible(), *ChatPanelRig::client(*panel, "groq")), expected);

    // Opened again, the dialog finds the stored file among its entries.
    const DialogRun again = runDialog(*panel, [](QDialog& dialog) { dialog.reject(); });
    QCOMPARE(again.choice, QString("Compact (~2K)"));
    // For a listed file the editor shows the raw text with its 4, not the 7 that is sent.
    QCOMPARE(again.text, QString("New compact, Maximum 4 tool calls"));
}

void TestAIChatPrompt::cancelLeavesFilesSettingsAndPrompt()
{
    ChatPanelRig::writeFile(kDefaultFile, "Default text");
    auto panel = m_rig->open();
    const DialogRun run = runDialog(*panel, [](QDialog& dialog) {
        dialog.findChild<QPlainTextEdit*>()->setPlainText("edited");
        dialog.findChild<QSpinBox*>()->setValue(12);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(run.choice, QString("Default"));
    QCOMPARE(run.text, QString("Default text"));
    QCOMPARE(testsupport::readBytes(kDefaultFile), QByteArray("Default text"));
    // Testing for the key itself also catches a cancel that stores unchanged values.
    QVERIFY(!AppSettings::instance()->contains(kGroup, AIChatSettings::kSystemPromptFileKey));
    QVERIFY(!AppSettings::instance()->contains(kGroup, AIChatSettings::kMaxToolCallsKey));
    // This is the status from before the dialog, so cancelling reports nothing.
    QCOMPARE(ChatPanelRig::status(*panel), QString("Loaded 0 model(s)."));
    QCOMPARE(promptSentBy(m_rig->ollama(), *ChatPanelRig::client(*panel, "ollama")),
             QString("Default text"));
}

void TestAIChatPrompt::failedSaveKeepsTheOldPromptAndSaysSo()
{
    // A prompt that could not be written used to be reported as "System prompt updated.".
    ChatPanelRig::writeFile(kDefaultFile, "Old prompt");
    auto panel = m_rig->open();
    // Declared outside the step so that the limit still holds while the click on Save is handled.
    std::unique_ptr<testsupport::FileSizeLimit> limit;
    runDialog(*panel, [&](QDialog& dialog) {
        // 4096 characters cannot fit under the 1024-byte limit set below, so the write fails.
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QString(4096, 'x'));
        dialog.findChild<QSpinBox*>()->setValue(9);
        limit = std::make_unique<testsupport::FileSizeLimit>(1024);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    // The state is read before the reset, and the limit is lifted before the skip or any further
    // check.
    const bool active = limit && limit->isActive();
    limit.reset();
    if (!active)
        QSKIP("this platform cannot limit file sizes");

    const QString status = ChatPanelRig::status(*panel);
    // The fixed part is 34 characters long, so a size above 35 requires at least two characters of
    // reason after it.
    QVERIFY2(status.startsWith("Could not save the system prompt: ") && status.size() > 35,
             qPrintable(status));
    // A failed write must not leave a truncated or partly written file behind.
    QCOMPARE(testsupport::readBytes(kDefaultFile), QByteArray("Old prompt"));
    // The settings depend on the file being saved: after the failure neither the file choice nor
    // the limit of 9 is stored.
    QVERIFY(!AppSettings::instance()->contains(kGroup, AIChatSettings::kSystemPromptFileKey));
    QVERIFY(!AppSettings::instance()->contains(kGroup, AIChatSettings::kMaxToolCallsKey));
    QCOMPARE(promptSentBy(m_rig->ollama(), *ChatPanelRig::client(*panel, "ollama")),
             QString("Old prompt"));
}

// The macro supplies main() with the application object that widgets need. The moc file is
// included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAIChatPrompt)
#include "tst_aichatprompt.moc"
