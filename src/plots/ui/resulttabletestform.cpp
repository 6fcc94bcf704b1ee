/*
 * Builds the generated form on construction; the destructor is defaulted here because unique_ptr
 * needs the complete Ui type to delete it.
 */
#include "plots/ui/resulttabletestform.h"

#include "ui_resulttabletestform.h"

ResultTableTestForm::ResultTableTestForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ResultTableTestForm>())
{
    m_ui->setupUi(this);
}

ResultTableTestForm::~ResultTableTestForm() = default;

ResultTableView* ResultTableTestForm::tableView() const
{
    return m_ui->tableView;
}
