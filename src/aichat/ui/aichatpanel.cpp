/*
 * Builds the chat panel, keeps one client per provider and routes the clients' signals to the
 * transcript, the model list and the status line. The constructor only sets up widgets;
 * onInitDeferred() later loads tools and prompt, registers the providers and selects the stored
 * one. The providers map and the provider box are filled together, and currentProviderId names the
 * entry that requests go to. Stop, Clear and errors all pass through endTurn(), which aborts the
 * requests of every client and makes the input usable again.
 */
#include "aichat/ui/aichatpanel.h"

#include "aichat/aichatsettings.h"
#include "aichat/chatentries.h"
#include "aichat/chatmarkdown.h"
#include "aichat/claudeclient.h"
#include "aichat/ollamaclient.h"
#include "aichat/openaicompatibleclient.h"
#include "aichat/openaicompatibleproviderfile.h"
#include "aichat/systemprompt.h"
#include "aichat/ui/aichatsettingsdialog.h"
#include "diagnostics/logformat.h"
#include "platform/credentialstore.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char kLoggerName[] = "ai.chatpanel";
const QString kOllamaId = QStringLiteral("ollama");
const QString kClaudeId = QStringLiteral("claude");

QString aiGroup()
{
    return QString::fromLatin1(AIChatSettings::kGroup);
}

// Every value of the panel's own settings group is read through here; an absent key gives
// defaultValue, or an invalid QVariant that converts to an empty string.
QVariant aiSetting(const QString& key, const QVariant& defaultValue = {})
{
    return AppSettings::instance()->value(aiGroup(), key, defaultValue);
}

// The credential's name: the INI place an older install kept the key in.
QString credentialName(const QString& providerId)
{
    return aiGroup() + QLatin1Char('/') + AIChatSettings::apiKeyName(providerId);
}

QString promptFileSetting()
{
    return aiSetting(QLatin1String(AIChatSettings::kSystemPromptFileKey),
                     QLatin1String(AIChatSettings::kDefaultSystemPromptFile))
        .toString();
}

int maxToolCallsSetting()
{
    return aiSetting(QLatin1String(AIChatSettings::kMaxToolCallsKey),
                     AIChatSettings::kDefaultMaxToolCalls)
        .toInt();
}

QFont transcriptFont()
{
    return QFont(QStringLiteral("Cascadia Mono"), 10);
}

} // namespace

AIChatPanel::AIChatPanel(QWidget* parent)
    : QWidget(parent)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    buildLayout();
    showWelcome();
    setWindowTitle(tr("AI Assistant"));
    resize(820, 540);
    // Runs from the event loop, after the constructor has returned. Until then no provider is
    // registered and currentClient() returns null, so slots must cope with that.
    QTimer::singleShot(0, this, &AIChatPanel::onInitDeferred);
}

AIChatPanel::~AIChatPanel() = default;

void AIChatPanel::buildLayout()
{
    providerCombo = new QComboBox(this);
    modelCombo = new QComboBox(this);
    // Editable, so that a model missing from the offered list can be typed in.
    modelCombo->setEditable(true);
    modelCombo->setToolTip(tr("Model must support tool calling."));
    modelCombo->setMinimumWidth(260);
    allowEcuExecCheck = new QCheckBox(tr("Allow ECU exec"), this);
    allowEcuExecCheck->setToolTip(
        tr("Allow AI to execute jobs on the ECU (execJob, apiInit, apiEnd)"));
    allowConfigWriteCheck = new QCheckBox(tr("Allow config write"), this);
    allowConfigWriteCheck->setToolTip(
        tr("Allow AI to modify config (setConfig, addCustomJob, deleteCustomJob, applyConfig)"));

    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(tr("Provider:"), this));
    providerRow->addWidget(providerCombo);
    providerRow->addWidget(new QLabel(tr("Model:"), this));
    providerRow->addWidget(modelCombo);
    providerRow->addStretch();
    providerRow->addWidget(allowEcuExecCheck);
    providerRow->addWidget(allowConfigWriteCheck);

    // The key widgets share one parent so that selectProvider() can show or hide them with a
    // single call.
    apiKeyRow = new QWidget(this);
    apiKeyLabel = new QLabel(tr("API key:"), apiKeyRow);
    apiKeyEdit = new QLineEdit(apiKeyRow);
    apiKeyEdit->setEchoMode(QLineEdit::Password);
    showKeyButton = new QPushButton(tr("Show"), apiKeyRow);
    showKeyButton->setCheckable(true);
    saveKeyButton = new QPushButton(tr("Save"), apiKeyRow);
    auto* keyRow = new QHBoxLayout(apiKeyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(apiKeyLabel);
    keyRow->addWidget(apiKeyEdit);
    keyRow->addWidget(showKeyButton);
    keyRow->addWidget(saveKeyButton);

    chatView = new QTextEdit(this);
    chatView->setReadOnly(true);
    chatView->setFont(transcriptFont());

    inputEdit = new QLineEdit(this);
    inputEdit->setPlaceholderText(tr("Ask about ECU data, jobs, tables..."));
    inputEdit->setFont(transcriptFont());
    sendButton = new QPushButton(tr("Send"), this);
    stopButton = new QPushButton(tr("Stop"), this);
    // No turn is running yet; endTurn() restores this same state of the buttons.
    stopButton->setEnabled(false);
    clearButton = new QPushButton(tr("Clear"), this);
    clearButton->setToolTip(tr("Clear conversation history (frees context window)"));
    settingsButton = new QPushButton(tr("Settings"), this);
    settingsButton->setToolTip(tr("AI system prompt settings"));
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(inputEdit);
    inputRow->addWidget(sendButton);
    inputRow->addWidget(stopButton);
    inputRow->addWidget(clearButton);
    inputRow->addWidget(settingsButton);

    statusLabel = new QLabel(this);
    statusLabel->setStyleSheet(QStringLiteral("color: #888; font-style: italic; font-size: 8pt;"));
    statusLabel->setWordWrap(true);
    // Error texts of peers go here; none of them is markup.
    statusLabel->setTextFormat(Qt::PlainText);
    // Lets the user select and copy an error text.
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(providerRow);
    layout->addWidget(apiKeyRow);
    layout->addWidget(chatView);
    layout->addLayout(inputRow);
    layout->addWidget(statusLabel);

    // Tests and style sheets find the parts under the names they have here.
    const QList<QPair<QWidget*, const char*>> named{
        { chatView, "chatView" },
        { inputEdit, "inputEdit" },
        { sendButton, "sendButton" },
        { stopButton, "stopButton" },
        { clearButton, "clearButton" },
        { settingsButton, "settingsButton" },
        { providerCombo, "providerCombo" },
        { modelCombo, "modelCombo" },
        { statusLabel, "statusLabel" },
        { allowEcuExecCheck, "allowEcuExecCheck" },
        { allowConfigWriteCheck, "allowConfigWriteCheck" },
        { apiKeyRow, "apiKeyRow" },
        { apiKeyLabel, "apiKeyLabel" },
        { apiKeyEdit, "apiKeyEdit" },
        { showKeyButton, "showKeyButton" },
        { saveKeyButton, "saveKeyButton" },
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));

    connect(providerCombo, &QComboBox::currentIndexChanged, this, &AIChatPanel::onProviderChanged);
    connect(modelCombo, &QComboBox::currentIndexChanged, this, &AIChatPanel::onModelComboChanged);
    connect(saveKeyButton, &QPushButton::clicked, this, &AIChatPanel::onApiKeySaveClicked);
    connect(showKeyButton, &QPushButton::toggled, this, &AIChatPanel::onShowKeyToggled);
    connect(sendButton, &QPushButton::clicked, this, &AIChatPanel::onSendClicked);
    connect(inputEdit, &QLineEdit::returnPressed, this, &AIChatPanel::onSendClicked);
    connect(stopButton, &QPushButton::clicked, this, &AIChatPanel::onStopClicked);
    connect(clearButton, &QPushButton::clicked, this, &AIChatPanel::onClearClicked);
    connect(settingsButton, &QPushButton::clicked, this, &AIChatPanel::onSettingsClicked);
}

void AIChatPanel::onInitDeferred()
{
    // Tools and prompt come before the providers because registerProvider() hands the current
    // values to each client. A client registered earlier would start without them.
    tools = buildToolDefinitions();
    loadSystemPrompt();
    {
        // Adding the items must not select a provider, nor store one.
        const QSignalBlocker blocker(providerCombo);
        // A combo box makes its first item current by itself. Without the blocker that would reach
        // selectProvider() and overwrite the stored provider with Ollama before it is read below.
        auto* ollama = new OllamaClient(this);
        connect(ollama, &OllamaClient::capabilitiesReceived, this,
                &AIChatPanel::onModelCapabilitiesReceived);
        // The last field tells whether the provider needs an API key; Ollama runs without one, so
        // its key row stays hidden.
        registerProvider({ kOllamaId, tr("Ollama (local)"), ollama, false });
        auto* claude = new ClaudeClient(this);
        claude->setApiKey(readApiKey(kClaudeId));
        registerProvider({ kClaudeId, tr("Claude (Anthropic)"), claude, true });
        // Comes after the two built-in providers, so that an entry of the file using one of their
        // ids is the one that gets skipped.
        loadOpenAICompatibleProviders();
    }

    QString id = aiSetting(QLatin1String(AIChatSettings::kProviderKey),
                           QLatin1String(AIChatSettings::kDefaultProvider))
                     .toString();
    // The stored id may name a provider that has since been taken out of the file; Ollama is
    // always registered and takes its place.
    if (!providers.contains(id))
        id = kOllamaId;
    // Exact and case-sensitive, like the lookup in the providers map, so that both agree on which
    // ids are equal.
    int index
        = providerCombo->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = 0;
    providerCombo->setCurrentIndex(index);
    // Called directly because setCurrentIndex() emits nothing when the index is already current.
    // That is the case for index 0, which the box chose while its signals were blocked.
    onProviderChanged(index);
}

// Adds the provider to the map and the box together, or to neither. A null client or an id already
// taken returns false before anything is touched, and a refused client keeps the parent it had.
bool AIChatPanel::registerProvider(const ProviderEntry& entry)
{
    if (!entry.client || providers.contains(entry.id))
        return false;
    // The panel owns the client from here on and deletes it as its child; the map holds plain
    // pointers.
    entry.client->setParent(this);
    entry.client->setTools(tools);
    entry.client->setSystemPrompt(systemPrompt);
    connectClient(entry.client);
    providers.insert(entry.id, entry);
    providerCombo->addItem(entry.label, entry.id);
    return true;
}

// All clients share the same slots and stay connected when the user switches providers, so a slot
// can be reached by a client that is not the current one.
void AIChatPanel::connectClient(LLMClient* client)
{
    connect(client, &LLMClient::responseReceived, this, &AIChatPanel::onResponseReceived);
    connect(client, &LLMClient::errorOccurred, this, &AIChatPanel::onError);
    connect(client, &LLMClient::modelsReceived, this, &AIChatPanel::onModelsReceived);
    connect(client, &LLMClient::modelsError, this, &AIChatPanel::onModelsError);
}

void AIChatPanel::loadOpenAICompatibleProviders()
{
    for (const OpenAICompatibleProvider& provider : OpenAICompatibleProviderFile::read()) {
        // Checked before the client is created, since registerProvider() would refuse it and leave
        // it as an unused child of the panel. The map grows with each pass, so of two file entries
        // with the same id the first one wins.
        if (providers.contains(provider.id)) {
            KLOG_WARN(m_logger, "ai_providers.json: id collides with built-in, skipping: %S",
                      provider.id);
            continue;
        }
        auto* client = new OpenAICompatibleClient(this);
        client->setProvider(provider);
        client->setApiKey(readApiKey(provider.id));
        // An empty label would leave a blank line in the box, so the id is shown instead. The
        // client keeps the label as configured.
        registerProvider(
            { provider.id, provider.label.isEmpty() ? provider.id : provider.label, client, true });
    }
}

// Null as long as no provider is selected; callers must check.
LLMClient* AIChatPanel::currentClient() const
{
    const auto it = providers.constFind(currentProviderId);
    return it == providers.constEnd() ? nullptr : it->client;
}

bool AIChatPanel::currentProviderNeedsKey() const
{
    const auto it = providers.constFind(currentProviderId);
    return it != providers.constEnd() && it->needsApiKey;
}

void AIChatPanel::onProviderChanged(int index)
{
    // The box reports -1 when it has no current item.
    if (index >= 0)
        selectProvider(providerCombo->itemData(index).toString());
}

// Makes a provider current, remembers it in the settings and asks it for its models. An unknown id
// changes nothing.
void AIChatPanel::selectProvider(const QString& id)
{
    const auto it = providers.constFind(id);
    if (it == providers.constEnd())
        return;
    // Must precede currentProviderNeedsKey() below, which looks up this member.
    currentProviderId = id;
    AppSettings::instance()->setValue(aiGroup(), QLatin1String(AIChatSettings::kProviderKey), id);
    const bool needsKey = currentProviderNeedsKey();
    if (needsKey) {
        // Read anew from the store, so text typed for another provider but not saved is replaced.
        apiKeyEdit->setText(readApiKey(id));
        apiKeyLabel->setText(tr("%1 API key:").arg(it->label));
    }
    apiKeyRow->setVisible(needsKey);
    populateModelCombo({});
    setStatus(tr("Loading models for %1…").arg(it->label));
    // Deferred so that the panel can show the loading line first; a client with a fixed list
    // answers inside listModels(). The client is looked up when the timer fires, so after a quick
    // second switch the provider current by then is asked.
    QTimer::singleShot(0, this, [this] {
        if (LLMClient* client = currentClient())
            client->listModels();
    });
}

// Looks in the credential store first and in the settings second. An empty stored value counts as
// no key, so it also leads on to the settings.
QString AIChatPanel::readApiKey(const QString& providerId) const
{
    const CredentialStore::Lookup stored
        = CredentialStore::instance()->read(credentialName(providerId));
    if (!stored.value.isEmpty())
        return stored.value;
    if (stored.failed())
        KLOG_WARN(m_logger, "API key of %S cannot be read: %S", providerId, stored.error);
    // A store without the INI's legacy place (or one that failed) still finds an older key.
    return aiSetting(AIChatSettings::apiKeyName(providerId)).toString();
}

// Writes the key to the store and then deletes the older copy from the settings. The order
// matters: deleting first could lose the only copy if the write failed. False may also mean that
// the key was stored but the old entry could not be removed; error then holds that reason.
bool AIChatPanel::storeApiKey(const QString& providerId, const QString& key, QString* error)
{
    QString reason;
    if (!CredentialStore::instance()->write(credentialName(providerId), key, &reason)) {
        // The INI entry stays: it may be the only copy left.
        KLOG_WARN(m_logger, "API key of %S cannot be stored: %S", providerId, reason);
        if (error)
            *error = reason;
        return false;
    }
    AppSettings& settings = *AppSettings::instance();
    const QString name = AIChatSettings::apiKeyName(providerId);
    // The old entry has to go because readApiKey() falls back to it. Otherwise a key cleared by
    // the user, stored as empty text, would come back from the settings at the next read.
    if (settings.contains(aiGroup(), name) && !settings.remove(aiGroup(), name, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void AIChatPanel::onShowKeyToggled(bool shown)
{
    apiKeyEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    showKeyButton->setText(shown ? tr("Hide") : tr("Show"));
}

void AIChatPanel::onApiKeySaveClicked()
{
    LLMClient* client = currentClient();
    if (!currentProviderNeedsKey() || !client)
        return;
    // Blanks picked up when pasting would otherwise become part of the key. An empty result is
    // allowed and clears the key.
    const QString key = apiKeyEdit->text().trimmed();
    QString error;
    const bool stored = storeApiKey(currentProviderId, key, &error);
    // The client gets the key even when storing failed, so it works until the panel is closed. A
    // further client type that needs a key must get its own branch here, or it goes on using the
    // old one.
    if (auto* claude = qobject_cast<ClaudeClient*>(client))
        claude->setApiKey(key);
    else if (auto* compatible = qobject_cast<OpenAICompatibleClient*>(client))
        compatible->setApiKey(key);
    // A fixed list answers inside the call; the line about the key must not go with it.
    client->listModels();
    if (!stored)
        setStatus(tr("Could not store the API key: %1").arg(error));
    else
        setStatus(key.isEmpty() ? tr("API key cleared.") : tr("API key saved."));
}

void AIChatPanel::onStopClicked()
{
    // Ends the turn before the note is written, so the note follows whatever the turn has put into
    // the transcript.
    endTurn();
    appendMessage(QStringLiteral("system"), tr("Stopped."));
}

void AIChatPanel::onClearClicked()
{
    // A reply or a tool step of the cleared conversation must not land in the new one.
    endTurn();
    conversation.clear();
    stepCount = 0;
    chatView->clear();
    showWelcome();
    // Set after endTurn(), which empties the status line.
    setStatus(tr("History cleared."));
}

// Any client's error ends the turn. The text goes into the transcript, as endTurn() clears the
// status line.
void AIChatPanel::onError(const QString& error)
{
    appendMessage(QStringLiteral("error"), error);
    endTurn();
}

// The common way out of a turn for Stop, Clear and errors. It may also be called with no turn
// running.
void AIChatPanel::endTurn()
{
    // Raised before the requests are aborted, so that code running during the aborts already sees
    // the new number and can tell that its turn is over.
    ++m_turn;
    busy = false;
    // Covers every client, not just the current one, since the provider may have been switched
    // while a request was under way. as_const keeps the loop from detaching the Qt container.
    for (const ProviderEntry& entry : std::as_const(providers))
        entry.client->abortRequests();
    sendButton->setEnabled(true);
    stopButton->setEnabled(false);
    inputEdit->setEnabled(true);
    setStatus({});
}

void AIChatPanel::appendMessage(const QString& role, const QString& text)
{
    chatView->append(ChatEntries::entryHtml(role, text, QTime::currentTime()));
    scrollToEnd();
}

QString AIChatPanel::markdownToHtml(const QString& text)
{
    return ChatMarkdown::markdownToHtml(text);
}

// Refreshes only the panel's copy. Clients already registered keep their prompt until
// applySystemPromptToClients() runs.
void AIChatPanel::loadSystemPrompt()
{
    systemPrompt = SystemPrompt::load(promptFileSetting(), maxToolCallsSetting());
}

void AIChatPanel::applySystemPromptToClients()
{
    for (const ProviderEntry& entry : std::as_const(providers))
        entry.client->setSystemPrompt(systemPrompt);
}

void AIChatPanel::onSettingsClicked()
{
    AIChatSettingsDialog dialog(promptFileSetting(), maxToolCallsSetting(), systemPrompt, this);
    // Cancelling leaves file, settings and clients as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const AIChatSettingsDialog::Result chosen = dialog.result();
    // The settings follow the file only once it holds the text.
    QString error;
    if (!SystemPrompt::save(chosen.file, chosen.text, &error)) {
        KLOG_WARN(m_logger, "system prompt not saved to %S: %S", chosen.file, error);
        setStatus(tr("Could not save the system prompt: %1").arg(error));
        return;
    }
    AppSettings& settings = *AppSettings::instance();
    // Both settings must be written before loadSystemPrompt(), which reads file name and limit
    // back from them.
    settings.setValue(aiGroup(), QLatin1String(AIChatSettings::kMaxToolCallsKey),
                      chosen.maxToolCalls);
    settings.setValue(aiGroup(), QLatin1String(AIChatSettings::kSystemPromptFileKey), chosen.file);
    loadSystemPrompt();
    // Reaches all providers, so a later switch to another one finds the new prompt in place.
    applySystemPromptToClients();
    setStatus(tr("System prompt updated."));
}

// Opens an empty transcript, at construction and again after Clear. The MCP address is passed on
// only when that server is enabled in the settings; otherwise url stays empty.
void AIChatPanel::showWelcome()
{
    if (!chatView)
        return;
    const AppSettings& settings = *AppSettings::instance();
    const QString mcp = QString::fromLatin1(McpSettings::kGroup);
    QString url;
    if (settings.value(mcp, QLatin1String(McpSettings::kEnabledKey), McpSettings::kDefaultEnabled)
            .toBool()) {
        const QString host = settings
                                 .value(mcp, QLatin1String(McpSettings::kBindHostKey),
                                        QLatin1String(McpSettings::kDefaultBindHost))
                                 .toString();
        const int port = settings
                             .value(mcp, QLatin1String(McpSettings::kHttpPortKey),
                                    McpSettings::kDefaultHttpPort)
                             .toInt();
        const QString path = settings
                                 .value(mcp, QLatin1String(McpSettings::kEndpointPathKey),
                                        QLatin1String(McpSettings::kDefaultEndpointPath))
                                 .toString();
        // The path has to bring its own leading slash, as the pattern puts nothing between port
        // and path. The arg() form with several values fills all places in one pass, so a percent
        // sign in a value is not taken for a place.
        url = QStringLiteral("http://%1:%2%3").arg(host, QString::number(port), path);
    }
    chatView->append(ChatEntries::welcomeHtml(QGuiApplication::applicationDisplayName(), url));
    scrollToEnd();
}

void AIChatPanel::setStatus(const QString& text)
{
    statusLabel->setText(text);
}

// Jumps to the newest entry even when the user has scrolled up.
void AIChatPanel::scrollToEnd()
{
    QScrollBar* bar = chatView->verticalScrollBar();
    bar->setValue(bar->maximum());
}
