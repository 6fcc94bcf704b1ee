/*
 * Writes bytes through a QSaveFile, which renames its temporary file over the target on commit.
 * All four public functions end in writeWith: the replace pair adds the open mode, and the write
 * pair reduces the status to a bool.
 */
#include "platform/wholefile.h"

#include <QSaveFile>

namespace WholeFile {

namespace {

Status writeWith(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode,
                 QString* errorText)
{
    QSaveFile file(path);
    Status status = Status::Written;
    // The steps stop at the first failure, so commit is reached only after a full write and flush.
    // Without a commit, QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly | mode))
        status = Status::OpenFailed;
    else if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        status = Status::WriteFailed;
    if (status != Status::Written && errorText)
        *errorText = file.errorString();
    return status;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return replace(path, bytes, errorText) == Status::Written;
}

bool writeText(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return replaceText(path, bytes, errorText) == Status::Written;
}

Status replaceText(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return writeWith(path, bytes, QIODevice::Text, errorText);
}

Status replace(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return writeWith(path, bytes, {}, errorText);
}

} // namespace WholeFile
