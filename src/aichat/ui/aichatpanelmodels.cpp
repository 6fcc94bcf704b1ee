// The model combo and the capability check of the chat panel.
#include "aichat/ui/aichatpanel.h"

#include "aichat/aichatsettings.h"
#include "aichat/claudeclient.h"
#include "aichat/ollamaclient.h"
#include "aichat/openaicompatibleclient.h"
#include "shell/appsettings.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalBlocker>

namespace {

// Fills the model combo for the current provider and reports whether an Ollama model can call
// tools. A received list or a failed request both end in populateModelCombo, which adds fallbacks
// or cloud names and then restores a selection. Item data tells real models from the placeholder
// and the separator, and the cloud mark is part of the item text only, so names are compared
// through modelNameOf. Picking an Ollama model starts a capability check whose answer goes to the
// status line.
const QString kCloudMark = QStringLiteral("☁ ");
const QString kPlaceholderData = QStringLiteral("placeholder");

// "☁ m1" gives "m1"; a text without the mark at its start comes back unchanged.
QString modelNameOf(const QString& itemText)
{
    return itemText.startsWith(kCloudMark) ? itemText.mid(kCloudMark.size()) : itemText;
}

// Selects the first item naming the model, by its model name or its whole text.
bool selectModel(QComboBox& combo, const QString& model)
{
    // An empty name, as when no model was saved yet, would otherwise match the separator, whose
    // text is empty.
    if (model.isEmpty())
        return false;
    for (int i = 0; i < combo.count(); ++i) {
        const QString text = combo.itemText(i);
        if (modelNameOf(text) == model || text == model) {
            combo.setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Passes over the placeholder and the separator, which carry no model.
void selectFirstModel(QComboBox& combo)
{
    for (int i = 0; i < combo.count(); ++i) {
        const QVariant data = combo.itemData(i);
        if (data.isValid() && data.toString() != kPlaceholderData) {
            combo.setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

void AIChatPanel::populateModelCombo(const QStringList& models)
{
    // The model last sent with this provider, as stored by onSendClicked.
    const QString last = AppSettings::instance()
                             ->value(QString::fromLatin1(AIChatSettings::kGroup),
                                     AIChatSettings::lastModelKey(currentProviderId))
                             .toString();
    // Has to be read before clear(), which empties the combo.
    const QString previous = modelCombo->currentText();

    // Clearing, adding and selecting all change the current index. Blocked signals keep these
    // changes, the final selection included, from reaching onModelComboChanged.
    const QSignalBlocker blocker(modelCombo);
    modelCombo->clear();
    QStringList names = models;
    if (currentProviderId != QLatin1String("ollama")) {
        // Fallbacks apply only to an empty list: the built-in names for "claude", otherwise the
        // models listed for an OpenAI-compatible provider. A list that was received is shown as it
        // is.
        if (names.isEmpty() && currentProviderId == QLatin1String("claude"))
            names = ClaudeClient::knownModels();
        if (names.isEmpty()) {
            if (auto* compatible = qobject_cast<OpenAICompatibleClient*>(currentClient()))
                names = compatible->provider().models;
        }
        for (const QString& name : std::as_const(names))
            modelCombo->addItem(name, currentProviderId);
    } else {
        for (const QString& name : std::as_const(names))
            modelCombo->addItem(name, QStringLiteral("local"));
        // Shown as an item but tagged, so that selectFirstModel and onModelComboChanged pass over
        // it.
        if (names.isEmpty())
            modelCombo->addItem(tr("(no local models — is Ollama running?)"), kPlaceholderData);
        // Read anew at each refill, so an edited file takes effect without a restart.
        const QStringList cloud = loadCloudModels();
        if (!cloud.isEmpty()) {
            modelCombo->insertSeparator(modelCombo->count());
            for (const QString& name : cloud)
                modelCombo->addItem(kCloudMark + name, QStringLiteral("cloud"));
        }
    }
    // The saved model wins over the text shown before the refill; the first real model is the last
    // resort. A saved "m1" also finds the item "☁ m1".
    if (!selectModel(*modelCombo, last) && !selectModel(*modelCombo, previous))
        selectFirstModel(*modelCombo);
}

QStringList AIChatPanel::loadCloudModels()
{
    QFile file(QString::fromLatin1(AIChatSettings::kCloudModelsFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Trimmed before the test, so an indented "# note" is a comment too, and a trailing
        // carriage return does not end up in the name.
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')))
            names.append(name);
    }
    return names;
}

void AIChatPanel::onModelsReceived(const QStringList& models)
{
    // A list still on its way when the user picked another provider is not this one's.
    if (auto* client = qobject_cast<LLMClient*>(sender()); client && client != currentClient())
        return;
    populateModelCombo(models);
    // Counts the received list alone; fallbacks and cloud names are not included.
    statusLabel->setText(tr("Loaded %1 model(s).").arg(models.size()));
}

void AIChatPanel::onModelsError(const QString& error)
{
    if (auto* client = qobject_cast<LLMClient*>(sender()); client && client != currentClient())
        return;
    // An empty list still brings up the fallbacks, or the placeholder and the cloud names, so the
    // combo is not left with the old provider's models.
    populateModelCombo({});
    statusLabel->setText(
        currentProviderId == QLatin1String("ollama")
            ? tr("Ollama not reachable: %1 — type a model name manually.").arg(error)
            : tr("Models error: %1").arg(error));
}

void AIChatPanel::onModelComboChanged(int index)
{
    // The index is -1 when nothing is selected. Other providers have no capability request.
    if (currentProviderId != QLatin1String("ollama") || index < 0)
        return;
    const QString model = modelNameOf(modelCombo->itemText(index));
    if (!model.isEmpty() && modelCombo->itemData(index).toString() != kPlaceholderData)
        checkModelCapabilities(model);
}

void AIChatPanel::checkModelCapabilities(const QString& model)
{
    // A check that fails says nothing: the chat works or fails on its own.
    if (auto* ollama = qobject_cast<OllamaClient*>(currentClient()))
        ollama->requestCapabilities(model);
}

void AIChatPanel::onModelCapabilitiesReceived(const QString& model, const QStringList& capabilities)
{
    // Looks for an entry that is exactly "tools"; an empty list therefore reads as not supported.
    statusLabel->setText(
        capabilities.contains(QStringLiteral("tools"))
            ? tr("%1: tools supported ✓").arg(model)
            : tr("⚠ %1 does not support tool calling — AI tools will not work.").arg(model));
}
