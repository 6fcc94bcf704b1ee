#pragma once

#include "platform/lm2driver.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

namespace testsupport {

// Plays the LM-2's driver: records every call and hands out the bytes the device "sends" to the
// read calls, up to the caller's buffer each. Any thread may call it.
class FakeLm2Driver : public Lm2Driver
{
public:
    struct Call
    {
        enum class Kind { Open, Control, Close };
        Kind kind = Kind::Open;
        QString path; // Open
        Handle handle = kInvalidHandle; // the one opened, or the one called
        uint32_t code = 0;
        uint32_t inputWord = 0;
        uint32_t bufferSize = 0;
        QByteArray bytes; // sent by a write, or handed out by a read
        int repeats = 1; // consecutive read calls that found nothing are one entry

        static Call control(Handle handle, uint32_t code, uint32_t inputWord,
                            uint32_t bufferSize = 0);
    };

    ~FakeLm2Driver() override;

    Handle open(const QString& devicePath) override;
    bool control(Handle handle, uint32_t code, uint32_t inputWord, void* buffer,
                 uint32_t bufferSize, uint32_t* returned) override;
    void close(Handle handle) override;

    // An absent device fails every open.
    void setPresent(bool present);
    void setReadsFail(bool fail);
    // Held reads do not return until released: a driver call that hangs.
    void holdReads(bool hold);
    int readsHeld() const;

    void deliver(const QByteArray& bytes);
    // Every delivered byte was handed out and a read came back afterwards, so the reader has
    // stored them.
    bool allTaken() const;

    QList<Call> calls() const;
    void clearCalls();
    QList<Handle> openHandles() const;

private:
    void record(const Call& call);

    mutable QMutex m_mutex;
    QWaitCondition m_released;
    QList<Call> m_calls;
    QList<Handle> m_open;
    QByteArray m_pending;
    Handle m_nextHandle = 1;
    int m_emptyReadsSinceHandout = 0;
    int m_readsHeld = 0;
    bool m_present = true;
    bool m_readsFail = false;
    bool m_hold = false;
};

} // namespace testsupport
