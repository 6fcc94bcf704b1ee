#include "inpaengine/src/output_text.h"

#include "inpaengine/src/c_locale.h"

#include <QByteArray>

#include <cstring>

namespace Inpa {

namespace {

QString generalNotation(double value)
{
    return QString::number(value, 'g', 6);
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isOneOf(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// At most three digits from pos on; false when there are more.
bool skipShortNumber(const QByteArray& f, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < f.size() && isAsciiDigit(f[pos]))
        ++pos;
    return pos - start <= 3;
}

// The format comes from the script and goes to printf with exactly one double, so it may hold
// nothing that reads another argument or writes anywhere: literal text and "%%" anywhere, and
// one conversion with flags, a short width and a short precision, floating, at the very end.
bool takesOneDoubleOnly(const QByteArray& f)
{
    qsizetype pos = 0;
    while (pos < f.size()) {
        const char c = f[pos++];
        if (c == '\0')
            return false;
        if (c != '%')
            continue;
        if (pos < f.size() && f[pos] == '%') {
            ++pos;
            continue;
        }
        while (pos < f.size() && isOneOf(f[pos], "-+ 0#"))
            ++pos;
        if (!skipShortNumber(f, pos))
            return false;
        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            if (!skipShortNumber(f, pos))
                return false;
        }
        return pos == f.size() - 1 && isOneOf(f[pos], "fFeEgG");
    }
    return false;
}

// "5.2" and "6" are a width and a precision without their conversion.
bool isBareNumber(const QString& format)
{
    bool point = false;
    for (const QChar ch : format) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            continue;
        if (ch == QLatin1Char('.') && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

QString formatReal(double value, const QString& format)
{
    QString f = format.trimmed();
    if (f.isEmpty())
        return generalNotation(value);
    if (isBareNumber(f))
        f += QLatin1Char('f');
    if (!f.startsWith(QLatin1Char('%')))
        f.prepend(QLatin1Char('%'));
    const QByteArray bytes = f.toUtf8();
    if (!takesOneDoubleOnly(bytes))
        return generalNotation(value);
    char buffer[64] = {};
    if (cFormatInto(buffer, sizeof buffer, bytes.constData(), value) < 0)
        return generalNotation(value);
    return QString::fromUtf8(buffer, qsizetype(std::strlen(buffer)));
}

QString digitalText(bool value, const QString& trueText, const QString& falseText)
{
    QString text(QChar(value ? 0x25CF : 0x25CB));
    const QString& label = value ? trueText : falseText;
    if (!label.isEmpty())
        text += QLatin1Char(' ') + label;
    return text;
}

} // namespace Inpa
