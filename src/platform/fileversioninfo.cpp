/*
 * Fills a FileVersionInfo from a library file through one of two platform versions of read(). The
 * Windows one copies the version resource into memory and queries it for the fixed version, the
 * first translation and then the texts. The other loads the library and asks its exported function
 * for the same texts, from which it derives the fixed version. Flags are set as the steps succeed,
 * so an early return leaves a valid, partly filled object.
 */
#include "platform/fileversioninfo.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QByteArray>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
// These names are also the keys of m_texts, so text() returns an empty string for any other name.
const char* const kTextNames[]
    = { "CompanyName", "FileDescription", "LegalCopyright", "ProductName",
        "FileVersion", "ProductVersion",  "InternalName",   "OriginalFilename" };
}

QString FileVersionInfo::text(const QString& name) const
{
    return m_texts.value(name);
}

#ifdef Q_OS_WIN

FileVersionInfo FileVersionInfo::read(const QString& filePath)
{
    FileVersionInfo info;
    const auto* path = reinterpret_cast<LPCWSTR>(filePath.utf16());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return info;
    QByteArray block(static_cast<qsizetype>(size), '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data()))
        return info;
    info.m_hasBlock = true;

    // VerQueryValueW points value into block instead of copying, so whatever is kept must be
    // copied into info before block goes.
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && value
        && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        info.m_hasFixedVersion = true;
        info.m_fileVersionMs = fixed->dwFileVersionMS;
        info.m_fileVersionLs = fixed->dwFileVersionLS;
    }

    // A translation is two 16-bit words, hence at least 4 bytes. Without one the text paths cannot
    // be built, and the result keeps only the fixed version, if there was one.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || !value
        || length < 4)
        return info;
    const auto* pair = static_cast<const WORD*>(value);
    info.m_hasTranslation = true;
    // The words 0x0409 and 0x04b0, for example, give the prefix "\StringFileInfo\040904b0\".
    const QString prefix = QString::asprintf("\\StringFileInfo\\%04x%04x\\", pair[0], pair[1]);
    for (const char* name : kTextNames) {
        const QString query = prefix + QLatin1String(name);
        // A missing entry is skipped and the others are still read. Zero length is skipped too:
        // the subtraction below would make it -1, which fromWCharArray takes as "up to the
        // terminator".
        if (!VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(query.utf16()), &value, &length)
            || !value || length == 0)
            continue;
        // The length counts the terminating zero.
        info.m_texts.insert(QLatin1String(name),
                            QString::fromWCharArray(static_cast<const wchar_t*>(value),
                                                    static_cast<qsizetype>(length) - 1));
    }
    return info;
}

#else

namespace {
using VersionInfoFunction = const char* (*)(const char*);

bool parseFileVersion(const QString& text, quint32& ms, quint32& ls)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 words[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint part = parts.at(i).toUInt(&ok);
        // A part above 0xFFFF would spill into its neighbour when the words are packed below.
        if (!ok || part > 0xFFFF)
            return false;
        words[i] = part;
    }
    ms = (words[0] << 16) | words[1];
    ls = (words[2] << 16) | words[3];
    return true;
}
} // namespace

FileVersionInfo FileVersionInfo::read(const QString& filePath)
{
    FileVersionInfo info;
    if (filePath.isEmpty() || !QFile::exists(filePath))
        return info;
    const QByteArray path = QFile::encodeName(filePath);
    // A library that is already mapped is only looked up, so none of its code runs again.
    void* handle = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        handle = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return info;
    const auto query
        = reinterpret_cast<VersionInfoFunction>(dlsym(handle, "kovr0StandinVersionInfo"));
    if (query) {
        info.m_hasBlock = true;
        info.m_hasTranslation = true;
        // fromUtf8 copies each text, which is needed because dlclose may unmap the library that
        // holds it.
        for (const char* name : kTextNames) {
            if (const char* value = query(name))
                info.m_texts.insert(QLatin1String(name), QString::fromUtf8(value));
        }
        // Needs the loop above to have run. A missing "FileVersion" reads as an empty text, which
        // has no four parts, so the flag stays false.
        info.m_hasFixedVersion = parseFileVersion(info.m_texts.value(QStringLiteral("FileVersion")),
                                                  info.m_fileVersionMs, info.m_fileVersionLs);
    }
    // Balances the one dlopen that succeeded; a lookup with RTLD_NOLOAD raises the reference count
    // as well.
    dlclose(handle);
    return info;
}

#endif
