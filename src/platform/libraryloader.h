#pragma once

#include <QString>

// Maps a shared library by full path before anything binds to it, so the copy chosen at start-up
// is the one later lookups find. Start-up (GUI thread, before workers) only.
namespace LibraryLoader {

struct LoadResult
{
    bool ok = false;
    void* handle = nullptr; // kept mapped for the life of the process
    unsigned long errorCode = 0; // system error number on failure (0 where there is none)
    QString errorText;
};

// Adds the folder to the loader's search path for the dependencies of later loads. Windows
// only; elsewhere dependencies are found beside the library by its own run path, so this
// succeeds without doing anything.
bool setLibraryDirectory(const QString& dir);

// Full path, native or '/' separators. The library is never unloaded.
LoadResult loadLibrary(const QString& path);

// The full path of the mapped library of that file name, or empty.
QString currentlyLoaded(const QString& fileName);

} // namespace LibraryLoader
