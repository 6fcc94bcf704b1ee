/*
 * Lets the user edit an argument as plain text; only accept() copies the editor's text into
 * m_argument, so a cancelled dialog keeps the initial value.
 */
#include "jobservices/ui/jobargumentdialog.h"

#include "ui_jobargumentdialog.h"

#include <QDialogButtonBox>

JobArgumentDialog::JobArgumentDialog(QWidget* parent, QString argument)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::JobArgumentDialog>())
    , m_argument(std::move(argument))
{
    m_ui->setupUi(this);
    m_ui->textEdit->setPlainText(m_argument);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &JobArgumentDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &JobArgumentDialog::reject);
}

JobArgumentDialog::~JobArgumentDialog() = default;

void JobArgumentDialog::accept()
{
    // Stored before the base call, which ends the dialog.
    m_argument = m_ui->textEdit->toPlainText();
    QDialog::accept();
}

void JobArgumentDialog::reject()
{
    QDialog::reject();
}
