#pragma once

#include <QString>

// Looks up a shared library that is already mapped into this process, without loading anything.
namespace LoadedModuleFinder {

struct LoadedModule
{
    bool mapped = false; // a module of that file name is in the process
    QString path; // its full path, native separators; empty when unreadable
    unsigned long errorCode = 0; // system error number when the path could not be read
};

// fileName is the bare file name ("api64.dll"); compared as the platform's loader does
// (ignoring case on Windows, exactly elsewhere).
LoadedModule find(const QString& fileName);

} // namespace LoadedModuleFinder
