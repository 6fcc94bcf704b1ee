#pragma once

#include <QtGlobal>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago. Prefer listening on port 0 and reading
// the port back; this is for peers that must be told a port before they start.
quint16 freeTcpPort();

} // namespace testsupport
