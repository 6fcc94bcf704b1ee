/*
 * Copies the text one UTF-16 unit at a time: the switch handles single code points, the range
 * tests below it dashes and quotes, and the rest is kept or replaced.
 */
#include "jobservices/foldtolatin1.h"

QString foldToLatin1(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        // The no-break space fits Latin-1 but is still turned into a plain space, so it must be
        // tested before the final range check.
        case 0x00A0:
        case 0x2002:
        case 0x2003:
        case 0x2009:
        case 0x202F:
            out += QLatin1Char(' ');
            continue;
        case 0x2212:
            out += QLatin1Char('-');
            continue;
        case 0x2032:
            out += QLatin1Char('\'');
            continue;
        case 0x2033:
            out += QLatin1Char('"');
            continue;
        case 0x2026:
            out += QLatin1String("...");
            continue;
        default:
            break;
        }
        if (u >= 0x2010 && u <= 0x2014)
            out += QLatin1Char('-');
        else if (u >= 0x2018 && u <= 0x201A)
            out += QLatin1Char('\'');
        else if (u >= 0x201C && u <= 0x201E)
            out += QLatin1Char('"');
        else if (u < 0x0100)
            out += c;
        else
            out += QLatin1Char('?');
    }
    return out;
}
