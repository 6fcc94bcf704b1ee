/*
 * Asks the platform's loader which file a mapped library came from. Windows looks the name up
 * directly, while elsewhere the loaded objects are walked until one has that file name. Neither
 * way adds a reference to the library, so the answer describes the moment of the call.
 */
#include "platform/loadedmodulefinder.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <link.h>
#endif

namespace LoadedModuleFinder {

#ifdef Q_OS_WIN

LoadedModule find(const QString& fileName)
{
    LoadedModule result;
    HMODULE handle = GetModuleHandleW(reinterpret_cast<LPCWSTR>(fileName.utf16()));
    if (!handle)
        return result;
    // Set before the path is read: if that fails, the caller still learns that the module is
    // there.
    result.mapped = true;
    wchar_t buffer[260];
    const DWORD length = GetModuleFileNameW(handle, buffer, 260);
    if (length == 0) {
        result.errorCode = GetLastError();
        return result;
    }
    result.path
        = QDir::toNativeSeparators(QString::fromWCharArray(buffer, static_cast<qsizetype>(length)));
    return result;
}

#else

namespace {
struct Search
{
    QString fileName;
    QString path;
};

// Returning 0 goes on to the next object and 1 ends the walk, so the first match wins.
// "/usr/lib/libx.so.1" matches "libx.so.1" but not "libx.so".
int visitObject(struct dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name || !*info->dlpi_name)
        return 0;
    const QString name = QString::fromLocal8Bit(info->dlpi_name);
    if (QFileInfo(name).fileName() != search->fileName)
        return 0;
    search->path = name;
    return 1;
}
} // namespace

LoadedModule find(const QString& fileName)
{
    LoadedModule result;
    Search search{ fileName, {} };
    dl_iterate_phdr(visitObject, &search);
    if (search.path.isEmpty())
        return result;
    result.mapped = true;
    result.path = QDir::toNativeSeparators(QFileInfo(search.path).absoluteFilePath());
    return result;
}

#endif

} // namespace LoadedModuleFinder
