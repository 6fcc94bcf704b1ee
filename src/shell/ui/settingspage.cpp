/*
 * Hands the parent to QWidget, which then owns the page.
 */
#include "shell/ui/settingspage.h"

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
{
}
