#pragma once

#include <QString>

class AppSettings;
class MdiArea;
class QMainWindow;
class WindowHost;

// Which window host a run uses, from the "ui" settings "windowMode" and "toolPlacement".
struct WindowHostChoice
{
    bool docking = false;
    bool toolsFloating = true; // docking host only
    QString mode; // as read: trimmed, lower-cased
    bool unknownMode = false; // neither "mdi" nor "ads"; the MDI host was chosen

    static WindowHostChoice fromValues(const QString& windowMode, const QString& toolPlacement);
    static WindowHostChoice fromSettings(const AppSettings& settings);

    // Makes the chosen host as a child of the window; the MDI host puts the area in the centre,
    // the docking host places it itself.
    WindowHost* createHost(QMainWindow* window, MdiArea* area) const;
};
