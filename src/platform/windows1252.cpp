/*
 * Converts between code page 1252 bytes and UTF-16 text with one table for 0x80 to 0x9F, since the
 * other bytes equal their code points. Decoding indexes the table; encoding searches it one
 * character at a time and stops at the first one that has no byte.
 */
#include "platform/windows1252.h"

namespace {

// Code points of bytes 0x80 to 0x9F; the undefined ones map to themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString fromWindows1252(const char* bytes, qsizetype length)
{
    if (!bytes || length <= 0)
        return {};
    QString out(length, Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

int windows1252Byte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // U+20AC sits at index 0 and gives 0x80. U+0080 is not in the table and gives -1, as does
    // either half of a surrogate pair.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u)
            return 0x80 + i;
    }
    return -1;
}

bool toWindows1252(QStringView text, QByteArray* out, qsizetype* firstUnmapped)
{
    // Filled apart from out, which is assigned only once the whole text has converted.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = windows1252Byte(text.at(i));
        if (b < 0) {
            if (firstUnmapped)
                *firstUnmapped = i;
            return false;
        }
        bytes[i] = static_cast<char>(b);
    }
    if (out)
        *out = bytes;
    return true;
}
