/*
 * Connects the form's button box to accept and reject and passes three texts to and from its
 * fields. A caller sets the texts, runs exec() and reads them back while the dialog object still
 * exists.
 */
#include "customjobs/ui/createjobdialog.h"

#include "ui_createjobdialog.h"

#include <QDialogButtonBox>

CreateJobDialog::CreateJobDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::CreateJobDialog>())
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// forward-declares that type.
CreateJobDialog::~CreateJobDialog() = default;

void CreateJobDialog::setEcu(const QString& ecu)
{
    ui->txtEcu->setText(ecu);
}

QString CreateJobDialog::getEcu() const
{
    return ui->txtEcu->text();
}

void CreateJobDialog::setVirtualName(const QString& name)
{
    ui->txtVirtualName->setText(name);
}

QString CreateJobDialog::getVirtualName() const
{
    return ui->txtVirtualName->text();
}

void CreateJobDialog::setComment(const QString& comment)
{
    ui->txtComment->setText(comment);
}

QString CreateJobDialog::getComment() const
{
    return ui->txtComment->text();
}
