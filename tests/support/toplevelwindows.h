#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

namespace testsupport {

// The application's top-level windows of one class, such as the result windows a run opened.
template<typename T> QList<T*> topLevelWindowsOf()
{
    QList<T*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget))
            windows << window;
    }
    return windows;
}

} // namespace testsupport
