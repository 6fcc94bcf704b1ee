/*
 * Carries a configuration file from bytes to editable text and back. fromBytes() picks one of two
 * forms, decoded UTF-8 or one character per byte, and toBytes() relies on the flags it set to
 * reverse that choice. In the byte-wise form, text must pass through stored() before it is
 * compared with or put into the content, and through plain() before it is shown. The read and
 * write functions add file access, logging and the error text.
 */
#include "ediabas/configtext.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "platform/wholefile.h"
#include "platform/windows1252.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The decoder drops a leading byte-order mark, so a text with one never maps back.
bool isUtf8(const QByteArray& bytes, QString* decoded)
{
    *decoded = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 decode to a replacement character, which encodes to other bytes: a
    // lone E4 comes back as EF BF BD, so the comparison fails.
    return decoded->toUtf8() == bytes;
}

} // namespace

ConfigText ConfigText::fromBytes(const QByteArray& bytes)
{
    ConfigText result;
    QByteArray body = bytes;
    // The mark has to go before the round-trip check, which would otherwise fail and make a valid
    // UTF-8 file byte-wise.
    if (body.startsWith(kUtf8Bom)) {
        result.utf8Bom = true;
        body.remove(0, 3);
    }
    if (!isUtf8(body, &result.text)) {
        result.byteWise = true;
        result.text = QString::fromLatin1(body);
    }
    return result;
}

QByteArray ConfigText::toBytes() const
{
    QByteArray bytes = byteWise ? text.toLatin1() : text.toUtf8();
    if (utf8Bom)
        bytes.prepend(kUtf8Bom);
#ifdef Q_OS_WIN
    // Existing pairs are reduced first; otherwise the second replacement would turn CR LF into CR
    // CR LF.
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

QString ConfigText::stored(const QString& plain) const
{
    if (!byteWise || plain.isEmpty())
        return plain;
    if (!isAnsi())
        return QString::fromLatin1(plain.toUtf8());
    QString out;
    out.reserve(plain.size());
    for (const QChar c : plain) {
        // The euro sign, U+20AC, is byte 80 in Windows-1252 and is held as U+0080, which
        // toLatin1() later writes as byte 80.
        const int byte = windows1252Byte(c);
        out += byte < 0 ? c : QChar(static_cast<char16_t>(byte));
    }
    return out;
}

bool ConfigText::refuseUnstorable(const QString& plain, const QString& what, QString* error) const
{
    qsizetype index = 0;
    if (!isAnsi() || toWindows1252(plain, nullptr, &index))
        return false;
    setError(error,
             QStringLiteral("Invalid %1: the file is ANSI (Windows-1252) text, which has no '%2'")
                 .arg(what, plain.mid(index, plain.at(index).isHighSurrogate() ? 2 : 1)));
    return true;
}

QString ConfigText::plain(const QString& stored) const
{
    if (!byteWise || stored.isEmpty())
        return stored;
    const QByteArray bytes = stored.toLatin1();
    QString decoded;
    // Each piece is judged by itself, so an ASCII line of an ANSI file takes this path.
    if (isUtf8(bytes, &decoded))
        return decoded;
    return fromWindows1252(bytes.constData(), bytes.size());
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
    // readAll() returns whatever it got, so only error() tells a broken read from a complete one;
    // a shortened text could otherwise be written back over the file.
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
    QString reason;
    if (!WholeFile::write(path, bytes, &reason)) {
        KLOG_WARN(logger(), "Cannot write %S: %S", path, reason);
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, reason));
        return false;
    }
    return true;
}

bool containsControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        // This category includes U+0080 to U+009F, so values are checked in plain form: a stored
        // euro sign would be refused.
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString controlCharacterMessage(const QString& what)
{
    return QStringLiteral("Invalid %1: control characters are not allowed").arg(what);
}
