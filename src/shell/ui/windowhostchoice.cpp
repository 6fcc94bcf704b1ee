/*
 * Turns the window mode and tool placement settings into a choice between two window hosts and
 * builds the chosen one. fromSettings() reads the values with their defaults, fromValues()
 * interprets them, and createHost() acts on the result.
 */
#include "shell/ui/windowhostchoice.h"

#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "shell/ui/adswindowhost.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdiwindowhost.h"

#include <QMainWindow>

WindowHostChoice WindowHostChoice::fromValues(const QString& windowMode,
                                              const QString& toolPlacement)
{
    WindowHostChoice choice;
    choice.mode = windowMode.trimmed().toLower();
    choice.docking = choice.mode == QLatin1String("ads");
    choice.unknownMode = !choice.docking && choice.mode != QLatin1String("mdi");
    // Only the word "docked" turns floating off; an empty or misspelt placement floats. In MDI
    // mode the placement is not looked at and toolsFloating keeps its default.
    if (choice.docking)
        choice.toolsFloating = toolPlacement.trimmed().toLower() != QLatin1String("docked");
    return choice;
}

WindowHostChoice WindowHostChoice::fromSettings(const AppSettings& settings)
{
    const QString group = QString::fromLatin1(LookSettings::kGroup);
    return fromValues(settings
                          .value(group, QString::fromLatin1(LookSettings::kWindowModeKey),
                                 QString::fromLatin1(LookSettings::kDefaultWindowMode))
                          .toString(),
                      settings
                          .value(group, QString::fromLatin1(LookSettings::kToolPlacementKey),
                                 QString::fromLatin1(LookSettings::kDefaultToolPlacement))
                          .toString());
}

WindowHost* WindowHostChoice::createHost(QMainWindow* window, MdiArea* area) const
{
    if (docking)
        return new AdsWindowHost(window, area, toolsFloating, window);
    // QMainWindow takes ownership of its central widget, so the area belongs to the window from
    // here on.
    window->setCentralWidget(area);
    return new MdiWindowHost(area, window);
}
