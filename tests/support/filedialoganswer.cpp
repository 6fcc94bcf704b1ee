/*
 * Builds a handler that fills in and accepts a file dialog, or rejects it when the path is empty.
 */
#include "support/filedialoganswer.h"

#include <QFileDialog>
#include <QLineEdit>

namespace testsupport {

ModalAnswerer::Handler fileDialogAnswer(const QString& path, QStringList* titles)
{
    return [path, titles](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        if (titles)
            *titles << dialog->windowTitle();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Qt's own dialog has a name field called this. Typing into it works like user input; a
        // dialog without the field gets selectFile().
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // protected in QFileDialog
    };
}

} // namespace testsupport
