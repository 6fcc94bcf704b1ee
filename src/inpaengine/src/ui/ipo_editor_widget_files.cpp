// The editor's file actions: open, save as, check, run a checked copy, undo and redo.
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// A free function has no tr() of its own; the class's tr() puts the text in the same translation
// context as the rest of the editor.
QString editorTitle()
{
    return IpoEditorWidget::tr("IPO Editor");
}

// Qt uses '/' in paths, while the session gets the platform's separators: on Windows "D:/a/x.ipo"
// becomes "D:\a\x.ipo". The bytes are UTF-8, which is why the path is read back with
// QString::fromStdString.
std::string sessionPath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

} // namespace

// Findings of other kinds do not count, so they hold up neither a save nor a run; an empty list
// gives false.
bool IpoEditorWidget::hasError(const std::vector<IpoEditFinding>& findings) const
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const IpoEditFinding& f) { return f.kind == IpoEditFinding::kError; });
}

void IpoEditorWidget::openFileDialog()
{
    // The dialog starts in the open file's folder; with no file the empty string leaves the choice
    // to Qt.
    const QString start = session->isOpen()
        ? QFileInfo(QString::fromStdString(session->path())).absolutePath()
        : QString();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open IPO file"), start,
                                                      tr("IPO files (*.ipo);;All files (*)"));
    if (!path.isEmpty())
        openFile(path);
}

// Two kinds of work can be lost: applied edits that are not saved, and free edit text that was
// never applied. Cancel is the default button, so Enter or Escape keeps the work.
bool IpoEditorWidget::confirmDiscardChanges()
{
    if (!session->isOpen() || (!session->isModified() && !hasDirtyText()))
        return true;
    return QMessageBox::question(this, editorTitle(), tr("Discard the unsaved changes?"),
                                 QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Discard;
}

bool IpoEditorWidget::openFile(const QString& path)
{
    if (!confirmDiscardChanges())
        return false;
    // The views are reset only after the open succeeded; on an exception the messages and the
    // typed line stay as they were.
    try {
        session->open(sessionPath(path));
    } catch (const std::exception& error) {
        QMessageBox::warning(this, editorTitle(),
                             tr("Cannot open %1:\n%2").arg(path, QString::fromUtf8(error.what())),
                             QMessageBox::Ok);
        return false;
    }
    messages->clear();
    // An unfinished Add blocks belongs to the previous file. The emptied line editor counts as
    // untouched in loadLineEditor, so a line of the new file can load into it.
    addingBlocks = false;
    lineEditor->clear();
    // The new file's first line loads into the line editor even when the old cursor was there.
    loadedLine = 0;
    refreshAll(1);
    showFindings(session->check());
    return true;
}

void IpoEditorWidget::checkFile()
{
    if (session->isOpen())
        showFindings(session->check());
}

void IpoEditorWidget::saveAs()
{
    if (!session->isOpen())
        return;
    const std::vector<IpoEditFinding> findings = session->check();
    showFindings(findings);
    // Errors lead to a question here, whereas runInEngine refuses them outright.
    if (hasError(findings)) {
        const auto answer = QMessageBox::warning(
            this, editorTitle(), tr("The file has errors and may not load in INPA. Save anyway?"),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save)
            return;
    }
    // Qt's own overwrite question stays on: replacing a file is always the user's answer.
    const QString path = QFileDialog::getSaveFileName(this, tr("Save IPO file as"),
                                                      QString::fromStdString(session->path()),
                                                      tr("IPO files (*.ipo)"));
    if (path.isEmpty())
        return;
    try {
        session->saveAs(sessionPath(path));
        addMessage(tr("Saved ") + path, 0, false);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, editorTitle(), QString::fromUtf8(error.what()), QMessageBox::Ok);
    }
    // Runs after a failed save too, so the path and the modified mark show the session's real
    // state.
    updateStatus();
}

QString IpoEditorWidget::runFolder()
{
    // A folder of this editor's own with owner-only rights, not a fixed name in the shared
    // temporary folder that another user could make first or fill with links.
    if (!runDir) {
        // Made on first use and then kept, so later runs share the folder; QTemporaryDir replaces
        // the XXXXXX and removes the folder when the widget is destroyed. An invalid one is not
        // stored, so the next run tries again.
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                   + QStringLiteral("/kovra_ipo_editor-XXXXXX"));
        if (!dir->isValid())
            return QString();
        runDir = std::move(dir);
    }
    return runDir->path();
}

void IpoEditorWidget::runInEngine()
{
    if (!session->isOpen())
        return;
    const std::vector<IpoEditFinding> findings = session->check();
    showFindings(findings);
    if (hasError(findings)) {
        QMessageBox::warning(this, editorTitle(), tr("Fix the errors first (see the messages)."),
                             QMessageBox::Ok);
        return;
    }
    const QString folder = runFolder();
    if (folder.isEmpty()) {
        QMessageBox::warning(this, editorTitle(),
                             tr("Cannot make a temporary folder in %1")
                                 .arg(QDir::toNativeSeparators(QDir::tempPath())),
                             QMessageBox::Ok);
        return;
    }
    // The engine reads the simulator file and the language switch from the script's own name.
    const QString target
        = folder + QLatin1Char('/') + QFileInfo(QString::fromStdString(session->path())).fileName();
    try {
        // Writes the model directly instead of calling session->saveAs, because this copy is not
        // the user's saved file. The target name stays the same, so a second run of the same file
        // writes to the same path.
        session->model().writeFile(sessionPath(target));
    } catch (const std::exception& error) {
        QMessageBox::warning(this, editorTitle(), QString::fromUtf8(error.what()), QMessageBox::Ok);
        return;
    }
    emit runRequested(QDir::fromNativeSeparators(target));
}

void IpoEditorWidget::undo()
{
    if (session->undoDepth() == 0)
        return;
    session->undo();
    // Passes 0, which is no line number, where an applied edit passes the line the session
    // returned.
    refreshAll(0);
}

void IpoEditorWidget::redo()
{
    if (session->redoDepth() == 0)
        return;
    session->redo();
    refreshAll(0);
}
