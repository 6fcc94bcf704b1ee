/*
 * Turns bytes of unknown encoding into text by trying the strictest reading first.
 */
#include "jobs/ediabastext.h"

#include <QStringDecoder>

QString decodeEdiabasText(const char* bytes, qsizetype length)
{
    if (!bytes || length <= 0)
        return {};
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes, length);

    // Stateless makes a sequence cut off at the end an error. A lone 0xFC is invalid UTF-8 too, so
    // it falls through to Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, length));
    if (!utf8.hasError())
        return text;
    return fromWindows1252(bytes, length);
}
