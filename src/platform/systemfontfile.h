#pragma once

#include <QString>

class QFont;

// The font file behind a system font, for the vector painter, which loads fonts from files
// only. GUI thread (fonts need the application's font set-up).
//
// The file to draw the font with, or an empty path when there is none; the caller then falls
// back to the painter's built-in font. On Windows the font's bytes are read through GDI and
// written into the per-user temporary folder; elsewhere fontconfig names the matching file,
// which is used where it lies (nothing is copied), and only TrueType and OpenType files count.
QString extractSystemFontFile(const QFont& font);

// "kovra_nano_" + the family with blanks (and characters no file name may hold) as "_" + ".ttf".
QString systemFontCopyFileName(const QString& family);
