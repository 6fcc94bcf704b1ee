#pragma once

#include "platform/lm2driver.h"
#include "platform/namedexclusivelock.h"

#include <QString>

#include <log4cplus/logger.h>

#include <cstdint>
#include <memory>
#include <optional>

class QThread;

// Waits of the LM-2 device. The defaults are the program's; tests shorten them.
struct Lm2UsbLimits
{
    int openSettleMs = 150; // open() returns after the reader has had this long to start
    int readerStartDelayMs = 100; // before the reader opens its own handle
    int readByteWaitMs = 50; // readByte() gives up after this
    int idlePauseMs = 1; // the reader's pause after a read that brought nothing
    int closeWaitMs = 2000; // close() leaves a reader that has not ended by then
};

// An Innovate LM-2 on USB, through its device driver: opens the device, runs a reader thread that
// polls the driver into a receive ring, hands the received bytes out one at a time and sends query
// bytes. One per process (instance()), guarded across processes by a named lock. The owner's
// thread (the GUI thread) makes every call; the reader shares only the ring and a flag with it.
class Lm2UsbDevice
{
public:
    static constexpr char kDevicePath[] = "\\\\.\\IMSLM2-0";
    static constexpr char kLockName[] = "LM-2 USB Semaphore";
    // The driver's control codes. The two setup calls are made for each of the indexes 0 to 3,
    // in this order, at open and at close.
    static constexpr uint32_t kSetupCode = 0x22203D;
    static constexpr uint32_t kSetupFollowCode = 0x222035;
    static constexpr uint32_t kReadCode = 0x22204E;
    static constexpr uint32_t kWriteCode = 0x222051;
    static constexpr uint32_t kReadWord = 2;
    static constexpr uint32_t kWriteWord = 3;
    static constexpr int kSetupIndexes = 4;
    static constexpr int kReadChunkBytes = 64;

    // The driver must outlive every reader thread this device starts.
    explicit Lm2UsbDevice(Lm2Driver& driver,
                          const QString& lockName = QString::fromLatin1(kLockName),
                          const Lm2UsbLimits& limits = {});
    ~Lm2UsbDevice();
    Lm2UsbDevice(const Lm2UsbDevice&) = delete;
    Lm2UsbDevice& operator=(const Lm2UsbDevice&) = delete;

    // The process's LM-2, on the system driver.
    static Lm2UsbDevice& instance();

    // 1 when the device is open and its reader runs; 0 when another user holds the LM-2 (this
    // object included) or the device is not there.
    int open();
    // Stops the reader, waiting at most the close limit, and closes the device.
    void close();
    bool isOpen() const { return m_device != Lm2Driver::kInvalidHandle; }
    bool bytesAvailable() const;
    // The next received byte, waiting at most the read limit; none when none came.
    std::optional<uint8_t> readByte();
    // The driver call's success (1 or 0); on a closed device nothing is sent and the length is
    // returned.
    int write(int length, const char* bytes);
    // Bytes lost to a full ring since open().
    uint64_t lostBytes() const;

private:
    struct Reader;

    void runSetupCalls();

    Lm2Driver& m_driver;
    NamedExclusiveLock m_lock;
    const Lm2UsbLimits m_limits;
    log4cplus::Logger m_logger;
    Lm2Driver::Handle m_device = Lm2Driver::kInvalidHandle;
    std::shared_ptr<Reader> m_reader; // shared with the reader thread, which may outlive a close
    QThread* m_thread = nullptr;
};
