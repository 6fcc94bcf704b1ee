#include "support/windowactivation.h"

#include <QTest>
#include <QWidget>

namespace testsupport {

bool showActive(QWidget& window)
{
    window.show();
    for (int attempt = 0; attempt < 5; ++attempt) {
        window.raise();
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, 2000))
            return true;
    }
    return false;
}

} // namespace testsupport
