/*
 * Builds a form from its generated layout and hands out its text pane, which the form continues to
 * own.
 */
#include "jobservices/ui/jobvaluesdisplayform.h"

#include "ui_jobvaluesdisplayform.h"

JobValuesDisplayForm::JobValuesDisplayForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::JobValuesDisplayForm>())
{
    m_ui->setupUi(this);
}

JobValuesDisplayForm::~JobValuesDisplayForm() = default;

QTextEdit* JobValuesDisplayForm::textEdit() const
{
    return m_ui->textEdit;
}
