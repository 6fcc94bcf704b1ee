#pragma once

#include <QByteArray>

// The peer side of live streaming as the streaming dialog drives it: the relay client in the
// program, a recording client in tests. GUI thread.
class StreamingClient
{
public:
    virtual ~StreamingClient() = default;
    // Only an authenticated client may receive data.
    virtual bool isAuthenticated() const = 0;
    virtual void send(const QByteArray& bytes) = 0;
};
