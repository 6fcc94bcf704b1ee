#pragma once

#include <QWidget>

// A page that a subsystem adds to the settings dialog. It is filled on its first visit and
// applied after the dialog's own steps; a refusal stops Apply with the dialog left open. GUI
// thread.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Reads the page's settings into its widgets; runs once, on the first visit.
    virtual void fill() { }
    // Writes the page's settings. False refuses Apply; the page has told the user why.
    virtual bool apply() { return true; }
};
