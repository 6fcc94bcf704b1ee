/*
 * Loads the 14point7 timing from the application settings into two edit fields and, on the button,
 * sends the edited values out as a signal. Nothing is written back to the settings here.
 */
#include "extsources/ui/q14point7settingsadjuster.h"

#include "shell/appsettings.h"
#include "ui_q14point7settingsadjuster.h"

Q14Point7SettingsAdjuster::Q14Point7SettingsAdjuster(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Q14Point7SettingsAdjuster>())
    , timing(Q14point7TimingSettings::load(*AppSettings::instance()))
{
    // A queued connection can carry the struct only when its type is registered.
    Q14point7TimingSettings::registerMetaType();
    m_ui->setupUi(this);
    m_ui->editDataPause->setText(QString::number(timing.dataPause));
    m_ui->editReadTimeout->setText(QString::number(timing.readTimeout));
}

Q14Point7SettingsAdjuster::~Q14Point7SettingsAdjuster() = default;

void Q14Point7SettingsAdjuster::on_pushButton_clicked()
{
    // Text that is no number gives 0.
    timing.dataPause = m_ui->editDataPause->text().toInt(nullptr, 10);
    timing.readTimeout = m_ui->editReadTimeout->text().toInt(nullptr, 10);
    // The member is updated first, so a receiver that calls settings() already gets the new
    // values.
    emit settingsChanged(timing);
}
