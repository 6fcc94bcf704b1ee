#pragma once

#include "extsources/q14point7timingsettings.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Q14Point7SettingsAdjuster;
}

// Edits the timing of a running 14point7 SLC source: connected to the source's
// onTimingSettingsChanged, Apply changes its data pause. Opens with the INI group's values.
// GUI thread.
class Q14Point7SettingsAdjuster : public QWidget
{
    Q_OBJECT
public:
    explicit Q14Point7SettingsAdjuster(QWidget* parent = nullptr);
    ~Q14Point7SettingsAdjuster() override;

    // The last applied values.
    Q14point7TimingSettings settings() const { return timing; }

signals:
    void settingsChanged(Q14point7TimingSettings s);

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::Q14Point7SettingsAdjuster> m_ui;
    Q14point7TimingSettings timing;
};
