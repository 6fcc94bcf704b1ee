/*
 * Maps a shared library into the process by full path and reports the outcome as a value, through
 * the Windows loader or through dlopen. A folder set with setLibraryDirectory helps only the loads
 * that come after it. A failed load leaves the handle null and puts the loader's reason in the
 * result.
 */
#include "platform/libraryloader.h"

#include "platform/loadedmodulefinder.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace LibraryLoader {

#ifdef Q_OS_WIN

bool setLibraryDirectory(const QString& dir)
{
    const QString native = QDir::toNativeSeparators(dir);
    return SetDllDirectoryW(reinterpret_cast<LPCWSTR>(native.utf16())) != 0;
}

LoadResult loadLibrary(const QString& path)
{
    LoadResult result;
    const QString native = QDir::toNativeSeparators(path);
    // This flag makes Windows look for the library's dependencies in the library's own folder
    // instead of the program's, which needs a full path with backslashes.
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(native.utf16()), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        // Read at once, before another system call can replace it; the text is the bare number, so
        // error 126 reads "126".
        result.errorCode = GetLastError();
        result.errorText = QString::number(result.errorCode);
        return result;
    }
    result.ok = true;
    result.handle = module;
    return result;
}

#else

bool setLibraryDirectory(const QString&)
{
    return true;
}

LoadResult loadLibrary(const QString& path)
{
    LoadResult result;
    // RTLD_GLOBAL | RTLD_NODELETE: later dlopen calls by name or path get this very mapping.
    void* handle = dlopen(QFile::encodeName(QDir::fromNativeSeparators(path)).constData(),
                          RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* why = dlerror();
        result.errorText = QString::fromLocal8Bit(why ? why : "unknown error");
        return result;
    }
    result.ok = true;
    result.handle = handle;
    return result;
}

#endif

QString currentlyLoaded(const QString& fileName)
{
    return LoadedModuleFinder::find(fileName).path;
}

} // namespace LibraryLoader
