#include "ediabas/configtext.h"

#include "diagnostics/logformat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const log4cplus::Logger& logger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance("ediabas");
    return s_logger;
}

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

bool isUtf8(const QByteArray& bytes, QString* decoded)
{
    *decoded = QString::fromUtf8(bytes);
    return decoded->toUtf8() == bytes;
}

} // namespace

ConfigText ConfigText::fromBytes(const QByteArray& bytes)
{
    ConfigText result;
    if (!isUtf8(bytes, &result.text)) {
        result.byteWise = true;
        result.text = QString::fromLatin1(bytes);
    }
    return result;
}

QByteArray ConfigText::toBytes() const
{
    QByteArray bytes = byteWise ? text.toLatin1() : text.toUtf8();
#ifdef Q_OS_WIN
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

QString ConfigText::stored(const QString& plain) const
{
    if (!byteWise || plain.isEmpty())
        return plain;
    return QString::fromLatin1(plain.toUtf8());
}

QString ConfigText::plain(const QString& stored) const
{
    if (!byteWise || stored.isEmpty())
        return stored;
    QString decoded;
    return isUtf8(stored.toLatin1(), &decoded) ? decoded : stored;
}

bool ConfigText::usesCrLf() const
{
    return text.contains(QLatin1String("\r\n"));
}

QString ConfigText::lineBreak() const
{
    return usesCrLf() ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

bool readConfigText(const QString& path, ConfigText& out, QString* error)
{
    if (!QFileInfo::exists(path)) {
        KLOG_DEBUG(logger(), "readConfigText: %S not found", path);
        setError(error, QStringLiteral("File not found: %1").arg(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KLOG_DEBUG(logger(), "readConfigText: cannot read %S: %S", path, file.errorString());
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        KLOG_DEBUG(logger(), "readConfigText: cannot read %S: %S", path, file.errorString());
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    out = ConfigText::fromBytes(bytes);
    return true;
}

bool writeConfigText(const QString& path, const ConfigText& config, QString* error)
{
    return writeConfigFile(path, config.toBytes(), error);
}

bool writeConfigFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // The explicit flush matters: commit() does not notice a short write made while it flushes
    // the buffer, and would put a truncated file in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.commit()) {
        KLOG_WARN(logger(), "Cannot write %S: %S", path, file.errorString());
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool containsControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString controlCharacterMessage(const QString& what)
{
    return QStringLiteral("Invalid %1: control characters are not allowed").arg(what);
}
