/*
 * Puts the questions and the menu for saved scripts in front of the library calls that rename and
 * delete them. Both prompts follow one path: ask, return Cancelled when the user backs out, call
 * the library, and show its error text in a warning box if it fails. The menu only reports the
 * choice; acting on it is left to the caller.
 */
#include "jsscripting/ui/scriptprompts.h"

#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptnames.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace {

// Free functions have no tr() of their own, so the translation context is named here once for all
// the texts.
QString promptText(const char* text)
{
    return QCoreApplication::translate("ScriptPrompts", text);
}

} // namespace

ScriptPromptResult promptRenameScript(QWidget* parent, const QString& root, const QString& id,
                                      QString* newId)
{
    ScriptEntry entry;
    // The entry supplies the current name for the input box; if it cannot be loaded, nothing is
    // asked and the result is Cancelled without a warning.
    if (!loadScriptEntry(root, id, &entry))
        return ScriptPromptResult::Cancelled;
    bool accepted = false;
    const QString text
        = QInputDialog::getText(parent, promptText("Rename script"), promptText("New name:"),
                                QLineEdit::Normal, entry.name, &accepted);
    // The comparison uses the sanitised text, so an input that differs from the old name only in
    // what sanitising changes also counts as no rename.
    if (!accepted || text.trimmed().isEmpty() || sanitizeScriptName(text) == entry.name)
        return ScriptPromptResult::Cancelled;
    QString error;
    if (!renameScript(root, id, text, newId, &error)) {
        QMessageBox::warning(parent, promptText("Rename script"), error);
        return ScriptPromptResult::Failed;
    }
    return ScriptPromptResult::Done;
}

ScriptPromptResult confirmDeleteScript(QWidget* parent, const QString& root, const QString& id)
{
    // No is the default button, so pressing Enter at once deletes nothing.
    const auto answer = QMessageBox::question(parent, promptText("Delete script"),
                                              promptText("Delete the script %1?").arg(id),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return ScriptPromptResult::Cancelled;
    QString error;
    if (!deleteScript(root, id, &error)) {
        QMessageBox::warning(parent, promptText("Delete script"), error);
        return ScriptPromptResult::Failed;
    }
    return ScriptPromptResult::Done;
}

ScriptMenuChoice execScriptMenu(QWidget* parent, const QString& secondEntry, const QPoint& at)
{
    QMenu menu(parent);
    const QAction* run = menu.addAction(promptText("Run"));
    const QAction* second = menu.addAction(secondEntry);
    menu.addSeparator();
    const QAction* rename = menu.addAction(promptText("Rename..."));
    const QAction* remove = menu.addAction(promptText("Delete"));
    // The call blocks until the menu closes and gives null when it is dismissed. The menu owns the
    // actions, so the pointers are compared while it still exists.
    const QAction* chosen = menu.exec(at);
    if (!chosen)
        return ScriptMenuChoice::None;
    if (chosen == run)
        return ScriptMenuChoice::Run;
    if (chosen == second)
        return ScriptMenuChoice::Second;
    if (chosen == rename)
        return ScriptMenuChoice::Rename;
    return chosen == remove ? ScriptMenuChoice::Delete : ScriptMenuChoice::None;
}
