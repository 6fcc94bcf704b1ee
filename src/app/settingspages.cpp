#include "app/settingspages.h"

#include "shell/ui/settingsdialog.h"

namespace SettingsPages {

// Each subsystem's page registers here with one line, listed and applied in this order:
//     dialog.addPage(tr("Logging"), [](QWidget* parent) { return new LoggingSettingsPage(parent);
//     });
void addTo(SettingsDialog& dialog)
{
    Q_UNUSED(dialog);
}

} // namespace SettingsPages
