#pragma once

#include "aichat/llmclient.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <log4cplus/logger.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// One provider of the panel: the local Ollama server, the Anthropic API or a service of the
// provider file. The client is a child of the panel.
struct ProviderEntry
{
    QString id;
    QString label;
    LLMClient* client = nullptr;
    bool needsApiKey = false;
};

// The AI chat window: provider, model and key rows, the transcript, the question line and a
// status line. Providers are registered after the first turn of the event loop, so opening the
// window shows it at once. Everything here, the clients included, lives on the GUI thread.
class AIChatPanel : public QWidget
{
    Q_OBJECT
public:
    // Tool steps per user message; the prompt's "maxToolCalls" only changes its wording.
    static constexpr int MAX_TOOL_STEPS = 6;

    explicit AIChatPanel(QWidget* parent = nullptr);
    ~AIChatPanel() override;

    // Adds a provider (its client becomes the panel's child and gets the tools and the prompt);
    // false, and nothing added, when the id is taken.
    bool registerProvider(const ProviderEntry& entry);

    static QJsonArray buildToolDefinitions();
    // One tool call, on the GUI thread: the arguments checked, consent asked where the tool
    // needs it, then one call of the scripting service, which may block until the job runner
    // answers. A refusal is an answer like any other.
    QJsonObject executeTool(const QString& name, const QJsonObject& args);
    // Asks modally where the tool's class needs it; true when it may run.
    bool checkToolPermission(const QString& name, const QJsonObject& args);
    void sendConversation();
    void appendToolStep(const QString& name, const QJsonObject& args, const QJsonObject& result);

    // One transcript entry; assistant texts are Markdown, every other text is shown literally.
    void appendMessage(const QString& role, const QString& text);
    static QString markdownToHtml(const QString& text);

    void loadSystemPrompt();
    void applySystemPromptToClients();
    void showWelcome();

    // Refills the model combo from the list, or from the provider's fallbacks when it is empty.
    void populateModelCombo(const QStringList& models);
    // The names of "config/ai_cloud_models.txt" in file order; none when it cannot be read.
    static QStringList loadCloudModels();
    void checkModelCapabilities(const QString& model);

    LLMClient* currentClient() const;
    bool currentProviderNeedsKey() const;
    void selectProvider(const QString& id);
    QString readApiKey(const QString& providerId) const;
    // An empty key removes it. False when the credential store could not keep it.
    bool storeApiKey(const QString& providerId, const QString& key, QString* error = nullptr);

public slots:
    void onSendClicked();
    void onResponseReceived(const LLMAssistantReply& reply);
    void onError(const QString& error);
    void onModelsReceived(const QStringList& models);
    void onModelsError(const QString& error);
    void onProviderChanged(int index);
    void onApiKeySaveClicked();
    void onModelComboChanged(int index);
    void onModelCapabilitiesReceived(const QString& model, const QStringList& capabilities);
    void onInitDeferred();
    void onSettingsClicked();

private:
    void buildLayout();
    void connectClient(LLMClient* client);
    void loadOpenAICompatibleProviders();
    void runToolStep(const LLMAssistantReply& reply);
    void requestSummary(const LLMAssistantReply& reply);
    void chatWithCurrentClient();
    // Idle again: no request outstanding, the input usable. A new turn, so a tool step still
    // running goes no further and no late answer is taken.
    void endTurn();
    void onShowKeyToggled(bool shown);
    void onStopClicked();
    void onClearClicked();
    void setStatus(const QString& text);
    void scrollToEnd();

    QTextEdit* chatView = nullptr;
    QLineEdit* inputEdit = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* settingsButton = nullptr;
    QComboBox* providerCombo = nullptr;
    QComboBox* modelCombo = nullptr;
    QLabel* statusLabel = nullptr;
    QCheckBox* allowEcuExecCheck = nullptr;
    QCheckBox* allowConfigWriteCheck = nullptr;
    QWidget* apiKeyRow = nullptr;
    QLabel* apiKeyLabel = nullptr;
    QLineEdit* apiKeyEdit = nullptr;
    QPushButton* showKeyButton = nullptr;
    QPushButton* saveKeyButton = nullptr;

    QHash<QString, ProviderEntry> providers;
    QString currentProviderId;
    QList<LLMMessage> conversation;
    QString systemPrompt;
    QJsonArray tools;
    bool busy = false;
    int stepCount = 0;
    quint64 m_turn = 0; // changes whenever a turn ends; a tool step compares it after each tool
    log4cplus::Logger m_logger;
};
