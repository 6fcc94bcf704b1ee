#pragma once

#include "platform/windows1252.h"

#include <QString>

// EDIABAS texts arrive as bytes in no declared encoding: ASCII, UTF-8 or a Windows code page.
// Plain ASCII is taken as is, valid UTF-8 as UTF-8, anything else byte by byte as Windows-1252.
QString decodeEdiabasText(const char* bytes, qsizetype length);
