#pragma once

#include <QString>

// A copy of the text in which every character fits Latin-1: typographic dashes, quotes, spaces
// and the ellipsis become their ASCII forms, anything else above U+00FF becomes "?".
QString foldToLatin1(const QString& text);
