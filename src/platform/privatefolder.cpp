/*
 * Makes a folder and, outside Windows, proves that it belongs to the current user before reporting
 * success. The parents are made first, then the folder itself, which is opened so that owner and
 * permissions are checked on the descriptor and not on the path. Each failure ends in fail(),
 * which stores the reason and yields the false that ensure returns.
 */
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PrivateFolder {

namespace {

bool fail(QString* errorText, const QString& reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

#ifndef Q_OS_WIN
// Call it right after the failed call, since later calls may change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
#endif

} // namespace

bool ensure(const QString& path, QString* errorText)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
#ifdef Q_OS_WIN
    if (!QDir().mkpath(absolute))
        return fail(errorText, QStringLiteral("cannot create the folder"));
    return true;
#else
    // mkpath makes only the parents; the last folder is left to mkdir, which gives it mode 0700
    // from the start.
    const QString parent = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(errorText, QStringLiteral("cannot create %1").arg(parent));
    const QByteArray native = QFile::encodeName(absolute);
    // An existing entry is no error yet: the open and the owner check below decide whether it will
    // do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(errorText, systemError());
    // Opened without following a link, so the checks and the narrowing below concern the very
    // folder that was opened, whatever is renamed meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return fail(errorText, QStringLiteral("not a folder of its own (a link or a file)"));
        return fail(errorText, systemError());
    }
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0;
    QString reason = ok ? QString() : systemError();
    if (ok && status.st_uid != ::geteuid()) {
        ok = false;
        reason = QStringLiteral("the folder belongs to another user");
    }
    // 077 covers the group and other bits: 0755 leaves 055 and is narrowed, 0700 leaves 0 and is
    // not touched.
    if (ok && (status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ok = false;
        reason = systemError();
    }
    ::close(fd);
    return ok ? true : fail(errorText, reason);
#endif
}

} // namespace PrivateFolder
