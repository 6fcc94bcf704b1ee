#pragma once

#include "extsources/plxdatahandler.h"
#include "extsources/qextrunnerthread.h"
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"

#include <QByteArray>

namespace testsupport {

// A running PLX source as the program makes one: a PLX handler read by a serial runner from a
// fake device over a pty, and a reader of the ring it publishes to. GUI thread; the current
// directory must be the one whose config/ the handler is to use.
class PlxSourceRig
{
public:
    PlxSourceRig();

    // Sends the frame and returns the first value of the latest job published so far, or -1
    // before any; call it in QTRY_COMPARE until the expected value comes.
    double sendAndReadFirstValue(const QByteArray& frame);
    RingRecorder& ring() { return m_ring; }
    bool stop() { return m_runner.stop(); }

private:
    PtyPair m_pty;
    FakeSerialDevice m_device{ m_pty };
    RingRecorder m_ring;
    PLXDataHandler m_handler;
    QExtRunnerThread m_runner;
};

} // namespace testsupport
