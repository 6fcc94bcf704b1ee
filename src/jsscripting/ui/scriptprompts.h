#pragma once

#include <QString>

class QPoint;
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

// The context menu of a saved script: "Run", the list's own second entry, then "Rename..." and
// "Delete", at a global position.
enum class ScriptMenuChoice { None, Run, Second, Rename, Delete };
ScriptMenuChoice execScriptMenu(QWidget* parent, const QString& secondEntry, const QPoint& at);
