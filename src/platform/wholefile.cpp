#include "platform/wholefile.h"

#include <QSaveFile>

namespace WholeFile {

namespace {

bool writeWith(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode,
               QString* errorText)
{
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly | mode) && file.write(bytes) == bytes.size()
        && file.flush() && file.commit();
    if (!ok && errorText)
        *errorText = file.errorString();
    return ok;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return writeWith(path, bytes, {}, errorText);
}

bool writeText(const QString& path, const QByteArray& bytes, QString* errorText)
{
    return writeWith(path, bytes, QIODevice::Text, errorText);
}

} // namespace WholeFile
