/*
 * Runs an LM-2 through two driver handles: the device object's own for set-up and write calls, and
 * one that the reader thread opens for itself. The reader stores what it receives in a ring, from
 * which bytesAvailable() and readByte() serve the caller. open() takes the lock, then the handle,
 * then starts the reader; close() ends the reader first and gives the handle and the lock back
 * after it.
 */
#include "extsources/lm2usbdevice.h"

#include "diagnostics/logformat.h"
#include "extsources/lm2receivering.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
constexpr char kLoggerName[] = "innovatestream";
}

// What the reader thread works on. It holds its own reference, so a reader left running past
// the close limit never touches a freed device.
struct Lm2UsbDevice::Reader
{
    Reader(Lm2Driver& driver, const Lm2UsbLimits& limits, const log4cplus::Logger& logger)
        : driver(driver)
        , limits(limits)
        , logger(logger)
    {
    }

    void run();

    // Only a reference, so the driver must outlive even a reader that close() left running. The
    // limits and the logger are copies for that same case.
    Lm2Driver& driver;
    const Lm2UsbLimits limits;
    const log4cplus::Logger logger;
    Lm2ReceiveRing ring;
    std::atomic_bool running{ true };
};

void Lm2UsbDevice::Reader::run()
{
    if (limits.readerStartDelayMs > 0)
        QThread::msleep(ulong(limits.readerStartDelayMs));
    // With a handle of its own, a reader still inside a read call does not lose it when close()
    // closes m_device.
    const Lm2Driver::Handle handle = driver.open(QString::fromLatin1(kDevicePath));
    if (handle == Lm2Driver::kInvalidHandle) {
        KLOG_WARN(logger, "LM-2 reader: cannot open the device; nothing will be received");
        return;
    }
    uint8_t buffer[kReadChunkBytes];
    bool lossLogged = false;
    while (running.load()) {
        uint32_t count = 0;
        if (!driver.control(handle, kReadCode, kReadWord, buffer, sizeof buffer, &count)) {
            KLOG_WARN(logger, "LM-2 reader: the read call failed; the reader ends");
            break;
        }
        // The count comes from the driver; a larger one would make store() read past the buffer.
        count = std::min<uint32_t>(count, sizeof buffer);
        if (count == 0) {
            // The driver answers at once when it has nothing: without a pause this spins a core.
            QThread::msleep(ulong(limits.idlePauseMs));
            continue;
        }
        if (ring.store(buffer, int(count)) > 0 && !lossLogged) {
            lossLogged = true;
            KLOG_WARN(logger,
                      "LM-2 reader: receive ring full (%d bytes unread); bytes are lost, further "
                      "losses are only counted",
                      Lm2ReceiveRing::kSize - 1);
        }
    }
    driver.close(handle);
}

Lm2UsbDevice::Lm2UsbDevice(Lm2Driver& driver, const QString& lockName, const Lm2UsbLimits& limits)
    : m_driver(driver)
    , m_lock(lockName)
    , m_limits(limits)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

Lm2UsbDevice::~Lm2UsbDevice()
{
    close();
}

Lm2UsbDevice& Lm2UsbDevice::instance()
{
    static Lm2UsbDevice s_device(Lm2Driver::system());
    return s_device;
}

int Lm2UsbDevice::open()
{
    if (!m_lock.tryAcquire())
        return 0;
    m_device = m_driver.open(QString::fromLatin1(kDevicePath));
    if (m_device == Lm2Driver::kInvalidHandle) {
        // Without this a failed open would keep the lock, and later attempts could not get it.
        m_lock.release();
        return 0;
    }
    runSetupCalls();
    // A new reader for each open, so no bytes of an earlier session are left in the ring.
    m_reader = std::make_shared<Reader>(m_driver, m_limits, m_logger);
    // The lambda holds a second reference, which keeps the ring alive after close() resets
    // m_reader.
    m_thread = QThread::create([reader = m_reader] { reader->run(); });
    m_thread->setObjectName(QStringLiteral("LM-2 reader"));
    m_thread->start();
    if (m_limits.openSettleMs > 0)
        QThread::msleep(ulong(m_limits.openSettleMs));
    return 1;
}

void Lm2UsbDevice::runSetupCalls()
{
    // Results are ignored, so a refused set-up call does not make open() fail.
    for (uint32_t index = 0; index < kSetupIndexes; ++index) {
        m_driver.control(m_device, kSetupCode, index, nullptr, 0, nullptr);
        m_driver.control(m_device, kSetupFollowCode, index, nullptr, 0, nullptr);
    }
}

void Lm2UsbDevice::close()
{
    if (!isOpen())
        return;
    // Cleared before the wait, or a working reader would go on and the wait would run to its
    // limit.
    m_reader->running.store(false);
    runSetupCalls();
    // The reader sees the flag when its current read call returns.
    if (m_thread->wait(QDeadlineTimer(m_limits.closeWaitMs))) {
        delete m_thread;
    } else {
        KLOG_WARN(m_logger,
                  "LM-2 reader did not end within %d ms; it is left with its ring to end on its "
                  "own or at process exit",
                  m_limits.closeWaitMs);
        QThread* thread = m_thread;
        // Connected before the check below: a thread that ended after the wait gave up may have
        // emitted finished() already, and isFinished() catches that. Should both apply, the second
        // deleteLater() does no harm.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished())
            thread->deleteLater();
    }
    m_thread = nullptr;
    m_reader.reset();
    m_driver.close(m_device);
    m_device = Lm2Driver::kInvalidHandle;
    // Released last, so whoever gets the lock next finds the handle already closed.
    m_lock.release();
}

bool Lm2UsbDevice::bytesAvailable() const
{
    QThread::yieldCurrentThread();
    return m_reader && !m_reader->ring.isEmpty();
}

std::optional<uint8_t> Lm2UsbDevice::readByte()
{
    if (!m_reader)
        return std::nullopt;
    // An empty result means either that the device is not open or that no byte came within
    // readByteWaitMs.
    return m_reader->ring.take(m_limits.readByteWaitMs);
}

// Gives 1 when the driver took the call and 0 when it refused, not a byte count. On a closed
// device nothing is sent and length comes back.
int Lm2UsbDevice::write(int length, const char* bytes)
{
    if (!isOpen())
        return length;
    uint32_t sent = 0;
    const bool ok = m_driver.control(m_device, kWriteCode, kWriteWord, const_cast<char*>(bytes),
                                     uint32_t(std::max(length, 0)), &sent);
    return ok ? 1 : 0;
}

uint64_t Lm2UsbDevice::lostBytes() const
{
    // Counts from the latest open() only, and is 0 once the device is closed.
    return m_reader ? m_reader->ring.lostBytes() : 0;
}
