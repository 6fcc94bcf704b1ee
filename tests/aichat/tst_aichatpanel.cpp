/*
 * Checks the chat panel's widgets: the provider list, the key row, the transcript, the model list
 * and the status line. A typical test prepares settings, files, keys and peer answers first and
 * opens the panel afterwards, since the panel takes them in while it starts. It then works the
 * widgets, calls a slot or emits a client's signal, and compares the widgets, the stored settings
 * or the requests the peers recorded. The rig is new for each test, while the work folder serves
 * the whole run.
 */
#include "aichat/aichatsettings.h"
#include "aichat/claudeclient.h"
#include "aichat/llmclient.h"
#include "aichat/ollamaclient.h"
#include "aichat/ui/aichatpanel.h"
#include "platform/credentialstore.h"
#include "platform/memorycredentialbackend.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"

#include "support/chatpanelrig.h"
#include "support/llmconversation.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

using testsupport::CannedReply;
using testsupport::ChatPanelRig;

namespace {

const QString kGroup = QString::fromLatin1(AIChatSettings::kGroup);
// Must equal the panel's own text. It is an entry of the model list without being a model.
const QString kPlaceholder = QStringLiteral("(no local models — is Ollama running?)");

// Gives null when no child has both this object name and this type; callers use the result
// unchecked.
template<typename T> T* part(AIChatPanel& panel, const char* name)
{
    return panel.findChild<T*>(QString::fromLatin1(name));
}

// An entry without text, such as a separator, gives an empty string and is counted like the
// others.
QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The ids are kept as item data; the visible text is just the label.
QStringList itemIds(const QComboBox* combo)
{
    QStringList ids;
    for (int i = 0; i < combo->count(); ++i)
        ids << combo->itemData(i).toString();
    return ids;
}

// Requests the client has sent that have not finished yet.
int requestsInFlight(const LLMClient* client)
{
    int count = 0;
    // The search goes down the whole object tree, so it also finds replies owned by a network
    // manager inside the client. A finished reply can linger until it is deleted, so it is not
    // counted.
    for (const QNetworkReply* reply : client->findChildren<QNetworkReply*>())
        count += reply->isFinished() ? 0 : 1;
    return count;
}

// The colour of the first occurrence of the text in the transcript.
QColor colourOf(AIChatPanel& panel, const QString& text)
{
    // The cursor returned by find() stands at the end of the match and charFormat() describes the
    // character before it. Text that is not found gives an invalid colour, which equals none of
    // the expected ones.
    const QTextCursor found = part<QTextEdit>(panel, "chatView")->document()->find(text);
    return found.isNull() ? QColor() : found.charFormat().foreground().color();
}

// A missing key and a stored empty value both read as an empty string, so tests for removal ask
// contains() instead.
QString iniValue(const QString& key)
{
    return AppSettings::instance()->value(kGroup, key).toString();
}

} // namespace

// The chat panel through its widgets, with real clients talking to loopback peers.
class TestAIChatPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void providersAreBuiltInsThenTheFileInOrder();
    // A slot ending in _data fills a table, and Qt Test runs the slot of the same name once for
    // each row, with init() and cleanup() around each run.
    void storedProviderIsSelected_data();
    void storedProviderIsSelected();
    void keyRowFollowsTheProvider();
    void savedKeyIsStoredAndCarriedByTheNextRequest_data();
    void savedKeyIsStoredAndCarriedByTheNextRequest();
    void emptyKeyRemovesTheKeyEverywhere_data();
    void emptyKeyRemovesTheKeyEverywhere();
    void keyLeftInTheIniMovesIntoTheKeychain();
    void keyTheStoreCannotKeepIsReportedAndTheIniKeyStays();

    void entryIsShownInTheRoleColourAndScrolledTo();
    void clientErrorIsARedEntryAndTheInputStaysUsable();
    void clearShowsTheWelcomeWithTheMcpSettingsReadAnew();

    void modelComboOffersTheProvidersModels_data();
    void modelComboOffersTheProvidersModels();
    void newListKeepsThePreviousChoiceWhenOffered();
    void statusLinesTellWhatTheModelListDid();
    void unreachableOllamaLeavesTheFallbacks();
    void modelListOfAnotherProviderIsIgnored();
    void capabilityCheckAsksTheOllamaServer_data();
    void capabilityCheckAsksTheOllamaServer();
    void noCapabilityCheckForThePlaceholderOrOtherProviders();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    // Some tests replace it with a rig built around another credential store.
    std::unique_ptr<ChatPanelRig> m_rig;
};

void TestAIChatPanel::initTestCase()
{
    // The welcome text contains the application's display name, so it is set before a panel is
    // opened.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kovr0 2.0"));
    // Before the settings accessor fixes its path.
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

// Runs before each data row as well, so a row never works with the rig of the row before it.
void TestAIChatPanel::init()
{
    m_rig = std::make_unique<ChatPanelRig>();
    QVERIFY2(m_rig->error().isEmpty(), qPrintable(m_rig->error()));
}

void TestAIChatPanel::cleanup()
{
    m_rig.reset();
}

void TestAIChatPanel::providersAreBuiltInsThenTheFileInOrder()
{
    // These entries follow the file's regular "groq" entry. The first has no label and is shown by
    // its id; the other three repeat an id that is already taken.
    m_rig->writeProviderFile(R"({"id":"mistral","endpoint":"http://127.0.0.1:1/x"},
        {"id":"ollama","label":"Fake Ollama","endpoint":"http://127.0.0.1:1/x"},
        {"id":"groq","label":"Groq again","endpoint":"http://127.0.0.1:1/x","models":["other"]},
        {"id":"claude","label":"Fake Claude","endpoint":"http://127.0.0.1:1/x"})");
    testsupport::LogCollector log(QStringLiteral("ai.chatpanel"));
    auto panel = m_rig->open();

    auto* providers = part<QComboBox>(*panel, "providerCombo");
    QCOMPARE(itemTexts(providers),
             QStringList({ "Ollama (local)", "Claude (Anthropic)", "Groq", "mistral" }));
    QCOMPARE(itemIds(providers), QStringList({ "ollama", "claude", "groq", "mistral" }));
    // "groq" is among them because the earlier entry of the same file has claimed the id.
    for (const char* id : { "ollama", "groq", "claude" }) {
        QCOMPARE(
            log.count(QStringLiteral("ai_providers.json: id collides with built-in, skipping: ")
                          + id,
                      log4cplus::WARN_LOG_LEVEL),
            1);
    }
    // The first "groq" stays, with its own models.
    QVERIFY(ChatPanelRig::choose(*panel, "groq"));
    QCOMPARE(itemTexts(part<QComboBox>(*panel, "modelCombo")),
             QStringList({ "g-small", "g-large" }));
}

void TestAIChatPanel::storedProviderIsSelected_data()
{
    // The id in the settings before the panel opens, the label then selected, and the id the
    // settings hold afterwards.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("kept");
    QTest::newRow("claude") << "claude"
                            << "Claude (Anthropic)"
                            << "claude";
    QTest::newRow("file provider") << "groq"
                                   << "Groq"
                                   << "groq";
    // An id that no provider has falls back to the first provider, and the setting is rewritten to
    // match.
    QTest::newRow("unknown id") << "gone"
                                << "Ollama (local)"
                                << "ollama";
    QTest::newRow("nothing stored") << ""
                                    << "Ollama (local)"
                                    << "ollama";
}

void TestAIChatPanel::storedProviderIsSelected()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, kept);
    m_rig->writeProviderFile();
    // Leaves the setting absent in the last row, which is not the same as storing an empty value.
    if (!stored.isEmpty())
        AppSettings::instance()->setValue(kGroup, "provider", stored);
    auto panel = m_rig->open();
    QCOMPARE(part<QComboBox>(*panel, "providerCombo")->currentText(), shown);
    QCOMPARE(iniValue("provider"), kept);
}

void TestAIChatPanel::keyRowFollowsTheProvider()
{
    QVERIFY(m_rig->credentials().write("ai/claudeApiKey", "sk-stored"));
    auto panel = m_rig->open();
    auto* row = part<QWidget>(*panel, "apiKeyRow");
    auto* edit = part<QLineEdit>(*panel, "apiKeyEdit");
    auto* show = part<QPushButton>(*panel, "showKeyButton");
    // Asks isHidden() because the panel is never shown here; isVisible() would be false for the
    // row in either state.
    QVERIFY(row->isHidden());

    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    QVERIFY(!row->isHidden());
    QCOMPARE(part<QLabel>(*panel, "apiKeyLabel")->text(), QString("Claude (Anthropic) API key:"));
    // The key was stored before the panel opened and appears when its provider is chosen, masked
    // until Show is clicked.
    QCOMPARE(edit->text(), QString("sk-stored"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    show->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(show->text(), QString("Hide"));
    show->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(show->text(), QString("Show"));

    // A provider that needs no key hides the row again.
    QVERIFY(ChatPanelRig::choose(*panel, "ollama"));
    QVERIFY(row->isHidden());
}

void TestAIChatPanel::savedKeyIsStoredAndCarriedByTheNextRequest_data()
{
    // The header in which each kind of client sends the key; the file provider's client puts
    // "Bearer " in front of it.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("claude") << "claude" << QByteArray("x-api-key") << QByteArray("sk-new");
    QTest::newRow("file provider")
        << "groq" << QByteArray("Authorization") << QByteArray("Bearer sk-new");
}

void TestAIChatPanel::savedKeyIsStoredAndCarriedByTheNextRequest()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    m_rig->writeProviderFile();
    auto panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*panel, provider));
    // The blanks around the key must be gone both in the store and in the request header.
    part<QLineEdit>(*panel, "apiKeyEdit")->setText("  sk-new  ");
    part<QPushButton>(*panel, "saveKeyButton")->click();

    QCOMPARE(ChatPanelRig::status(*panel), QString("API key saved."));
    // The entry name is built from the provider's id, for example "ai/groqApiKey".
    QCOMPARE(m_rig->credentials().read("ai/" + provider + "ApiKey").value, QString("sk-new"));
    testsupport::RecordingHttpPeer& peer
        = provider == "claude" ? m_rig->claude() : m_rig->compatible();
    // Forgets the requests made so far, so that lastRequest() can only be the chat below.
    peer.clearRequests();
    // Uses the client the panel already holds, so the saved key has to reach it without reopening
    // the panel.
    const auto outcome = testsupport::chatAndWait(*ChatPanelRig::client(*panel, provider),
                                                  testsupport::userSays("hi"));
    QVERIFY(outcome.reply);
    QCOMPARE(peer.lastRequest().header(header), value);
}

void TestAIChatPanel::emptyKeyRemovesTheKeyEverywhere_data()
{
    // The two stores differ in whether they look at the settings file themselves; the result has
    // to be the same.
    QTest::addColumn<bool>("storeReadsTheIni");
    QTest::newRow("keychain that takes over INI keys") << true;
    QTest::newRow("store that never reads the INI") << false;
}

void TestAIChatPanel::emptyKeyRemovesTheKeyEverywhere()
{
    QFETCH(bool, storeReadsTheIni);
    if (!storeReadsTheIni) {
        // Destroyed first, because make_unique would otherwise build the new rig while the old one
        // still exists.
        m_rig.reset();
        m_rig = std::make_unique<ChatPanelRig>(CredentialStore::inMemory());
    }
    // An old key in the settings file has to show up in the panel with either store.
    AppSettings::instance()->setValue(kGroup, "claudeApiKey", "sk-old");
    {
        // The inner block closes this panel, so the second one below has nothing but the stored
        // state to go by.
        auto panel = m_rig->open();
        QVERIFY(ChatPanelRig::choose(*panel, "claude"));
        QCOMPARE(part<QLineEdit>(*panel, "apiKeyEdit")->text(), QString("sk-old"));
        // Blanks count as an empty key, and saving an empty key means removing it.
        part<QLineEdit>(*panel, "apiKeyEdit")->setText("   ");
        part<QPushButton>(*panel, "saveKeyButton")->click();
        QCOMPARE(ChatPanelRig::status(*panel), QString("API key cleared."));
    }
    // Left in the file, the key would come back the next time the panel opens.
    QVERIFY(!AppSettings::instance()->contains(kGroup, "claudeApiKey"));
    QCOMPARE(m_rig->credentials().read("ai/claudeApiKey").value, QString());

    auto panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    QCOMPARE(part<QLineEdit>(*panel, "apiKeyEdit")->text(), QString());
    const auto outcome = testsupport::chatAndWait(*ChatPanelRig::client(*panel, "claude"),
                                                  testsupport::userSays("hi"));
    // If the chat reported no error, value_or() gives an empty string and the comparison fails
    // with a readable message.
    QCOMPARE(outcome.error.value_or(QString()),
             QString("No Claude API key configured. Set it in the AI Chat panel."));
}

void TestAIChatPanel::keyLeftInTheIniMovesIntoTheKeychain()
{
    AppSettings::instance()->setValue(kGroup, "claudeApiKey", "sk-old");
    // Opening the panel is enough to move the key; its provider need not be chosen.
    auto panel = m_rig->open();
    // Looks into the keychain directly, so a store that merely read the settings file would not
    // pass.
    QCOMPARE(m_rig->keychain().values().value("ai/claudeApiKey"), QString("sk-old"));
    QVERIFY(!AppSettings::instance()->contains(kGroup, "claudeApiKey"));
    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    QCOMPARE(part<QLineEdit>(*panel, "apiKeyEdit")->text(), QString("sk-old"));
}

void TestAIChatPanel::keyTheStoreCannotKeepIsReportedAndTheIniKeyStays()
{
    // Saving used to say "API key saved." whatever the store answered.
    m_rig.reset();
    // With no backends the store cannot keep a key. The panel then still shows the one from the
    // settings file.
    m_rig = std::make_unique<ChatPanelRig>(
        std::make_unique<CredentialStore>(nullptr, nullptr, nullptr));
    AppSettings::instance()->setValue(kGroup, "claudeApiKey", "sk-old");
    auto panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    QCOMPARE(part<QLineEdit>(*panel, "apiKeyEdit")->text(), QString("sk-old"));
    part<QLineEdit>(*panel, "apiKeyEdit")->setText("sk-new");
    part<QPushButton>(*panel, "saveKeyButton")->click();

    const QString status = ChatPanelRig::status(*panel);
    QVERIFY2(status.startsWith("Could not store the API key: "), qPrintable(status));
    // Both the old and the new key begin with "sk-", so neither may appear in the message.
    QVERIFY(!status.contains("sk-"));
    // A failed save must not cost the user the key that worked before.
    QCOMPARE(iniValue("claudeApiKey"), QString("sk-old"));
}

void TestAIChatPanel::entryIsShownInTheRoleColourAndScrolledTo()
{
    auto panel = m_rig->open();
    // Small enough for the entries below to overflow the view.
    panel->resize(500, 300);
    panel->show();
    // The scroll range depends on the layout, which is settled once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    for (int i = 0; i < 40; ++i)
        panel->appendMessage("system", QString("note %1").arg(i));
    // Contains markup and a line break: the tags must appear as plain characters, and the break
    // must survive.
    panel->appendMessage("user", "<b>x</b>\ny");

    const QString text = ChatPanelRig::transcript(*panel);
    // The \s accepts whichever break character the transcript uses, and the $ makes this the last
    // entry.
    QVERIFY2(QRegularExpression(R"(\[\d\d:\d\d:\d\d\] You: <b>x</b>\sy$)").match(text).hasMatch(),
             qPrintable(text.right(60)));
    QCOMPARE(colourOf(*panel, "You:"), QColor("#2196F3"));
    QCOMPARE(colourOf(*panel, "System:"), QColor("#9E9E9E"));
    const QScrollBar* bar = part<QTextEdit>(*panel, "chatView")->verticalScrollBar();
    // Without this a view with nothing to scroll would pass the next check with 0 equal to 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestAIChatPanel::clientErrorIsARedEntryAndTheInputStaysUsable()
{
    auto panel = m_rig->open();
    // Emitted while no request is out, so the panel has to cope with an error outside a turn.
    emit ChatPanelRig::client(*panel, "ollama")->errorOccurred("boom");
    QVERIFY(ChatPanelRig::transcript(*panel).contains(QRegularExpression(R"(\] Error: boom$)")));
    QCOMPARE(colourOf(*panel, "Error:"), QColor("#F44336"));
    QVERIFY(part<QLineEdit>(*panel, "inputEdit")->isEnabled());
    QVERIFY(part<QPushButton>(*panel, "sendButton")->isEnabled());
    QVERIFY(!part<QPushButton>(*panel, "stopButton")->isEnabled());
    QCOMPARE(ChatPanelRig::status(*panel), QString());
}

void TestAIChatPanel::clearShowsTheWelcomeWithTheMcpSettingsReadAnew()
{
    auto panel = m_rig->open();
    // With the server not enabled in the settings, the welcome carries the tip on how to enable
    // it.
    QVERIFY(ChatPanelRig::transcript(*panel).startsWith("Welcome to Kovr0 2.0 AI chat."));
    QVERIFY(
        ChatPanelRig::transcript(*panel).contains("Tip: Kovr0 2.0 can also expose an MCP server"));
    QVERIFY(ChatPanelRig::transcript(*panel).contains("Enable it in Tools → Settings → Service."));
    panel->appendMessage("user", "first question");

    const QString mcp = QString::fromLatin1(McpSettings::kGroup);
    // Changed behind the open panel; it takes effect when Clear writes the welcome again.
    AppSettings::instance()->setValue(mcp, McpSettings::kEnabledKey, true);
    part<QPushButton>(*panel, "clearButton")->click();
    QString text = ChatPanelRig::transcript(*panel);
    QVERIFY(!text.contains("first question"));
    QVERIFY(!text.contains("Tip:"));
    // Port and path are not stored yet, so the address is made of the defaults.
    QVERIFY(text.contains("MCP server is also available at http://127.0.0.1:13721/mcp —"));
    QCOMPARE(colourOf(*panel, "http://127.0.0.1:13721/mcp"), QColor("#4CAF50"));
    QCOMPARE(ChatPanelRig::status(*panel), QString("History cleared."));

    AppSettings::instance()->setValue(mcp, McpSettings::kHttpPortKey, 14000);
    AppSettings::instance()->setValue(mcp, McpSettings::kEndpointPathKey, "/ai");
    part<QPushButton>(*panel, "clearButton")->click();
    text = ChatPanelRig::transcript(*panel);
    QVERIFY(text.contains("http://127.0.0.1:14000/ai"));
    // Clear replaces the transcript, so after two of them there is still a single welcome.
    QCOMPARE(text.count("Welcome to"), 1);
}

void TestAIChatPanel::modelComboOffersTheProvidersModels_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QByteArray>("cloudFile"); // null: no file
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");

    // Has a comment line, an empty line and blanks around a name; just the two names may come
    // through.
    const QByteArray cloud = "# models the server fetches\n\n  gpt-oss:120b  \nqwen3-coder:480b\n";
    // The cloud models follow the local ones after an entry without text, and carry a mark that is
    // not part of the name.
    const QStringList cloudItems{ "", "☁ gpt-oss:120b", "☁ qwen3-coder:480b" };
    QTest::newRow("nothing local, no cloud file") << "ollama" << QStringList() << QByteArray() << ""
                                                  << QStringList{ kPlaceholder } << kPlaceholder;
    // The placeholder stays first in the list, but the first cloud model is selected because it
    // can be used.
    QTest::newRow("nothing local, cloud models")
        << "ollama" << QStringList() << cloud << "" << QStringList{ kPlaceholder } + cloudItems
        << "☁ gpt-oss:120b";
    // The cloud model chosen while the list was on its way is the previous text.
    QTest::newRow("local before cloud, previous choice kept")
        << "ollama" << QStringList{ "b", "a" } << cloud << ""
        << QStringList{ "a", "b" } + cloudItems << "☁ gpt-oss:120b";
    // The settings keep the bare name, yet the marked entry has to be found.
    QTest::newRow("remembered cloud model")
        << "ollama" << QStringList{ "a" } << cloud << "qwen3-coder:480b"
        << QStringList{ "a" } + cloudItems << "☁ qwen3-coder:480b";
    QTest::newRow("remembered local model") << "ollama" << QStringList{ "a", "b" } << QByteArray()
                                            << "b" << QStringList{ "a", "b" } << "b";
    // A remembered model that is no longer offered gives way to the first entry.
    QTest::newRow("remembered model gone") << "ollama" << QStringList{ "a", "b" } << QByteArray()
                                           << "zzz" << QStringList{ "a", "b" } << "a";
    // The cloud file is present here to show that it adds nothing for a provider other than
    // Ollama.
    QTest::newRow("claude's known models")
        << "claude" << QStringList() << cloud << "" << ClaudeClient::knownModels()
        << ClaudeClient::knownModels().first();
    QTest::newRow("claude remembered")
        << "claude" << QStringList() << QByteArray() << "claude-haiku-4-5"
        << ClaudeClient::knownModels() << "claude-haiku-4-5";
    QTest::newRow("file provider's configured models")
        << "groq" << QStringList() << cloud << "" << QStringList{ "g-small", "g-large" }
        << "g-small";
}

void TestAIChatPanel::modelComboOffersTheProvidersModels()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, local);
    QFETCH(QByteArray, cloudFile);
    QFETCH(QString, last);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    // The steps from here to the settings come before open(), because the panel builds its lists
    // from them while starting.
    m_rig->writeProviderFile();
    m_rig->answerLocalModels(local);
    // A null array stands for no file at all; an empty one would still write a file.
    if (!cloudFile.isNull())
        ChatPanelRig::writeFile(AIChatSettings::kCloudModelsFile, cloudFile);
    if (!last.isEmpty())
        AppSettings::instance()->setValue(kGroup, AIChatSettings::lastModelKey(provider), last);

    auto panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*panel, provider));
    auto* models = part<QComboBox>(*panel, "modelCombo");
    QCOMPARE(itemTexts(models), items);
    QCOMPARE(models->currentText(), current);
}

void TestAIChatPanel::newListKeepsThePreviousChoiceWhenOffered()
{
    m_rig->answerLocalModels({ "a", "b", "c" });
    // This name is in none of the lists, so it cannot be what selects an entry.
    AppSettings::instance()->setValue(kGroup, AIChatSettings::lastModelKey("ollama"), "zzz");
    auto panel = m_rig->open();
    auto* models = part<QComboBox>(*panel, "modelCombo");
    models->setCurrentIndex(2);

    // The choice is kept by text, not by position: "c" moves from index 2 to 1 and stays selected.
    // The next list lacks it, so the first entry is taken.
    panel->onModelsReceived({ "a", "c", "d" });
    QCOMPARE(models->currentText(), QString("c"));
    panel->onModelsReceived({ "a", "d" });
    QCOMPARE(models->currentText(), QString("a"));
}

void TestAIChatPanel::statusLinesTellWhatTheModelListDid()
{
    m_rig->answerLocalModels({ "a", "b" });
    ChatPanelRig::writeFile(AIChatSettings::kCloudModelsFile, "gpt-oss:120b\n");
    auto panel = m_rig->open();
    QCOMPARE(ChatPanelRig::status(*panel), QString("Loaded 2 model(s)."));
    // The status counts the two local models; the list also has the entry without text and one
    // cloud model, which makes four.
    QCOMPARE(part<QComboBox>(*panel, "modelCombo")->count(), 4);

    auto* providers = part<QComboBox>(*panel, "providerCombo");
    // Sets the list directly instead of using choose(), because the loading text is gone once the
    // models have arrived.
    providers->setCurrentIndex(providers->findData("claude"));
    QCOMPARE(ChatPanelRig::status(*panel), QString("Loading models for Claude (Anthropic)…"));
    QTRY_COMPARE(ChatPanelRig::status(*panel), QString("Loaded 3 model(s)."));

    // An error still leaves the provider's known models to choose from.
    panel->onModelsError("nope");
    QCOMPARE(ChatPanelRig::status(*panel), QString("Models error: nope"));
    QCOMPARE(itemTexts(part<QComboBox>(*panel, "modelCombo")), ClaudeClient::knownModels());
}

void TestAIChatPanel::unreachableOllamaLeavesTheFallbacks()
{
    // Listening on port 0 gets a free port from the system. Once the socket is closed nothing
    // answers there, so the connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    AppSettings::instance()->setValue(kGroup, AIChatSettings::kOllamaUrlKey,
                                      QString("http://127.0.0.1:%1").arg(port));
    ChatPanelRig::writeFile(AIChatSettings::kCloudModelsFile, "gpt-oss:120b\n");
    auto panel = m_rig->open();

    const QString status = ChatPanelRig::status(*panel);
    QVERIFY2(status.startsWith("Ollama not reachable: ") && status.size() > 22, qPrintable(status));
    QVERIFY2(status.endsWith(" — type a model name manually."), qPrintable(status));
    auto* models = part<QComboBox>(*panel, "modelCombo");
    // The cloud models come from a file, so they are offered even when the server cannot be
    // reached.
    QCOMPARE(itemTexts(models), QStringList({ kPlaceholder, "", "☁ gpt-oss:120b" }));
    // The status tells the user to type a name, which needs an editable list.
    QVERIFY(models->isEditable());
}

void TestAIChatPanel::modelListOfAnotherProviderIsIgnored()
{
    // A list still on its way after the user picked another provider used to replace its models.
    auto panel = m_rig->open();
    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    // Both a list and an error come from a client that is no longer the chosen one; neither may
    // touch the models or the status.
    emit ChatPanelRig::client(*panel, "ollama")->modelsReceived({ "llama" });
    emit ChatPanelRig::client(*panel, "ollama")->modelsError("refused");
    QCOMPARE(itemTexts(part<QComboBox>(*panel, "modelCombo")), ClaudeClient::knownModels());
    QCOMPARE(ChatPanelRig::status(*panel), QString("Loaded 3 model(s)."));
}

void TestAIChatPanel::capabilityCheckAsksTheOllamaServer_data()
{
    QTest::addColumn<CannedReply>("answer");
    QTest::addColumn<QString>("status"); // empty: left as it was

    QTest::newRow("tools among others")
        << CannedReply::json(QJsonDocument::fromJson(R"({"capabilities":["completion","tools"]})"))
        << "m: tools supported ✓";
    const QString warning = "⚠ m does not support tool calling — AI tools will not work.";
    QTest::newRow("no capabilities")
        << CannedReply::json(QJsonDocument::fromJson(R"({"details":{}})")) << warning;
    // The capability is matched with its exact spelling, capital letters included.
    QTest::newRow("tools spelled otherwise")
        << CannedReply::json(QJsonDocument::fromJson(R"({"capabilities":["Tools"]})")) << warning;
    // The body claims tool support, but the error status decides: nothing is reported about the
    // model.
    QTest::newRow("error status") << CannedReply::json(
        QJsonDocument::fromJson(R"({"capabilities":["tools"]})"), 404)
                                  << QString();
    QTest::newRow("no JSON") << CannedReply::text("tools") << QString();
}

void TestAIChatPanel::capabilityCheckAsksTheOllamaServer()
{
    QFETCH(CannedReply, answer);
    QFETCH(QString, status);
    m_rig->answerLocalModels({ "a", "m" });
    m_rig->ollama().answer("/api/show", answer);
    auto panel = m_rig->open();
    QCOMPARE(ChatPanelRig::status(*panel), QString("Loaded 2 model(s)."));
    // Drops the requests made while opening, so the single one counted below comes from the change
    // to "m".
    m_rig->ollama().clearRequests();

    // The capability signals belong to OllamaClient, not to the common client class.
    auto* ollama = qobject_cast<OllamaClient*>(ChatPanelRig::client(*panel, "ollama"));
    QVERIFY(ollama);
    QSignalSpy received(ollama, &OllamaClient::capabilitiesReceived);
    QSignalSpy failed(ollama, &OllamaClient::capabilitiesError);
    part<QComboBox>(*panel, "modelCombo")->setCurrentIndex(1);
    // A check ends in one signal or the other, depending on the row, so the wait is for their sum.
    QTRY_COMPARE(received.count() + failed.count(), 1);

    QCOMPARE(m_rig->ollama().requestCount(), 1);
    const testsupport::RecordedRequest request = m_rig->ollama().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/show"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.body, QByteArray(R"({"name":"m"})"));
    // A failed check says nothing to the user and leaves the earlier line in place.
    QCOMPARE(ChatPanelRig::status(*panel),
             status.isEmpty() ? QString("Loaded 2 model(s).") : status);
}

void TestAIChatPanel::noCapabilityCheckForThePlaceholderOrOtherProviders()
{
    auto panel = m_rig->open();
    const LLMClient* ollama = ChatPanelRig::client(*panel, "ollama");
    // Called directly, because setting an index that is already current would emit no signal.
    panel->onModelComboChanged(0);
    // Looks at the client instead of the peer: a request would exist as soon as the slot returns,
    // but the peer would see it only after events are processed.
    QCOMPARE(requestsInFlight(ollama), 0);
    QVERIFY(ChatPanelRig::choose(*panel, "claude"));
    // Index 1 is a real model of this provider, so the provider alone is the reason for no check.
    panel->onModelComboChanged(1);
    QCOMPARE(requestsInFlight(ollama), 0);
}

// Creates a full QApplication because Qt Widgets is in use; the panel's widgets cannot be built
// without one.
QTEST_MAIN(TestAIChatPanel)
#include "tst_aichatpanel.moc"
