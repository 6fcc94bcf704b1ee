/*
 * Passes control calls to the LM-2 through the Windows device functions; on other systems a driver
 * that fails open and control takes its place. The handle from open goes into each control call
 * and finally into close, carried as an integer so that callers need no Windows types. Neither
 * driver has fields, so callers share one instance.
 */
#include "platform/lm2driver.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Lm2Driver::~Lm2Driver() = default;

namespace {

#ifdef Q_OS_WIN

class WindowsLm2Driver : public Lm2Driver
{
public:
    Handle open(const QString& devicePath) override
    {
        // OPEN_EXISTING fails when the device is absent. Without the overlapped flag, each control
        // call on this handle blocks until the driver has answered.
        const HANDLE handle
            = CreateFileW(reinterpret_cast<LPCWSTR>(devicePath.utf16()), GENERIC_WRITE,
                          FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(handle);
    }

    bool control(Handle handle, uint32_t code, uint32_t inputWord, void* buffer,
                 uint32_t bufferSize, uint32_t* returned) override
    {
        DWORD count = 0;
        DWORD input = inputWord;
        const BOOL ok = DeviceIoControl(reinterpret_cast<HANDLE>(handle), code, &input,
                                        sizeof input, buffer, bufferSize, &count, nullptr);
        // A failed call counts as 0 bytes, so old buffer content is not taken for received data.
        if (returned)
            *returned = ok ? count : 0;
        return ok != FALSE;
    }

    void close(Handle handle) override
    {
        if (handle != kInvalidHandle)
            CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
};

using SystemLm2Driver = WindowsLm2Driver;

#else

// The LM-2's driver is Windows only: here the device is never there.
class AbsentLm2Driver : public Lm2Driver
{
public:
    Handle open(const QString&) override { return kInvalidHandle; }
    bool control(Handle, uint32_t, uint32_t, void*, uint32_t, uint32_t* returned) override
    {
        if (returned)
            *returned = 0;
        return false;
    }
    void close(Handle) override { }
};

using SystemLm2Driver = AbsentLm2Driver;

#endif

} // namespace

Lm2Driver& Lm2Driver::system()
{
    // Built by the first call; C++ makes that initialisation happen once even when threads race
    // for it.
    static SystemLm2Driver s_driver;
    return s_driver;
}
