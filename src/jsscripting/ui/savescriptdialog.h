#pragma once

#include "jsscripting/savescriptrequest.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;

// The modal form that stores a script, or a job call made a script, in the script library: the
// name, one ECU or all ECUs, the description line, and a job call's arguments. Asks before it
// replaces a script; saves once per successful OK. GUI thread.
class SaveScriptDialog : public QDialog
{
    Q_OBJECT

public:
    SaveScriptDialog(const QString& scriptsRoot, const SaveScriptRequest& request,
                     QWidget* parent = nullptr);
    ~SaveScriptDialog() override;

    // Empty for "All ECUs", else the normalised ECU field (empty when it breaks the name rule).
    QString targetEcu() const;
    // The id of the script written by the accepted dialog; empty before.
    QString savedScriptId() const { return m_savedScriptId; }

public slots:
    // Closes the dialog only once the script is saved; every refusal shows in the error line.
    void accept() override;

private:
    void showError(const QString& text);
    QString scriptText(const QString& target) const;

    QString m_scriptsRoot;
    SaveScriptRequest m_request;
    QString m_savedScriptId;

    QLineEdit* m_name = nullptr;
    QRadioButton* m_thisEcu = nullptr;
    QLineEdit* m_ecu = nullptr;
    QRadioButton* m_allEcus = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_arguments = nullptr; // only for a job call
    QLabel* m_error = nullptr;
};
