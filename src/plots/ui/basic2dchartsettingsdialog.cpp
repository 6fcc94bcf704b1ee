#include "plots/ui/basic2dchartsettingsdialog.h"

#include "ui_basic2dchartsettingsdialog.h"

Basic2DChartSettingsDialog::Basic2DChartSettingsDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Basic2DChartSettingsDialog>())
{
    ui->setupUi(this);
}

Basic2DChartSettingsDialog::~Basic2DChartSettingsDialog() = default;

void Basic2DChartSettingsDialog::on_buttonBox_accepted()
{
    // The chart reads its grid from its own form; accepting only closes the dialog.
}
