#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Basic2DChartSettingsDialog;
}

// The 2D map chart's grid and debug fields as a dialog of their own. Nothing opens it yet; the
// chart keeps these fields on its own form.
class Basic2DChartSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit Basic2DChartSettingsDialog(QWidget* parent = nullptr);
    ~Basic2DChartSettingsDialog() override;

private slots:
    void on_buttonBox_accepted();

private:
    std::unique_ptr<Ui::Basic2DChartSettingsDialog> ui;
};
