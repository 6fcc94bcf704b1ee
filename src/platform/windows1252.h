#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Code page 1252, the "ANSI" text of Western Windows installations, which EDIABAS and its
// configuration files use. Qt has no codec for it without ICU. Any thread.

// One character per byte; the five bytes the code page leaves undefined keep their own value.
QString fromWindows1252(const char* bytes, qsizetype length);

// The byte of one character, or -1 when the code page has no form for it.
int windows1252Byte(QChar c);
// False when a character has no form in the code page; firstUnmapped (may be null) then gets
// its index and out stays unchanged.
bool toWindows1252(QStringView text, QByteArray* out, qsizetype* firstUnmapped = nullptr);
