#pragma once

class SettingsDialog;

// The settings pages of the subsystems, added to each new settings dialog after its own.
namespace SettingsPages {
void addTo(SettingsDialog& dialog);
}
