#include "inpaengine/src/runtime/output_text.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/base/printf_format.h"

#include <QByteArray>

#include <cstring>

namespace Inpa {

namespace {

QString generalNotation(double value)
{
    return QString::number(value, 'g', 6);
}

// The format comes from the script and goes to printf with exactly one double: its single
// conversion must be a floating one at the very end.
bool takesOneDoubleOnly(const QByteArray& f)
{
    const std::optional<qsizetype> at = singleConversion(f);
    return at && *at == f.size() - 1 && std::strchr("fFeEgG", f[*at]) != nullptr;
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
