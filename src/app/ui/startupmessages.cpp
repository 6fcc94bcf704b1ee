/*
 * Shows a start-up warning in a modal box and returns once it is dismissed.
 */
#include "app/ui/startupmessages.h"

#include <QMessageBox>

namespace StartupMessages {

void warn(const QString& title, const QString& text)
{
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

} // namespace StartupMessages
