#pragma once

#include <QString>

#include <cstdint>

// The one EDIABAS session of the process, over the EDIABAS API library bound at run time.
// Each api* function wraps the library function of the same name with two leading underscores
// and passes the session handle itself. Not thread-safe: one thread at a time drives the session
// (the runner, or whoever it has lent the session to).
//
// Without a library every call fails in an orderly way: apiInit 0, apiState 3, apiErrorCode 126,
// apiErrorText "No EDIABAS library is loaded.", result calls 0.

inline constexpr int kApiBusy = 0;
inline constexpr int kApiReady = 1;
inline constexpr int kApiBreak = 2;
inline constexpr int kApiError = 3;

// Buffer sizes callers supply. The layer reads the library's answer into buffers of the
// library's own limits and copies at most this much, so a longer answer never overruns.
inline constexpr int kApiNameBufferSize = 1024;
inline constexpr int kApiTextBufferSize = 1024;
inline constexpr int kApiBinaryBufferSize = 1024;
inline constexpr int kApiConfigBufferSize = 256;
inline constexpr int kApiErrorTextSize = 256;

// Binds the library at `path` for all later calls (start-up's chosen copy). False with a
// readable reason when it cannot be loaded or lacks an entry point; the old binding then stays.
bool ediabasApiUseLibrary(const QString& path, QString* error = nullptr);
// The file of the bound library; empty while none is bound. Does not start the search.
QString ediabasApiLibraryPath();
// The file name searched for when start-up bound nothing ("api64.dll" / "libapi64.so").
QString ediabasApiDefaultLibraryName();

int apiInit();
// Breaks a busy job first, then ends the session.
void apiEnd();
void apiJob(const char* ecu, const char* job, const char* parameters, const char* results);
int apiState();
void apiBreak();
int apiErrorCode();
// Null when EDIABAS has no text. The text stays valid until the next call; copy it at once.
const char* apiErrorText();

int apiResultSets(uint16_t* sets);
int apiResultNumber(uint16_t* results, uint16_t set);
int apiResultName(char* name, uint16_t index, uint16_t set, int bufferSize = kApiNameBufferSize);
int apiResultFormat(int* format, const char* result, uint16_t set);
int apiResultChar(int8_t* value, const char* result, uint16_t set);
int apiResultByte(uint8_t* value, const char* result, uint16_t set);
int apiResultInt(int16_t* value, const char* result, uint16_t set);
int apiResultWord(uint16_t* value, const char* result, uint16_t set);
int apiResultLong(int32_t* value, const char* result, uint16_t set);
int apiResultDWord(uint32_t* value, const char* result, uint16_t set);
int apiResultReal(double* value, const char* result, uint16_t set);
// Always zero-terminated within bufferSize.
int apiResultText(char* buffer, const char* result, uint16_t set, const char* format,
                  int bufferSize = kApiTextBufferSize);
// `length` is clamped to bufferSize; the bytes beyond it are dropped.
int apiResultBinary(uint8_t* buffer, uint16_t* length, const char* result, uint16_t set,
                    uint16_t bufferSize = kApiBinaryBufferSize);

int apiSetConfig(const char* name, const char* value);
int apiGetConfig(const char* name, char* value, int bufferSize = kApiConfigBufferSize);

// While alive, EDIABAS calls made on this thread are refused (state 3, code 126 and a text
// saying why). A direct job that lets its thread process events holds one around that, so an
// event handler cannot start a second job on the session and replace the first one's results.
class ApiNestedCallBlock
{
public:
    ApiNestedCallBlock();
    ~ApiNestedCallBlock();
    ApiNestedCallBlock(const ApiNestedCallBlock&) = delete;
    ApiNestedCallBlock& operator=(const ApiNestedCallBlock&) = delete;

    static bool active();
};
