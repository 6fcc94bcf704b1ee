#pragma once

#include "support/modalanswerer.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// A ModalAnswerer handler for file dialogs: answers each with the path typed into its name
// field, or cancels it for an empty path. The titles of the dialogs it met go to titles, when
// given. Other modal widgets are left to the answerer.
ModalAnswerer::Handler fileDialogAnswer(const QString& path, QStringList* titles = nullptr);

} // namespace testsupport
