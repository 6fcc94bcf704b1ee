#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class JobArgumentDialog;
}

// Modal editor of one job argument. Read argument() only after the dialog was accepted; a
// rejected dialog keeps the argument it was given. Lives on the GUI thread.
class JobArgumentDialog : public QDialog
{
    Q_OBJECT
public:
    JobArgumentDialog(QWidget* parent, QString argument);
    ~JobArgumentDialog() override;

    QString argument() const { return m_argument; }

public slots:
    // Takes the editor's text exactly as typed: no trimming, line breaks kept.
    void accept() override;
    void reject() override;

private:
    std::unique_ptr<Ui::JobArgumentDialog> m_ui;
    QString m_argument;
};
