#pragma once

#include "platform/credentialstore.h"
#include "support/recordinghttppeer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class AIChatPanel;
class LLMClient;
class MemoryCredentialBackend;

namespace testsupport {

// The chat panel's world in the current working folder: an emptied "kovra.ini" and no
// "config/", loopback peers standing in for the Ollama server, the Anthropic API and one
// OpenAI-compatible service, and a credential store in memory that also reads the INI's legacy
// key places. The store is the process-wide one while the rig lives.
class ChatPanelRig
{
public:
    // store: another credential store to install instead (then keychain() is not usable).
    explicit ChatPanelRig(std::unique_ptr<CredentialStore> store = {});
    ~ChatPanelRig();

    // Empty when all is ready; else what failed.
    QString error() const { return m_error; }

    RecordingHttpPeer& ollama() { return m_ollama; }
    RecordingHttpPeer& claude() { return m_claude; }
    RecordingHttpPeer& compatible() { return m_compatible; }
    CredentialStore& credentials() { return *m_store; }
    MemoryCredentialBackend& keychain() { return *m_keychain; }

    // The Ollama server's model list.
    void answerLocalModels(const QStringList& names);
    // "config/ai_providers.json" with the service "groq" ("Groq", models "g-small" and
    // "g-large", at the compatible peer), followed by the entries given (JSON objects, each
    // followed by a comma).
    void writeProviderFile(const QByteArray& moreEntries = {});
    static void writeFile(const QString& relativePath, const QByteArray& content);

    // A new panel once its providers are registered and the first model list has arrived.
    std::unique_ptr<AIChatPanel> open();

    static QString status(AIChatPanel& panel);
    // The transcript as plain text.
    static QString transcript(AIChatPanel& panel);
    // Picks the provider in the combo and waits for its model list.
    static bool choose(AIChatPanel& panel, const QString& providerId);
    static LLMClient* client(AIChatPanel& panel, const QString& providerId);

private:
    RecordingHttpPeer m_ollama;
    RecordingHttpPeer m_claude;
    RecordingHttpPeer m_compatible;
    std::unique_ptr<CredentialStore> m_store;
    MemoryCredentialBackend* m_keychain = nullptr;
    QString m_error;
};

} // namespace testsupport
