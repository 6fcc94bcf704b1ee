/*
 * Holds a machine-wide name for one owner at a time, without waiting for it. On Windows the
 * existence of the named semaphore is the lock, and elsewhere a lock file in the temporary folder
 * is. m_held guards both directions, so release does nothing when the lock is not held and the
 * destructor can call it regardless.
 */
#include "platform/namedexclusivelock.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDir>
#include <QLockFile>
#endif

namespace {

#ifndef Q_OS_WIN
// Separators become "_" so the file lies directly in the temporary folder: "Local\App" gives
// "Local_App.lock". Names that differ only there share one lock.
QString lockFilePath(const QString& name)
{
    QString fileName = name;
    fileName.replace(QLatin1Char('/'), QLatin1Char('_'))
        .replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QDir(QDir::tempPath()).filePath(fileName + QStringLiteral(".lock"));
}
#endif

} // namespace

NamedExclusiveLock::NamedExclusiveLock(const QString& name)
    : m_name(name)
{
}

NamedExclusiveLock::~NamedExclusiveLock()
{
    release();
}

#ifdef Q_OS_WIN

bool NamedExclusiveLock::tryAcquire()
{
    if (m_held)
        return false;
    // The count is not used. Windows drops the name with its last handle, so a crashed holder
    // frees it too.
    const HANDLE semaphore
        = CreateSemaphoreW(nullptr, 0, 1, reinterpret_cast<LPCWSTR>(m_name.utf16()));
    if (!semaphore)
        return false;
    // The call also succeeds for an existing name; that handle must be closed, or it would keep
    // the name taken after its holder lets go.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(semaphore);
        return false;
    }
    m_semaphore = reinterpret_cast<uintptr_t>(semaphore);
    m_held = true;
    return true;
}

void NamedExclusiveLock::release()
{
    if (!m_held)
        return;
    CloseHandle(reinterpret_cast<HANDLE>(m_semaphore));
    m_semaphore = 0;
    m_held = false;
}

#else

bool NamedExclusiveLock::tryAcquire()
{
    if (m_held)
        return false;
    if (!m_lockFile) {
        m_lockFile = std::make_unique<QLockFile>(lockFilePath(m_name));
        // Only a holder that is gone makes the lock stale; a long-held lock stays held.
        m_lockFile->setStaleLockTime(0);
    }
    m_held = m_lockFile->tryLock(0);
    return m_held;
}

void NamedExclusiveLock::release()
{
    if (!m_held)
        return;
    m_lockFile->unlock();
    m_held = false;
}

#endif
