/*
 * Forwards the api functions to an EDIABAS library loaded at run time. An api call first tests
 * whether nested calls are refused on its thread, then gets the function table from ApiLayer,
 * which searches for a library on first need, and uses it with the one session handle that apiInit
 * stored. Without a table, or when refused, the library is not reached and calls with a status
 * return a failure value. Answers of unknown length pass through scratch buffers of the calling
 * thread before they are cut to the caller's size.
 */
#include "jobs/ediabasapi.h"

#include "diagnostics/logformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

const char kLoggerName[] = "ediabas";

// apiErrorCode without a library, and for refused nested calls: "access denied".
constexpr int kAccessDeniedCode = 126;
const char kRefusedText[] = "EDIABAS is busy with a direct job on this thread; the nested call "
                            "was refused";
// Without it, every job would fail with code 126 and no reason anybody could read.
const char kNoLibraryText[] = "No EDIABAS library is loaded.";

// Buffers handed to the library without a size are this large: the library's own limits are
// 1024 bytes for names and texts, 256 for configuration values and 65535 for binary data.
constexpr size_t kLibraryTextLimit = 4096;
// One more than the largest uint16_t, so a length the library reports always lies inside the
// buffer.
constexpr size_t kLibraryBinaryLimit = 65536;

using InitFn = int (*)(uint32_t*);
using HandleFn = void (*)(uint32_t);
using JobFn = void (*)(uint32_t, const char*, const char*, const char*, const char*);
using IntFn = int (*)(uint32_t);
using ErrorTextFn = void (*)(uint32_t, char*, int);
using SetsFn = int (*)(uint32_t, uint16_t*);
using NumberFn = int (*)(uint32_t, uint16_t*, uint16_t);
using NameFn = int (*)(uint32_t, char*, uint16_t, uint16_t);
using FormatFn = int (*)(uint32_t, int*, const char*, uint16_t);
template<typename T> using ValueFn = int (*)(uint32_t, T*, const char*, uint16_t);
using TextFn = int (*)(uint32_t, char*, const char*, uint16_t, const char*);
using BinaryFn = int (*)(uint32_t, uint8_t*, uint16_t*, const char*, uint16_t);
using SetConfigFn = int (*)(uint32_t, const char*, const char*);
using GetConfigFn = int (*)(uint32_t, const char*, char*);

// Entry points of one library. bind hands out a table only when it has resolved all of them, so
// callers need no null test per function; a published table is not changed again.
struct ApiFunctions
{
    QString path;
    InitFn init = nullptr;
    HandleFn end = nullptr;
    JobFn job = nullptr;
    IntFn state = nullptr;
    HandleFn breakJob = nullptr;
    IntFn errorCode = nullptr;
    ErrorTextFn errorText = nullptr;
    SetsFn resultSets = nullptr;
    NumberFn resultNumber = nullptr;
    NameFn resultName = nullptr;
    FormatFn resultFormat = nullptr;
    ValueFn<int8_t> resultChar = nullptr;
    ValueFn<uint8_t> resultByte = nullptr;
    ValueFn<int16_t> resultInt = nullptr;
    ValueFn<uint16_t> resultWord = nullptr;
    ValueFn<int32_t> resultLong = nullptr;
    ValueFn<uint32_t> resultDWord = nullptr;
    ValueFn<double> resultReal = nullptr;
    TextFn resultText = nullptr;
    BinaryFn resultBinary = nullptr;
    SetConfigFn setConfig = nullptr;
    GetConfigFn getConfig = nullptr;
};

// Notes a missing symbol and goes on, so that the error text can name all that are absent.
template<typename F>
void resolve(QLibrary& library, const char* symbol, F& out, QStringList& missing)
{
    out = reinterpret_cast<F>(library.resolve(symbol));
    if (!out)
        missing << QString::fromLatin1(symbol);
}

// Process-wide state of the layer. A bound library is never unloaded and its table never freed:
// another thread may still be inside a call when start-up binds a different copy.
class ApiLayer
{
public:
    static ApiLayer& instance()
    {
        static ApiLayer layer;
        return layer;
    }

    // The usual case is one atomic load without a lock. Otherwise the search runs under the mutex,
    // once per process: after a failure later calls get null without another search, until use
    // binds a library.
    const ApiFunctions* functions()
    {
        if (const ApiFunctions* f = m_functions.load(std::memory_order_acquire))
            return f;
        QMutexLocker lock(&m_bindMutex);
        // Another thread may have bound a library while this one waited for the mutex.
        if (const ApiFunctions* f = m_functions.load(std::memory_order_acquire))
            return f;
        if (m_searched)
            return nullptr;
        m_searched = true;
        QStringList reasons;
        for (const QString& candidate : searchCandidates()) {
            QString error;
            if (const ApiFunctions* f = bind(candidate, &error)) {
                // Release pairs with the acquire loads, so a thread that sees the pointer also
                // sees the filled table.
                m_functions.store(f, std::memory_order_release);
                KLOG_INFO(m_logger, "EDIABAS API library found: %S", f->path);
                return f;
            }
            reasons << error;
        }
        KLOG_ERROR(m_logger, "no EDIABAS API library found; every EDIABAS call fails (%S)",
                   reasons.join(QStringLiteral("; ")));
        return nullptr;
    }

    // Binds an explicit path, even after a search has failed or while another library is in use.
    // On failure the earlier table stays in force. The session handle is not touched; apiInit
    // obtains one from the library bound at that time.
    bool use(const QString& path, QString* error)
    {
        QMutexLocker lock(&m_bindMutex);
        QString reason;
        const ApiFunctions* f = bind(path, &reason);
        if (!f) {
            KLOG_WARN(m_logger, "cannot bind the EDIABAS API library: %S", reason);
            if (error)
                *error = reason;
            return false;
        }
        m_searched = true;
        m_functions.store(f, std::memory_order_release);
        KLOG_INFO(m_logger, "EDIABAS API library bound: %S", f->path);
        return true;
    }

    // Starts no search: the path is null until something is bound.
    QString boundPath() const
    {
        const ApiFunctions* f = m_functions.load(std::memory_order_acquire);
        return f ? f->path : QString();
    }

    // One session for the whole process; 0 until apiInit stores a handle.
    std::atomic<uint32_t> handle{ 0 };
    QMutex errorTextMutex;
    // Backing store of the pointer apiErrorText returns, so a text lasts only until the next call
    // of it on any thread.
    char errorText[kApiErrorTextSize] = {};
    log4cplus::Logger m_logger = log4cplus::Logger::getInstance(kLoggerName);

private:
    ApiLayer() = default;

    // Files beside the program come before the platform's own search. applicationDirPath needs an
    // application object; a search made without one tries the bare name alone.
    static QStringList searchCandidates()
    {
        QStringList names{ ediabasApiDefaultLibraryName() };
#ifndef Q_OS_WIN
        names << QStringLiteral("api64.dll");
#endif
        QStringList candidates;
        if (QCoreApplication::instance()) {
            const QDir dir(QCoreApplication::applicationDirPath());
            for (const QString& name : names) {
                if (QFileInfo::exists(dir.filePath(name)))
                    candidates << dir.filePath(name);
            }
        }
        // A bare name goes through the platform's library search.
        candidates << ediabasApiDefaultLibraryName();
        return candidates;
    }

    // Loads a library and fills its table, or sets the error, which must not be a null pointer,
    // and returns null. On success neither the QLibrary nor the table is freed; when symbols are
    // missing nothing has been published yet, so both can go.
    static const ApiFunctions* bind(const QString& path, QString* error)
    {
        auto* library = new QLibrary(path);
        if (!library->load()) {
            *error = QStringLiteral("%1: %2").arg(path, library->errorString());
            delete library;
            return nullptr;
        }
        auto* f = new ApiFunctions;
        QStringList missing;
        resolve(*library, "__apiInit", f->init, missing);
        resolve(*library, "__apiEnd", f->end, missing);
        resolve(*library, "__apiJob", f->job, missing);
        resolve(*library, "__apiState", f->state, missing);
        resolve(*library, "__apiBreak", f->breakJob, missing);
        resolve(*library, "__apiErrorCode", f->errorCode, missing);
        resolve(*library, "__apiErrorText", f->errorText, missing);
        resolve(*library, "__apiResultSets", f->resultSets, missing);
        resolve(*library, "__apiResultNumber", f->resultNumber, missing);
        resolve(*library, "__apiResultName", f->resultName, missing);
        resolve(*library, "__apiResultFormat", f->resultFormat, missing);
        resolve(*library, "__apiResultChar", f->resultChar, missing);
        resolve(*library, "__apiResultByte", f->resultByte, missing);
        resolve(*library, "__apiResultInt", f->resultInt, missing);
        resolve(*library, "__apiResultWord", f->resultWord, missing);
        resolve(*library, "__apiResultLong", f->resultLong, missing);
        resolve(*library, "__apiResultDWord", f->resultDWord, missing);
        resolve(*library, "__apiResultReal", f->resultReal, missing);
        resolve(*library, "__apiResultText", f->resultText, missing);
        resolve(*library, "__apiResultBinary", f->resultBinary, missing);
        resolve(*library, "__apiSetConfig", f->setConfig, missing);
        resolve(*library, "__apiGetConfig", f->getConfig, missing);
        if (!missing.isEmpty()) {
            *error = QStringLiteral("%1 is no EDIABAS API library (missing %2)")
                         .arg(path, missing.join(QStringLiteral(", ")));
            delete f;
            library->unload();
            delete library;
            return nullptr;
        }
        f->path = library->fileName();
        return f;
    }

    std::atomic<const ApiFunctions*> m_functions{ nullptr };
    QMutex m_bindMutex;
    bool m_searched = false;
};

// A depth and not a flag, so that the end of an inner block leaves the outer one in force. Calls
// from other threads go through.
thread_local int t_nestedBlockDepth = 0;

ApiLayer& layer()
{
    return ApiLayer::instance();
}

const ApiFunctions* api()
{
    return layer().functions();
}

uint32_t sessionHandle()
{
    return layer().handle.load(std::memory_order_relaxed);
}

// Calls that change the session are worth a warning when refused; reads are refused silently.
bool refused(const char* call = nullptr)
{
    if (t_nestedBlockDepth == 0)
        return false;
    if (call)
        KLOG_WARN(layer().m_logger,
                  "refused nested EDIABAS call %s: a direct job is waiting on this thread", call);
    return true;
}

// Zero-filled again on each use, so an answer the library does not write reads as an empty text.
// The pointer's content is good until the next use on the same thread.
char* textScratch()
{
    thread_local std::vector<char> scratch;
    scratch.assign(kLibraryTextLimit, '\0');
    return scratch.data();
}

// Not cleared between uses: only the bytes counted by the reported length are copied out.
uint8_t* binaryScratch()
{
    thread_local std::vector<uint8_t> scratch(kLibraryBinaryLimit);
    return scratch.data();
}

// Copies a zero-filled scratch answer into the caller's buffer, bounded on both sides.
void copyText(const char* scratch, char* out, int outSize)
{
    // outSize must be at least 1, which the callers test: 0 would make the limit -1 and, as
    // size_t, huge. With outSize 10, at most 9 characters and the terminator are written.
    const size_t n
        = std::min(strnlen(scratch, kLibraryTextLimit - 1), static_cast<size_t>(outSize - 1));
    std::memcpy(out, scratch, n);
    out[n] = '\0';
}

const char* orEmpty(const char* s)
{
    return s ? s : "";
}

// Shared by the typed reads: fn selects the table entry. The output is zeroed before the tests
// that follow, so a refused call or a missing library leaves 0 and not an old number. When
// refused, api() is not called and no library search starts.
template<typename T, typename F>
int readValue(F ApiFunctions::*fn, T* value, const char* result, uint16_t set)
{
    if (!value)
        return 0;
    *value = T{};
    const ApiFunctions* f = refused() ? nullptr : api();
    if (!f || !result)
        return 0;
    return (f->*fn)(sessionHandle(), value, result, set);
}

} // namespace

QString ediabasApiDefaultLibraryName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("api64.dll");
#else
    return QStringLiteral("libapi64.so");
#endif
}

bool ediabasApiUseLibrary(const QString& path, QString* error)
{
    return layer().use(path, error);
}

QString ediabasApiLibraryPath()
{
    return layer().boundPath();
}

int apiInit()
{
    if (refused("apiInit"))
        return 0;
    const ApiFunctions* f = api();
    if (!f)
        return 0;
    uint32_t handle = 0;
    const int ok = f->init(&handle);
    // Stored whatever init returned, replacing the earlier handle; it is 0 if init wrote none.
    layer().handle.store(handle, std::memory_order_relaxed);
    return ok;
}

void apiEnd()
{
    if (refused("apiEnd"))
        return;
    const ApiFunctions* f = api();
    if (!f)
        return;
    // One copy, so that state, break and end address the same session even if apiInit runs on
    // another thread meanwhile.
    const uint32_t h = sessionHandle();
    if (f->state(h) == kApiBusy)
        f->breakJob(h);
    f->end(h);
}

// Reports nothing itself: the outcome is read through apiState and apiErrorCode. With no library
// the job is dropped and apiState gives kApiError.
void apiJob(const char* ecu, const char* job, const char* parameters, const char* results)
{
    if (refused("apiJob"))
        return;
    if (const ApiFunctions* f = api())
        f->job(sessionHandle(), orEmpty(ecu), orEmpty(job), orEmpty(parameters), orEmpty(results));
}

// Refusal and a missing library look alike here, both kApiError; apiErrorText tells them apart.
int apiState()
{
    const ApiFunctions* f = refused() ? nullptr : api();
    return f ? f->state(sessionHandle()) : kApiError;
}

void apiBreak()
{
    if (refused("apiBreak"))
        return;
    if (const ApiFunctions* f = api())
        f->breakJob(sessionHandle());
}

int apiErrorCode()
{
    const ApiFunctions* f = refused() ? nullptr : api();
    return f ? f->errorCode(sessionHandle()) : kAccessDeniedCode;
}

// Unlike the calls for result texts, this one tells the library the buffer size, so it can write
// straight into the shared buffer. Without a text the return value is null and not an empty
// string.
const char* apiErrorText()
{
    ApiLayer& l = layer();
    const bool isRefused = refused();
    // Fetched before the text mutex is taken, as a first call may search and load libraries; the
    // two mutexes are never held together.
    const ApiFunctions* f = isRefused ? nullptr : api();
    {
        QMutexLocker lock(&l.errorTextMutex);
        l.errorText[0] = '\0';
        if (isRefused)
            std::strncpy(l.errorText, kRefusedText, kApiErrorTextSize - 1);
        else if (!f)
            std::strncpy(l.errorText, kNoLibraryText, kApiErrorTextSize - 1);
        else
            f->errorText(sessionHandle(), l.errorText, kApiErrorTextSize);
        // strncpy adds no terminator when the source fills the limit; this line ensures one.
        l.errorText[kApiErrorTextSize - 1] = '\0';
    }
    return l.errorText[0] != '\0' ? l.errorText : nullptr;
}

// The count is zeroed first, so a caller without a library sees no sets and not a stale number.
int apiResultSets(uint16_t* sets)
{
    if (!sets)
        return 0;
    *sets = 0;
    const ApiFunctions* f = refused() ? nullptr : api();
    return f ? f->resultSets(sessionHandle(), sets) : 0;
}

int apiResultNumber(uint16_t* results, uint16_t set)
{
    if (!results)
        return 0;
    *results = 0;
    const ApiFunctions* f = refused() ? nullptr : api();
    return f ? f->resultNumber(sessionHandle(), results, set) : 0;
}

// The return value is the library's and does not show a cut: with a bufferSize of 8, a
// 12-character name arrives as its first 7 characters.
int apiResultName(char* name, uint16_t index, uint16_t set, int bufferSize)
{
    if (!name || bufferSize <= 0)
        return 0;
    name[0] = '\0';
    const ApiFunctions* f = refused() ? nullptr : api();
    if (!f)
        return 0;
    char* scratch = textScratch();
    const int ok = f->resultName(sessionHandle(), scratch, index, set);
    copyText(scratch, name, bufferSize);
    return ok;
}

int apiResultFormat(int* format, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultFormat, format, result, set);
}

int apiResultChar(int8_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultChar, value, result, set);
}

int apiResultByte(uint8_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultByte, value, result, set);
}

int apiResultInt(int16_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultInt, value, result, set);
}

int apiResultWord(uint16_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultWord, value, result, set);
}

int apiResultLong(int32_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultLong, value, result, set);
}

int apiResultDWord(uint32_t* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultDWord, value, result, set);
}

int apiResultReal(double* value, const char* result, uint16_t set)
{
    return readValue(&ApiFunctions::resultReal, value, result, set);
}

int apiResultText(char* buffer, const char* result, uint16_t set, const char* format,
                  int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return 0;
    buffer[0] = '\0';
    const ApiFunctions* f = refused() ? nullptr : api();
    // A null result name fails the call, while a null format is passed on as an empty one.
    if (!f || !result)
        return 0;
    char* scratch = textScratch();
    const int ok = f->resultText(sessionHandle(), scratch, result, set, orEmpty(format));
    copyText(scratch, buffer, bufferSize);
    return ok;
}

int apiResultBinary(uint8_t* buffer, uint16_t* length, const char* result, uint16_t set,
                    uint16_t bufferSize)
{
    if (!buffer || !length)
        return 0;
    *length = 0;
    const ApiFunctions* f = refused() ? nullptr : api();
    if (!f || !result)
        return 0;
    uint8_t* scratch = binaryScratch();
    // Takes the library's own count. If it is 300 and bufferSize is 256, length becomes 256 and
    // 256 bytes are copied, with the return value unchanged.
    uint16_t got = 0;
    const int ok = f->resultBinary(sessionHandle(), scratch, &got, result, set);
    *length = std::min(got, bufferSize);
    std::memcpy(buffer, scratch, *length);
    return ok;
}

int apiSetConfig(const char* name, const char* value)
{
    if (refused("apiSetConfig"))
        return 0;
    const ApiFunctions* f = api();
    if (!f || !name || !value)
        return 0;
    return f->setConfig(sessionHandle(), name, value);
}

int apiGetConfig(const char* name, char* value, int bufferSize)
{
    if (!value || bufferSize <= 0)
        return 0;
    // Emptied first, so value is a terminated string on the early returns below as well.
    value[0] = '\0';
    const ApiFunctions* f = refused() ? nullptr : api();
    if (!f || !name)
        return 0;
    char* scratch = textScratch();
    const int ok = f->getConfig(sessionHandle(), name, scratch);
    copyText(scratch, value, bufferSize);
    return ok;
}

// Construct and destroy a block on the same thread, since the counter is per thread. Two nested
// blocks take it to 1, 2, 1 and 0; calls pass again at 0.
ApiNestedCallBlock::ApiNestedCallBlock()
{
    ++t_nestedBlockDepth;
}

ApiNestedCallBlock::~ApiNestedCallBlock()
{
    --t_nestedBlockDepth;
}

bool ApiNestedCallBlock::active()
{
    return t_nestedBlockDepth > 0;
}
