/*
 * Lets the user pick a system prompt, edit its text and set the tool-call number. The constructor
 * selects the entry that matches the stored file, or the custom entry when none does, and loads
 * the text to go with it. Later choices load their file through onChoiceChanged, and result()
 * gathers the three values from the widgets for the caller.
 */
#include "aichat/ui/aichatsettingsdialog.h"

#include "aichat/systemprompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

AIChatSettingsDialog::AIChatSettingsDialog(const QString& promptFile, int maxToolCalls,
                                           const QString& currentPrompt, QWidget* parent)
    : QDialog(parent)
    , m_choice(new QComboBox(this))
    , m_maxToolCalls(new QSpinBox(this))
    , m_editor(new QPlainTextEdit(this))
{
    setWindowTitle(tr("AI Chat Settings"));
    resize(700, 500);

    m_choice->setObjectName(QStringLiteral("cmbPrompt"));
    int selected = -1;
    for (const SystemPrompt::Choice& choice : SystemPrompt::choices()) {
        const QString data = QString::fromLatin1(choice.data);
        if (data == promptFile)
            selected = m_choice->count();
        // The count taken just before adding is the index the item will get: for the third entry
        // it is 2.
        m_choice->addItem(tr(choice.label), data);
    }
    const bool custom = selected < 0;
    m_choice->setCurrentIndex(
        custom ? m_choice->findData(QString::fromLatin1(SystemPrompt::kCustomEntry)) : selected);

    m_maxToolCalls->setObjectName(QStringLiteral("spinMaxToolCalls"));
    m_maxToolCalls->setRange(1, 20);
    m_maxToolCalls->setSuffix(tr(" calls"));
    // The spin box clamps to its range, so a stored 0 shows as 1 and 25 as 20.
    m_maxToolCalls->setValue(maxToolCalls);

    m_editor->setObjectName(QStringLiteral("txtPrompt"));
    m_editor->setPlaceholderText(tr("Enter custom system prompt here..."));
    m_editor->setFont(QFont(QStringLiteral("Cascadia Mono"), 10));
    m_editor->setMinimumHeight(300);
    QString text;
    if (custom)
        text = currentPrompt;
    else
        SystemPrompt::readFile(promptFile, &text);
    m_editor->setPlainText(text);

    auto* form = new QFormLayout;
    form->addRow(tr("System prompt:"), m_choice);
    form->addRow(tr("Max tool calls:"), m_maxToolCalls);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_editor);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected last, so the selection made above does not trigger a load over the text just set.
    connect(m_choice, &QComboBox::currentIndexChanged, this,
            &AIChatSettingsDialog::onChoiceChanged);
}

// Hides QDialog::result(), the accept or reject code; callers tell Save from Cancel by what exec()
// returns.
AIChatSettingsDialog::Result AIChatSettingsDialog::result() const
{
    return Result{ SystemPrompt::fileOfEntry(m_choice->currentData().toString()),
                   m_editor->toPlainText(), m_maxToolCalls->value() };
}

void AIChatSettingsDialog::onChoiceChanged(int index)
{
    const QString data = m_choice->itemData(index).toString();
    // The custom entry has no file to load, so the text on screen stays as a starting point. A
    // file entry replaces the editor's text, edits included.
    if (index < 0 || data == QLatin1String(SystemPrompt::kCustomEntry))
        return;
    // A file that cannot be read leaves the text as it is.
    QString text;
    if (SystemPrompt::readFile(data, &text))
        m_editor->setPlainText(text);
}
