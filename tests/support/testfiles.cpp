/*
 * Writes and reads whole files as raw bytes for tests, with results that show a failed open or
 * short write.
 */
#include "support/testfiles.h"

#include <QDir>
#include <QFile>

namespace testsupport {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString writeFileIn(const QString& folder, const QString& name, const QByteArray& bytes,
                    const QDateTime& modified)
{
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    // Written out first: the close would stamp the file again.
    file.flush();
    // Setting the time needs the file still open. If it fails the result is empty, though the
    // written file stays.
    if (modified.isValid() && !file.setFileTime(modified, QFileDevice::FileModificationTime))
        return {};
    return path;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // An empty file and an unreadable one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray writtenLineEnds(QByteArray bytes)
{
#ifdef Q_OS_WIN
    // Existing CR LF pairs are reduced first; otherwise their LF would be expanded again, giving
    // CR CR LF.
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

} // namespace testsupport
