/*
 * Line tests and Windows-1252 file reading for INI-style texts.
 */
#include "inpaengine/src/runtime/inpa_ini_text.h"

#include "platform/windows1252.h"

#include <QFile>

namespace Inpa {

bool isIniCommentLine(const QString& line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char(';'))
        || line.startsWith(QLatin1String("//"));
}

QString iniHeaderName(const QString& line)
{
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // The name starts at index 1, so its length is close - 1: "[AB] x" has close 3 and yields 2
    // characters.
    return line.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

std::optional<QString> readWindows1252File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return fromWindows1252(bytes.constData(), bytes.size());
}

} // namespace Inpa
