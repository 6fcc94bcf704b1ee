#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QDialog;
class QInputDialog;
class QWidget;

namespace Inpa {

// Asked while a script dialog is open; true closes it as cancelled. Called on the GUI thread.
using DialogCancelCheck = std::function<bool()>;

// How often an open script dialog asks its cancel check.
inline constexpr int kDialogCancelPollMs = 50;

// The parent of a script dialog: the top-level window of dialogParent when it is set; else the
// active window, or the top-level window of its parent when the active window is a modal one
// with a parent; none without an active window. GUI thread only.
QWidget* scriptDialogParent(QWidget* dialogParent);

// Runs dialog modally until it is closed, or until cancelled returns true, which rejects it.
// Opens nothing when cancelled is already true. Returns the dialog's result.
int execCancellable(QDialog& dialog, const DialogCancelCheck& cancelled);

// The LINE choice of select and togglelist. chosen gets the selected rows, ascending; true when
// the user confirmed with at least one row selected. The parent follows scriptDialogParent.
bool runLineSelectDialog(QWidget* parent, const QString& title, const QList<QString>& items,
                         bool multi, const std::vector<std::uint64_t>& preselected,
                         std::vector<std::uint64_t>& chosen,
                         const DialogCancelCheck& cancelled = {});

// Two line edits under a text. out1 and out2 get the fields also when cancelled; true when
// confirmed.
bool runTwoFieldDialog(QWidget* parent, const QString& title, const QString& text,
                       const QString& label1, const QString& label2, QString& out1, QString& out2,
                       const DialogCancelCheck& cancelled = {});

// A QInputDialog with OK and Cancel, window-modal over its parent (application-modal without
// one); configure sets its mode and values before it opens, read takes them when confirmed.
bool runInputDialog(QWidget* parent, const QString& title, const QString& label,
                    const std::function<void(QInputDialog&)>& configure,
                    const std::function<void(const QInputDialog&)>& read,
                    const DialogCancelCheck& cancelled = {});

// A file-save dialog starting at startPath (a folder, or a file in one); the chosen path, or
// an empty text when cancelled.
QString runSaveAsDialog(QWidget* parent, const QString& startPath,
                        const DialogCancelCheck& cancelled = {});

} // namespace Inpa
