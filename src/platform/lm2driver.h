#pragma once

#include <QString>

#include <cstdint>

// The calls made on the LM-2's USB device driver: open the device, one control call, close.
// The system driver exists on Windows only; elsewhere its open fails, so the LM-2 reads as absent.
// Tests derive from it to play the device. Any thread may call it.
class Lm2Driver
{
public:
    using Handle = uintptr_t;
    static constexpr Handle kInvalidHandle = ~Handle(0);

    virtual ~Lm2Driver();

    // Opens the device for writing, sharing write access; kInvalidHandle when it is not there.
    virtual Handle open(const QString& devicePath) = 0;
    // One control call with a 4-byte input word. The buffer is the call's direct-I/O buffer: the
    // bytes to send, or room for the bytes received, whose count goes to *returned.
    virtual bool control(Handle handle, uint32_t code, uint32_t inputWord, void* buffer,
                         uint32_t bufferSize, uint32_t* returned)
        = 0;
    virtual void close(Handle handle) = 0;

    // The operating system's driver; lives for the whole process.
    static Lm2Driver& system();
};
