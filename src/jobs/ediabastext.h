#pragma once

#include <QString>

// EDIABAS texts arrive as bytes in no declared encoding: ASCII, UTF-8 or a Windows code page.
// Plain ASCII is taken as is, valid UTF-8 as UTF-8, anything else byte by byte as Windows-1252.
QString decodeEdiabasText(const char* bytes, qsizetype length);

// One character per byte through code page 1252; its five undefined bytes keep their own value.
QString fromWindows1252(const char* bytes, qsizetype length);
