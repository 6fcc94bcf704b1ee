#include "support/windowactivation.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

namespace testsupport {

bool showActive(QWidget& window)
{
    window.show();
    // A loaded machine may take seconds to deliver the activation: the limit is generous, and
    // each second without it the request is made again.
    const QDeadlineTimer deadline(30000);
    do {
        window.raise();
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, 1000))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

} // namespace testsupport
