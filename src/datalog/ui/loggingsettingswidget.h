#pragma once

#include "datalog/loggingsettings.h"

#include <QWidget>

#include <memory>

namespace Ui {
class LoggingSettingsWidget;
}

// The page on which the user sets how CSV logs are written. It edits one LoggingSettings record
// and says so with settingsChanged after every change by the user; it writes the record only in
// saveSettings. GUI thread.
class LoggingSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoggingSettingsWidget(QWidget* parent = nullptr);
    ~LoggingSettingsWidget() override;

    // From the program's INI file; emits nothing.
    void loadSettings();
    // Emits nothing.
    void setSettings(const LoggingSettings& record);
    // False when the INI file could not be written; the caller decides whether to say so.
    bool saveSettings();

    // The record shown; already updated when settingsChanged is emitted.
    LoggingSettings settings;

signals:
    void settingsChanged();

public slots:
    void onSettingChanged();

private slots:
    void on_pushButton_2_clicked();

private:
    void applySettings();
    void updateSettings();

    std::unique_ptr<Ui::LoggingSettingsWidget> m_ui;
    bool updating = false;
};
