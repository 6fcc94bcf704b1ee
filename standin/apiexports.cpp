// The C entry points of the stand-in EDIABAS API library. Each forwards to the simulator, which
// keeps all state under one lock.
#include "simulator.h"

#include <cstdint>

#if defined(_WIN32)
// extern "C" keeps each name unmangled, so a host can look the entry points up by the plain names
// used below.
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbols exported even when the library is built with hidden
// visibility.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using standin::NumericValue;
using standin::Simulator;

namespace {

// The pointer type the caller passes fixes T, and with it the type narrowTo converts to, so the
// typed getters below share one lookup. Returns 1 on success; on 0 the caller's variable keeps its
// old value.
template<typename T> int readNumber(uint32_t handle, T* value, const char* name, uint16_t set)
{
    NumericValue v;
    // The null test comes first, so a missing out pointer ends the call before the simulator is
    // asked.
    if (!value || !Simulator::instance().resultNumeric(handle, name, set, &v))
        return 0;
    *value = standin::narrowTo<T>(v);
    return 1;
}

} // namespace

STANDIN_EXPORT int __apiInit(uint32_t* handle)
{
    return Simulator::instance().init(handle);
}

STANDIN_EXPORT void __apiEnd(uint32_t handle)
{
    Simulator::instance().end(handle);
}

// The call returns nothing, so the outcome has to be fetched afterwards: __apiState is polled
// until it stops answering 0, and __apiErrorCode and the result calls then tell how the job went.
STANDIN_EXPORT void __apiJob(uint32_t handle, const char* ecu, const char* job,
                             const char* parameters, const char* results)
{
    Simulator::instance().job(handle, ecu, job, parameters, results);
}

// Not a plain read: polls are counted, so an extra call can change when a job ends. With busyPolls
// at 2 and no busy time, two calls answer 0 and the third reports the end. An answer with
// blockWhileBusy can also hold the caller here.
STANDIN_EXPORT int __apiState(uint32_t handle)
{
    return Simulator::instance().state(handle);
}

// Returns nothing; the effect shows in __apiState, which goes to 2 after breakPolls further calls
// unless the answer sets ignoreBreak.
STANDIN_EXPORT void __apiBreak(uint32_t handle)
{
    Simulator::instance().breakJob(handle);
}

STANDIN_EXPORT int __apiErrorCode(uint32_t handle)
{
    return Simulator::instance().errorCode(handle);
}

STANDIN_EXPORT void __apiErrorText(uint32_t handle, char* buffer, int size)
{
    Simulator::instance().errorText(handle, buffer, size);
}

STANDIN_EXPORT int __apiResultSets(uint32_t handle, uint16_t* sets)
{
    return Simulator::instance().resultSets(handle, sets);
}

STANDIN_EXPORT int __apiResultNumber(uint32_t handle, uint16_t* count, uint16_t set)
{
    return Simulator::instance().resultNumber(handle, count, set);
}

STANDIN_EXPORT int __apiResultName(uint32_t handle, char* name, uint16_t index, uint16_t set)
{
    return Simulator::instance().resultName(handle, name, index, set);
}

STANDIN_EXPORT int __apiResultFormat(uint32_t handle, int* format, const char* name, uint16_t set)
{
    return Simulator::instance().resultFormat(handle, format, name, set);
}

STANDIN_EXPORT int __apiResultChar(uint32_t handle, int8_t* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultByte(uint32_t handle, uint8_t* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultInt(uint32_t handle, int16_t* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultWord(uint32_t handle, uint16_t* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultLong(uint32_t handle, int32_t* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultDWord(uint32_t handle, uint32_t* value, const char* name,
                                    uint16_t set)
{
    return readNumber(handle, value, name, set);
}

STANDIN_EXPORT int __apiResultReal(uint32_t handle, double* value, const char* name, uint16_t set)
{
    return readNumber(handle, value, name, set);
}

// The format text is accepted and ignored: every caller asks for the default form.
STANDIN_EXPORT int __apiResultText(uint32_t handle, char* buffer, const char* name, uint16_t set,
                                   const char* /*format*/)
{
    return Simulator::instance().resultText(handle, buffer, name, set);
}

// The 16-bit length matches the description parser's limit of 65535 bytes for binary data.
STANDIN_EXPORT int __apiResultBinary(uint32_t handle, uint8_t* buffer, uint16_t* length,
                                     const char* name, uint16_t set)
{
    return Simulator::instance().resultBinary(handle, buffer, length, name, set);
}

STANDIN_EXPORT int __apiSetConfig(uint32_t handle, const char* name, const char* value)
{
    return Simulator::instance().setConfig(handle, name, value);
}

// No buffer size is passed, so the caller must provide room for the whole value; the description
// parser limits configured ones to 255 bytes.
STANDIN_EXPORT int __apiGetConfig(uint32_t handle, const char* name, char* value)
{
    return Simulator::instance().getConfig(handle, name, value);
}

// Identity that library detection reads as the file version info on Linux.
STANDIN_EXPORT const char* kovr0StandinVersionInfo(const char* field)
{
    return Simulator::instance().versionInfo(field);
}

// Test-only inspection.
STANDIN_EXPORT int kovr0StandinStats(const char* counter)
{
    return Simulator::instance().stat(counter);
}

STANDIN_EXPORT int kovr0StandinLastArgument(const char* field, char* buffer, int size)
{
    return Simulator::instance().lastArgument(field, buffer, size);
}

STANDIN_EXPORT void kovr0StandinReset()
{
    Simulator::instance().reset();
}
