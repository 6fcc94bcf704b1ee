/*
 * Plays a USB device driver in memory: a test queues bytes, and the code under test fetches them
 * through read control calls. The open handles, the queued bytes and the call log share one mutex,
 * so the test and a reading thread can work at the same time. Reads can be made to fail or to
 * block until released.
 */
#include "support/fakelm2driver.h"

#include "extsources/lm2usbdevice.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace testsupport {

FakeLm2Driver::Call FakeLm2Driver::Call::control(Handle handle, uint32_t code, uint32_t inputWord,
                                                 uint32_t bufferSize)
{
    Call call;
    call.kind = Kind::Control;
    call.handle = handle;
    call.code = code;
    call.inputWord = inputWord;
    call.bufferSize = bufferSize;
    return call;
}

FakeLm2Driver::~FakeLm2Driver()
{
    holdReads(false);
}

Lm2Driver::Handle FakeLm2Driver::open(const QString& devicePath)
{
    QMutexLocker lock(&m_mutex);
    Call call;
    call.kind = Call::Kind::Open;
    call.path = devicePath;
    if (m_present) {
        call.handle = m_nextHandle++;
        m_open.append(call.handle);
    }
    // The attempt is logged even when the device is absent and no handle was given out.
    m_calls.append(call);
    return call.handle;
}

bool FakeLm2Driver::control(Handle handle, uint32_t code, uint32_t inputWord, void* buffer,
                            uint32_t bufferSize, uint32_t* returned)
{
    QMutexLocker lock(&m_mutex);
    Call call = Call::control(handle, code, inputWord, bufferSize);
    // Cleared up front, so that failed and empty reads report 0 bytes too.
    if (returned)
        *returned = 0;
    // Codes other than the read code are just logged, with the data of a write copied, and succeed
    // while the handle is open.
    if (code != Lm2UsbDevice::kReadCode) {
        if (code == Lm2UsbDevice::kWriteCode && buffer)
            call.bytes = QByteArray(static_cast<const char*>(buffer), qsizetype(bufferSize));
        record(call);
        return m_open.contains(handle);
    }
    if (m_hold) {
        ++m_readsHeld;
        // The wait gives up the mutex, so other threads can still deliver bytes, close the handle
        // or lift the hold. The loop tests the flag again after each wake-up.
        while (m_hold)
            m_released.wait(&m_mutex);
        --m_readsHeld;
    }
    // Tested after the hold, so a handle closed while the read was blocked makes that read fail.
    if (m_readsFail || !m_open.contains(handle)) {
        record(call);
        return false;
    }
    // With 10 bytes queued and a buffer of 4, successive reads return 4, 4 and 2 bytes. The next
    // one succeeds with none.
    const qsizetype count = std::min<qsizetype>(m_pending.size(), bufferSize);
    if (count > 0) {
        std::memcpy(buffer, m_pending.constData(), size_t(count));
        call.bytes = m_pending.left(count);
        m_pending.remove(0, count);
        m_emptyReadsSinceHandout = 0;
        if (returned)
            *returned = uint32_t(count);
    } else {
        ++m_emptyReadsSinceHandout;
    }
    record(call);
    return true;
}

void FakeLm2Driver::close(Handle handle)
{
    QMutexLocker lock(&m_mutex);
    Call call;
    call.kind = Call::Kind::Close;
    call.handle = handle;
    m_calls.append(call);
    m_open.removeAll(handle);
}

// Folds a run of reads without data on one handle into a single entry by raising its repeat count,
// so polling does not flood the log. Failed reads carry no bytes either and are folded alike. The
// caller must already hold the mutex.
void FakeLm2Driver::record(const Call& call)
{
    const bool emptyRead = call.code == Lm2UsbDevice::kReadCode && call.bytes.isEmpty();
    if (emptyRead && !m_calls.isEmpty()) {
        Call& last = m_calls.last();
        if (last.kind == Call::Kind::Control && last.code == call.code && last.handle == call.handle
            && last.bytes.isEmpty()) {
            ++last.repeats;
            return;
        }
    }
    m_calls.append(call);
}

void FakeLm2Driver::setPresent(bool present)
{
    QMutexLocker lock(&m_mutex);
    m_present = present;
}

void FakeLm2Driver::setReadsFail(bool fail)
{
    QMutexLocker lock(&m_mutex);
    m_readsFail = fail;
}

void FakeLm2Driver::holdReads(bool hold)
{
    QMutexLocker lock(&m_mutex);
    m_hold = hold;
    if (!hold)
        m_released.wakeAll();
}

int FakeLm2Driver::readsHeld() const
{
    QMutexLocker lock(&m_mutex);
    return m_readsHeld;
}

void FakeLm2Driver::deliver(const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_pending += bytes;
}

bool FakeLm2Driver::allTaken() const
{
    QMutexLocker lock(&m_mutex);
    // An empty queue alone shows only that the last bytes were handed out. A later empty read
    // shows that the reader has come back for more.
    return m_pending.isEmpty() && m_emptyReadsSinceHandout > 0;
}

QList<FakeLm2Driver::Call> FakeLm2Driver::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void FakeLm2Driver::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

QList<Lm2Driver::Handle> FakeLm2Driver::openHandles() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

} // namespace testsupport
