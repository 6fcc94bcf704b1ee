#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

// "AI Chat Settings": which prompt file the chat uses, its text and the tool-call limit the
// prompt names. Writes nothing itself; the caller applies what result() holds. GUI thread.
class AIChatSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    struct Result
    {
        QString file; // where the text goes and what "systemPromptFile" becomes
        QString text;
        int maxToolCalls = 0;
    };

    // promptFile: the setting as stored; currentPrompt: shown when no entry names that file.
    AIChatSettingsDialog(const QString& promptFile, int maxToolCalls, const QString& currentPrompt,
                         QWidget* parent = nullptr);

    Result result() const;

private:
    void onChoiceChanged(int index);

    QComboBox* m_choice;
    QSpinBox* m_maxToolCalls;
    QPlainTextEdit* m_editor;
};
