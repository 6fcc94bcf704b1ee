/*
 * Shows a modal message box that a script's user can close with a button or a function key, and
 * turns the way it ended into one number. An event filter on the box and its children records the
 * key and accepts the box. After the box has closed, cancellation is tested first, then the stop
 * button, and the recorded key last.
 */
#include "inpaengine/src/ui/script_message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace Inpa {

namespace {

// Catches F1-F10 in the box it serves, whichever child has the focus, and closes the box with
// that key. A child of the box; dies with it.
class FKeyCatcher : public QObject
{
public:
    explicit FKeyCatcher(QMessageBox* box)
        : QObject(box)
        , m_box(box)
    {
    }
    ~FKeyCatcher() override = default;

    int caught() const { return m_caught; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
            return QObject::eventFilter(object, event);
        auto* const key = static_cast<QKeyEvent*>(event);
        if (key->key() < Qt::Key_F1 || key->key() > Qt::Key_F10)
            return QObject::eventFilter(object, event);
        // An accepted override brings the key back as a press instead of a shortcut.
        key->accept();
        // The override only claims the key; the press that follows is what counts. F3 gives 3 and
        // Shift+F3 gives 13. Auto-repeats are swallowed without closing the box, so a key still
        // held down from before cannot answer it.
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
            const int n = key->key() - Qt::Key_F1 + 1;
            m_caught = key->modifiers().testFlag(Qt::ShiftModifier) ? n + 10 : n;
            m_box->accept();
        }
        return true;
    }

private:
    QMessageBox* m_box;
    int m_caught = 0;
};

// An event filter sees just the objects it is installed on, so the walk must run after the last
// button was added. The filter is itself a child of the box and is left out.
void installOnTree(QObject* root, QObject* filter)
{
    root->installEventFilter(filter);
    for (QObject* child : root->children()) {
        if (child != filter)
            installOnTree(child, filter);
    }
}

} // namespace

int execScriptMessageBox(QWidget* parent, const QString& title, const QString& text, bool info,
                         bool offerStop, const DialogCancelCheck& cancelled)
{
    QMessageBox box(info ? QMessageBox::Information : QMessageBox::Warning, title, text,
                    QMessageBox::Ok, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPushButton* stop = nullptr;
    if (offerStop) {
        stop = box.addButton(QCoreApplication::translate("Inpa", "Stop script"),
                             QMessageBox::ActionRole);
        stop->setToolTip(
            QCoreApplication::translate("Inpa", "Close this message and stop the script"));
        // With a second button present, Enter and Escape still mean OK, so neither stops the
        // script by accident.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    auto* const catcher = new FKeyCatcher(&box);
    installOnTree(&box, catcher);
    if (cancelled && cancelled())
        return kScriptBoxClosed;
    execCancellable(box, cancelled);
    // Tested again because a cancel that closed the box outranks a button or key.
    if (cancelled && cancelled())
        return kScriptBoxClosed;
    if (stop && box.clickedButton() == stop)
        return kScriptBoxStop;
    // Still 0 when no key was caught, which equals kScriptBoxClosed: OK and Escape end here too.
    return catcher->caught();
}

} // namespace Inpa
