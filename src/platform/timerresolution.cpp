/*
 * Asks Windows for a 1 ms timer period on construction and withdraws the request on destruction.
 */
#include "platform/timerresolution.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <timeapi.h>
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "winmm.lib")
#endif
#endif

TimerResolutionScope::TimerResolutionScope()
{
#ifdef Q_OS_WIN
    timeBeginPeriod(1);
#endif
}

TimerResolutionScope::~TimerResolutionScope()
{
#ifdef Q_OS_WIN
    // Must pass the same value as timeBeginPeriod.
    timeEndPeriod(1);
#endif
}
