#pragma once

#include <QString>

class QWidget;

// The rename and delete dialogs every list of saved scripts offers, with the library's own error
// texts in warning boxes. GUI thread.

enum class ScriptPromptResult {
    Cancelled, // nothing was tried
    Failed, // tried; the warning box was shown
    Done,
};

// Asks for a new name, the old one given; an unchanged or blank name is no rename.
ScriptPromptResult promptRenameScript(QWidget* parent, const QString& root, const QString& id,
                                      QString* newId = nullptr);
// Asks Yes or No first.
ScriptPromptResult confirmDeleteScript(QWidget* parent, const QString& root, const QString& id);
