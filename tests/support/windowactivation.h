#pragma once

class QWidget;

namespace testsupport {

// Shows the window and makes it the active one. Every test shares one X server, so another
// test's window can take the activation between the request and the wait: it is asked again.
bool showActive(QWidget& window);

} // namespace testsupport
