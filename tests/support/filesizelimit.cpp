/*
 * Lowers the process's file size limit for the lifetime of an object, then restores the limit and
 * the signal handler.
 */
#include "support/filesizelimit.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace testsupport {

FileSizeLimit::FileSizeLimit(qint64 maxBytes)
{
#ifdef Q_OS_UNIX
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return;
    m_oldSoft = old.rlim_cur;
    m_oldHard = old.rlim_max;
    // Without this the kernel ends the process with SIGXFSZ instead of failing the write.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit drops. The hard one stays, so the destructor may raise the soft limit
    // again without privileges.
    limited.rlim_cur = static_cast<rlim_t>(maxBytes);
    m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    // The destructor skips an inactive object, so the handler is put back here.
    if (!m_active)
        std::signal(SIGXFSZ, m_oldHandler);
#else
    Q_UNUSED(maxBytes);
#endif
}

FileSizeLimit::~FileSizeLimit()
{
#ifdef Q_OS_UNIX
    if (!m_active)
        return;
    rlimit old{};
    old.rlim_cur = static_cast<rlim_t>(m_oldSoft);
    old.rlim_max = static_cast<rlim_t>(m_oldHard);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_oldHandler);
#endif
}

} // namespace testsupport
