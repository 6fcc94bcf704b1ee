#pragma once

#include <QString>

// The key form of a German text: trimmed, every inner run of white space one blank.
inline QString simplifiedCopy(const QString& text)
{
    return text.simplified();
}
