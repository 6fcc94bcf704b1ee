#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QLockFile;

// A lock that one holder in the whole machine can have under a name, across processes. On
// Windows a named semaphore; elsewhere a lock file of that name in the temporary folder, which a
// holder that crashed leaves behind and the next tryAcquire clears. Not recursive: a second
// tryAcquire, on this object or another of the same name, fails while it is held. One thread at a
// time per object.
class NamedExclusiveLock
{
public:
    explicit NamedExclusiveLock(const QString& name);
    ~NamedExclusiveLock();
    NamedExclusiveLock(const NamedExclusiveLock&) = delete;
    NamedExclusiveLock& operator=(const NamedExclusiveLock&) = delete;

    // False when someone holds the name, or the lock cannot be made.
    bool tryAcquire();
    void release();
    bool isHeld() const { return m_held; }
    QString name() const { return m_name; }

private:
    const QString m_name;
    bool m_held = false;
#ifdef Q_OS_WIN
    uintptr_t m_semaphore = 0;
#else
    std::unique_ptr<QLockFile> m_lockFile;
#endif
};
