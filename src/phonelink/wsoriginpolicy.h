#pragma once

#include <QString>

// Which browser origins may open a WebSocket to the server: native clients send none, the
// program's own pages opened from disk send "null" or a file origin, and pages served on this
// computer send a loopback http(s) origin. Any other web page the user happens to visit must not
// reach the car. Any thread.
namespace WsOriginPolicy {

bool isAllowed(const QString& origin);

} // namespace WsOriginPolicy
