#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The process's last-chance fault handler: writes a small dump into the crash folder and lets
// the process end. On Windows the unhandled-exception filter; elsewhere handlers of the fatal
// signals. Install once, early in main, before the application object exists.
namespace CrashDumpFilter {

// "<local app data>/Kovr0/crashes" (the application name "Kovr0" without organisation).
QString crashFolder();

// "crash-YYYYMMDD-HHMMSS.dmp" for the local time given as seconds since the epoch.
QString dumpFileName(long long secondsSinceEpoch);

void install();

} // namespace CrashDumpFilter

#ifdef Q_OS_WIN
// The unhandled-exception filter: writes a minidump and lets the process end without the
// system's error report (always EXCEPTION_EXECUTE_HANDLER).
LONG WINAPI crashDumpFilter(EXCEPTION_POINTERS* pointers);
#endif
