/*
 * Prepares an AI chat panel for tests, with loopback peers that give canned replies in place of
 * the model servers. The constructor clears settings and provider files, starts the peers, stores
 * two of their addresses and installs a credential store, all before open() builds a panel. The
 * helpers find widgets by their object names, so a renamed widget has to be renamed here too. What
 * goes wrong in the constructor is kept in m_error.
 */
#include "support/chatpanelrig.h"

#include "aichat/aichatsettings.h"
#include "aichat/llmclient.h"
#include "aichat/ui/aichatpanel.h"
#include "platform/credentialstore.h"
#include "platform/memorycredentialbackend.h"
#include "shell/appsettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

namespace testsupport {

namespace {

// The upper limit for each wait; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;

bool modelListArrived(AIChatPanel& panel)
{
    // Any other status counts as arrived, including an error message, so a failed request does not
    // use up the whole wait.
    return !ChatPanelRig::status(panel).startsWith(QLatin1String("Loading models for"));
}

} // namespace

ChatPanelRig::ChatPanelRig(std::unique_ptr<CredentialStore> store)
{
    // Emptied so that settings of an earlier rig do not reach the new panel.
    QFile ini(AppSettings::instance()->filePath());
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        m_error = QStringLiteral("kovra.ini cannot be emptied");
    ini.close();
    QDir(QStringLiteral("config")).removeRecursively();

    for (RecordingHttpPeer* peer : { &m_ollama, &m_claude, &m_compatible }) {
        // Has to succeed before the peers' addresses are read below.
        if (!peer->listen())
            m_error = QStringLiteral("a loopback peer cannot listen");
    }
    // An empty list, so that the panel's first request is answered even if the test names no
    // models.
    answerLocalModels({});
    m_ollama.answer(QStringLiteral("/api/chat"),
                    CannedReply::json(QJsonDocument(
                        QJsonObject{ { "message", QJsonObject{ { "content", "ok" } } } })));
    m_claude.answer(
        QStringLiteral("/v1/messages"),
        CannedReply::json(QJsonDocument(QJsonObject{
            { "content", QJsonArray{ QJsonObject{ { "type", "text" }, { "text", "ok" } } } },
            { "stop_reason", "end_turn" } })));
    m_compatible.answer(
        QStringLiteral("/v1/chat/completions"),
        CannedReply::json(QJsonDocument(QJsonObject{
            { "choices",
              QJsonArray{ QJsonObject{ { "message", QJsonObject{ { "content", "ok" } } } } } } })));
    m_compatible.answer(QStringLiteral("/v1/models"),
                        CannedReply::json(QJsonDocument(QJsonObject{ { "data", QJsonArray{} } })));

    AppSettings& settings = *AppSettings::instance();
    const QString group = QString::fromLatin1(AIChatSettings::kGroup);
    // Only these two peers are entered in the settings; the third is reached through the file of
    // writeProviderFile().
    settings.setValue(group, QLatin1String(AIChatSettings::kOllamaUrlKey),
                      m_ollama.url().toString());
    settings.setValue(group, QLatin1String(AIChatSettings::kAnthropicUrlKey),
                      m_claude.url().toString());

    if (store) {
        m_store = std::move(store);
    } else {
        auto keychain = std::make_unique<MemoryCredentialBackend>();
        // Taken before the move. The store owns the backend, so the pointer is good only as long
        // as m_store; with a store passed in, it is not set here.
        m_keychain = keychain.get();
        m_store = std::make_unique<CredentialStore>(std::move(keychain), nullptr, &settings);
    }
    CredentialStore::setInstance(m_store.get());
}

ChatPanelRig::~ChatPanelRig()
{
    // The registered pointer does not own the store, so it is cleared before m_store is destroyed.
    CredentialStore::setInstance(nullptr);
}

void ChatPanelRig::answerLocalModels(const QStringList& names)
{
    // For the names a and b the reply is {"models":[{"name":"a"},{"name":"b"}]}.
    QJsonArray models;
    for (const QString& name : names)
        models.append(QJsonObject{ { "name", name } });
    m_ollama.answer(QStringLiteral("/api/tags"),
                    CannedReply::json(QJsonDocument(QJsonObject{ { "models", models } })));
}

void ChatPanelRig::writeProviderFile(const QByteArray& moreEntries)
{
    const QByteArray groq
        = QStringLiteral(R"({"id":"groq","label":"Groq","endpoint":"%1","modelsEndpoint":"%2",)"
                         R"("models":["g-small","g-large"],"defaultModel":"g-small"})")
              .arg(m_compatible.url("/v1/chat/completions").toString(),
                   m_compatible.url("/v1/models").toString())
              .toUtf8();
    // `moreEntries` holds raw JSON objects separated by commas. One comma at its end is dropped,
    // so {"id":"x"}, and {"id":"x"} give the same file.
    writeFile(QStringLiteral("config/ai_providers.json"),
              R"({"providers":[)" + groq + (moreEntries.isEmpty() ? "" : ",")
                  + (moreEntries.endsWith(',') ? moreEntries.chopped(1) : moreEntries) + "]}");
}

void ChatPanelRig::writeFile(const QString& relativePath, const QByteArray& content)
{
    // The constructor removes the config directory, so it may have to be created again.
    QDir().mkpath(QFileInfo(relativePath).absolutePath());
    QFile file(relativePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

std::unique_ptr<AIChatPanel> ChatPanelRig::open()
{
    auto panel = std::make_unique<AIChatPanel>();
    auto* providers = panel->findChild<QComboBox*>(QStringLiteral("providerCombo"));
    // The provider count is asked first, because before the list is filled the status says nothing
    // about loading. A timeout only warns, and the panel is returned all the same.
    if (!QTest::qWaitFor([&] { return providers->count() > 0 && modelListArrived(*panel); },
                         kWaitMs))
        qWarning("the chat panel did not finish its start-up");
    return panel;
}

QString ChatPanelRig::status(AIChatPanel& panel)
{
    return panel.findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
}

QString ChatPanelRig::transcript(AIChatPanel& panel)
{
    return panel.findChild<QTextEdit*>(QStringLiteral("chatView"))->toPlainText();
}

bool ChatPanelRig::choose(AIChatPanel& panel, const QString& providerId)
{
    auto* providers = panel.findChild<QComboBox*>(QStringLiteral("providerCombo"));
    const int index = providers->findData(providerId);
    if (index < 0)
        return false;
    providers->setCurrentIndex(index);
    // The condition is tested at once, so the loading status has to be set by the time
    // setCurrentIndex() returns. Choosing the current provider again changes nothing and does not
    // wait for a new list.
    return QTest::qWaitFor([&] { return modelListArrived(panel); }, kWaitMs);
}

LLMClient* ChatPanelRig::client(AIChatPanel& panel, const QString& providerId)
{
    // Searches all levels below the panel; the client found stays the panel's.
    for (LLMClient* client : panel.findChildren<LLMClient*>()) {
        if (client->providerId() == providerId)
            return client;
    }
    return nullptr;
}

} // namespace testsupport
