#include "diagnostics/crashdumpfilter.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef Q_OS_WIN
#include <dbghelp.h>
#include <shlobj.h>
#include <windows.h>
#else
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace CrashDumpFilter {

QString crashFolder()
{
    // Built by hand: QStandardPaths uses the organisation too, and the folder must not depend
    // on whether the application object exists yet.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Kovr0/crashes"));
}

QString dumpFileName(long long secondsSinceEpoch)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    return t.toString(QStringLiteral("'crash-'yyyyMMdd-HHmmss'.dmp'"));
}

#ifndef Q_OS_WIN

namespace {

// Everything the handler needs is prepared here: it may only make async-signal-safe calls.
char g_folder[1024];
// The handler runs here: after a stack overflow the thread's own stack has no room left.
alignas(16) char g_alternateStack[256 * 1024];
char g_parents[8][1024];
int g_parentCount = 0;
bool g_fullDump = false;

void writeText(int fd, const char* text)
{
    const ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

void writeNumber(int fd, long value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long v
        = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    if (negative)
        writeText(fd, "-");
    while (n > 0) {
        const char c = digits[--n];
        const ssize_t ignored = ::write(fd, &c, 1);
        (void)ignored;
    }
}

void onFatalSignal(int signal)
{
    for (int i = 0; i < g_parentCount; ++i)
        ::mkdir(g_parents[i], 0700);
    ::mkdir(g_folder, 0700);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char path[1200];
    std::snprintf(path, sizeof path, "%s/crash-%04d%02d%02d-%02d%02d%02d.dmp", g_folder,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        writeText(fd, "Kovr0 " KOVR0_VERSION " crash\nsignal: ");
        writeNumber(fd, signal);
        writeText(fd, "\npid: ");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\nbacktrace:\n");
        void* frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        if (g_fullDump) {
            writeText(fd, "maps:\n");
            const int maps = ::open("/proc/self/maps", O_RDONLY);
            if (maps >= 0) {
                char buffer[4096];
                ssize_t n;
                while ((n = ::read(maps, buffer, sizeof buffer)) > 0) {
                    const ssize_t ignored = ::write(fd, buffer, static_cast<size_t>(n));
                    (void)ignored;
                }
                ::close(maps);
            }
        }
        ::close(fd);
    }
    // Let the default action end the process with the same signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void install()
{
    const QByteArray folder = QFile::encodeName(crashFolder());
    std::snprintf(g_folder, sizeof g_folder, "%s", folder.constData());
    // mkdir has no -p: remember the parents from the top down.
    QStringList parents;
    for (QString path = crashFolder();;) {
        const QString parent = QFileInfo(path).path();
        if (parent == path || parent == QLatin1String("/") || parent == QLatin1String("."))
            break;
        parents.prepend(parent);
        path = parent;
    }
    // The top folders exist on any system; the handler creates at most the nearest eight.
    while (parents.size() > 8)
        parents.removeFirst();
    g_parentCount = 0;
    for (const QString& parent : parents) {
        std::snprintf(g_parents[g_parentCount++], sizeof g_parents[0], "%s",
                      QFile::encodeName(parent).constData());
    }
    g_fullDump = qEnvironmentVariableIsSet("KOVRA_FULLDUMP");
    // Load the unwinder now; its first use may allocate.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // Only for the thread that installs the handler, the main thread; other threads keep the
    // system's handling of an overflow.
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    alternate.ss_flags = 0;
    const bool haveAlternate = sigaltstack(&alternate, nullptr) == 0;

    struct sigaction action
    {
    };
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | (haveAlternate ? SA_ONSTACK : 0);
    for (const int signal : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        sigaction(signal, &action, nullptr);
}

#else

void install()
{
    SetUnhandledExceptionFilter(crashDumpFilter);
}

#endif

} // namespace CrashDumpFilter

#ifdef Q_OS_WIN

// Win32 calls and fixed buffers only: the process is in an unknown state.
LONG WINAPI crashDumpFilter(EXCEPTION_POINTERS* pointers)
{
    wchar_t name[MAX_PATH] = L"MiniDump.dmp";
    PWSTR localAppData = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData))) {
        wchar_t folder[MAX_PATH];
        swprintf_s(folder, MAX_PATH, L"%ls\\Kovr0\\crashes", localAppData);
        SHCreateDirectoryExW(nullptr, folder, nullptr);
        SYSTEMTIME t;
        GetLocalTime(&t);
        swprintf_s(name, MAX_PATH, L"%ls\\crash-%04d%02d%02d-%02d%02d%02d.dmp", folder, t.wYear,
                   t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    }
    CoTaskMemFree(localAppData);

    const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return EXCEPTION_EXECUTE_HANDLER;
    const bool full = GetEnvironmentVariableW(L"KOVRA_FULLDUMP", nullptr, 0) != 0;
    const MINIDUMP_TYPE type = static_cast<MINIDUMP_TYPE>(
        full ? (MiniDumpWithDataSegs | MiniDumpWithUnloadedModules
                | MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithThreadInfo)
             : (MiniDumpWithDataSegs | MiniDumpWithThreadInfo));
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = pointers;
    info.ClientPointers = TRUE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, type, &info, nullptr,
                      nullptr);
    CloseHandle(file);
    return EXCEPTION_EXECUTE_HANDLER;
}

#endif
