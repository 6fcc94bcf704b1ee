#pragma once

#include "shell/theme.h"

#include <QDialog>
#include <QMap>
#include <QPalette>
#include <QString>
#include <QVariant>

#include <memory>

class AppearanceHost;
struct AppearanceSettings;

namespace Ui {
class ThemeSelectionDialog;
}

// The "Themes" dialog: every control change previews the look at once; OK saves the look of the
// "ui" group, any other way out puts back the look it found. Lives on the GUI thread.
class ThemeSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    // mainWindow may be null and is not owned. When it is a QObject (as the main window is),
    // the dialog notices its end and stops calling it, modal or not; any other host must
    // outlive the dialog.
    explicit ThemeSelectionDialog(AppearanceHost* mainWindow, QWidget* parent = nullptr);
    ~ThemeSelectionDialog() override;

public slots:
    void onPreviewChanged();
    void onThemesReady(const QMap<QString, qt_themes::Theme>& themes);

private:
    struct RememberedLook
    {
        QString baseStyle;
        QString colorTheme;
        QString fontFamily;
        int fontSize = 9;
        bool fontBold = false;
        bool fontItalic = false;
        bool mdiAreaThemeBg = false;
        QPalette palette;
        QString styleSheet;
        QVariant currentTheme; // the application's "theme" property
    };

    void loadCurrentSettings();
    void buildUi();
    void fillStyles();
    void fillFonts();
    void startThemeScan();
    void saveSettings();
    void restorePreviousLook();
    AppearanceSettings settingsFromControls() const;
    QString chosenTheme() const;

    AppearanceHost* m_mainWindow = nullptr;
    std::unique_ptr<Ui::ThemeSelectionDialog> m_ui;
    RememberedLook m_previous;
    bool m_restoring = false;
};
