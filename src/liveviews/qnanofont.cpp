/*
 * Turns a font file into a QFont. Loading registers the file and notes its family and face style
 * in a shared record, and qfont builds a new QFont from that record plus the size and spacing held
 * by each copy. Copies share the registration but not their sizes.
 */
#include "liveviews/qnanofont.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>

#include <cmath>

namespace {

constexpr char kLoggerName[] = "qnanopainter";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

// One registration of a font file with the application's font database; removed with the last
// font that uses it.
struct QNanoFont::LoadedFile
{
    QString fileName;
    int id = -1;
    QString family;
    QString styleName;
    int weight = QFont::Normal;
    QFont::Style style = QFont::StyleNormal;

    ~LoadedFile()
    {
        // An id of -1 marks a failed registration, which leaves nothing to remove.
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
    }
};

QNanoFont::QNanoFont(FontId id)
{
    load(builtInFontFile(id));
}

QNanoFont::QNanoFont(const QString& fileName)
{
    load(fileName);
    if (!m_loaded) {
        KLOG_WARN(logger(), "Font file %s could not be loaded; the built-in font stands in",
                  fileName);
        load(builtInFontFile(DEFAULT_FONT_NORMAL));
        // Loading the built-in font may have set this to true. It goes back to false because
        // isLoaded answers for the file asked for, while fileName now names the built-in one.
        m_loaded = false;
    }
}

QString QNanoFont::builtInFontFile(FontId id)
{
    return id == DEFAULT_FONT_BOLD ? QStringLiteral(":/qnanopainter/data/Roboto-Bold.ttf")
                                   : QStringLiteral(":/qnanopainter/data/Roboto-Regular.ttf");
}

double QNanoFont::logicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

void QNanoFont::load(const QString& fileName)
{
    auto file = std::make_shared<LoadedFile>();
    file->fileName = fileName;
    file->id = QFontDatabase::addApplicationFont(fileName);
    const QStringList families
        = file->id >= 0 ? QFontDatabase::applicationFontFamilies(file->id) : QStringList();
    m_loaded = !families.isEmpty();
    if (m_loaded) {
        file->family = families.first();
        // The face's own style, so that a bold file draws bold even where its family has others.
        const QRawFont raw(fileName, 12);
        // Without a readable face the family is still used, with normal weight and upright style.
        if (raw.isValid()) {
            file->styleName = raw.styleName();
            file->weight = raw.weight();
            file->style = raw.style();
        }
    }
    m_file = std::move(file);
}

void QNanoFont::setPixelSize(float pixels)
{
    // A zero, negative or non-finite size keeps the previous one, and setPointSize follows the
    // same rule.
    if (std::isfinite(pixels) && pixels > 0)
        m_pixelSize = pixels;
}

void QNanoFont::setPointSize(float points)
{
    // A point is 1/72 inch, so 12 points at 96 DPI give 16 pixels.
    setPixelSize(float(points * logicalDpi() / 72.0));
}

void QNanoFont::setLetterSpacing(float pixels)
{
    if (std::isfinite(pixels))
        m_letterSpacing = pixels;
}

void QNanoFont::setBlur(float radius)
{
    m_blur = std::isfinite(radius) && radius > 0 ? radius : 0.0f;
}

QString QNanoFont::fileName() const
{
    return m_file ? m_file->fileName : QString();
}

bool QNanoFont::isLoaded() const
{
    return m_loaded;
}

QFont QNanoFont::qfont() const
{
    QFont font;
    // With no family loaded, the application's default font is used, still sized and spaced below.
    if (m_file && !m_file->family.isEmpty()) {
        font.setFamilies({ m_file->family });
        font.setWeight(QFont::Weight(m_file->weight));
        font.setStyle(m_file->style);
        if (!m_file->styleName.isEmpty())
            font.setStyleName(m_file->styleName);
    }
    // Qt takes whole pixel sizes above 0: 12.6 becomes 13, and 0.4 would round to 0, so it is
    // raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(m_pixelSize))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    font.setKerning(true);
    return font;
}
