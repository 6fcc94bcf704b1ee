/*
 * Finds a file that holds the outlines of a given font. On Windows the font is selected into a
 * device context, its bytes are read out and a copy is written to the temporary folder. Elsewhere
 * the family, weight and slant become a fontconfig pattern, and the path of the best match is
 * returned if its format is usable. Each step that fails ends in an empty path.
 */
#include "platform/systemfontfile.h"

#include <QFont>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include "platform/wholefile.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <windows.h>
#else
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

#include <memory>
#endif

// "Segoe UI" gives "kovra_nano_Segoe_UI.ttf". Weight and style are not part of the name, so the
// variants of a family share one file.
QString systemFontCopyFileName(const QString& family)
{
    QString name = family;
    for (QChar& c : name) {
        // A family is only a name: it must not lead the copy out of the temporary folder.
        if (c.isSpace() || c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return QStringLiteral("kovra_nano_") + name + QStringLiteral(".ttf");
}

#ifdef Q_OS_WIN

namespace {

// GetFontData reads from the font selected into a device context, so a memory context is made just
// for this. An empty result means failure, and every return gives back the GDI objects made so
// far.
QByteArray fontBytes(const QFont& font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return {};
    LOGFONTW description;
    ZeroMemory(&description, sizeof(description));
    description.lfHeight = -font.pointSize();
    description.lfWeight = font.weight();
    // GDI knows only italic or not, so oblique asks for italic as well.
    description.lfItalic = BYTE(font.style() != QFont::StyleNormal);
    description.lfCharSet = DEFAULT_CHARSET;
    // The field holds LF_FACESIZE characters including the terminator, so the name is cut to one
    // less. toWCharArray writes no terminator, hence the line after it.
    const QString face = font.family().left(LF_FACESIZE - 1);
    face.toWCharArray(description.lfFaceName);
    description.lfFaceName[face.size()] = 0;
    HFONT handle = CreateFontIndirectW(&description);
    if (!handle) {
        DeleteDC(dc);
        return {};
    }
    HGDIOBJ previous = SelectObject(dc, handle);
    QByteArray bytes;
    // Table 0 at offset 0 means the whole font file, and a null buffer asks for its size only.
    // Fonts without such data, such as bitmap fonts, give GDI_ERROR.
    const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
    if (size != GDI_ERROR && size != 0) {
        bytes.resize(qsizetype(size));
        if (GetFontData(dc, 0, 0, bytes.data(), size) == GDI_ERROR)
            bytes.clear();
    }
    // A font must not be deleted while it is selected, so the previous one goes back in first.
    SelectObject(dc, previous);
    DeleteObject(handle);
    DeleteDC(dc);
    return bytes;
}

} // namespace

QString extractSystemFontFile(const QFont& font)
{
    const QByteArray bytes = fontBytes(font);
    if (bytes.isEmpty())
        return {};
    // The per-user temporary folder, written whole through a temporary file and a rename, so a
    // file planted under the fixed name is replaced rather than written through.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(systemFontCopyFileName(font.family()));
    return WholeFile::write(path, bytes) ? path : QString();
}

#else

namespace {

// Lets unique_ptr release patterns through fontconfig on each early return.
struct PatternDeleter
{
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

int fontconfigSlant(QFont::Style style)
{
    switch (style) {
    case QFont::StyleItalic:
        return FC_SLANT_ITALIC;
    case QFont::StyleOblique:
        return FC_SLANT_OBLIQUE;
    case QFont::StyleNormal:
        break;
    }
    return FC_SLANT_ROMAN;
}

} // namespace

QString extractSystemFontFile(const QFont& font)
{
    if (font.family().isEmpty())
        return {};
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return {};
    const QByteArray family = font.family().toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.constData()));
    // Qt's weights are on the OpenType scale.
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(font.weight()));
    FcPatternAddInteger(pattern.get(), FC_SLANT, fontconfigSlant(font.style()));
    // Both substitutions must come before the match: the first applies the user's configuration
    // rules, the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // fontconfig returns the nearest font it has, so the file may belong to another family than
    // the one asked for.
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return {};
    // Both strings will point into the match and are not to be freed; they are valid only as long
    // as it lives.
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return {};
    // Bitmap and Type 1 fonts are no use to the painter; "CFF" is OpenType with outlines.
    if (FcPatternGetString(match.get(), FC_FONTFORMAT, 0, &format) != FcResultMatch || !format)
        return {};
    const QByteArray kind(reinterpret_cast<const char*>(format));
    if (kind != "TrueType" && kind != "CFF")
        return {};
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(file));
    const QFileInfo info(path);
    // The font list may name a file that has since gone or cannot be read, so it is checked before
    // use.
    return info.isFile() && info.isReadable() ? info.absoluteFilePath() : QString();
}

#endif
