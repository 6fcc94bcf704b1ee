#pragma once

#include "inpaengine/src/ui/script_dialogs.h"

#include <QString>

class QWidget;

namespace Inpa {

// What execScriptMessageBox answers besides an F-key number 1-20.
inline constexpr int kScriptBoxClosed = 0;
inline constexpr int kScriptBoxStop = -1;

// The modal box of the script's messagebox and infobox. The user may answer it with F1-F10
// (F11-F20 with Shift), which closes it; returns that number, kScriptBoxStop when the
// "Stop script" button (shown only with offerStop) was chosen, else kScriptBoxClosed, also when
// cancelled closed it. GUI thread only: another thread invokes it there and waits.
int execScriptMessageBox(QWidget* parent, const QString& title, const QString& text, bool info,
                         bool offerStop, const DialogCancelCheck& cancelled = {});

} // namespace Inpa
