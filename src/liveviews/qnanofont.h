#pragma once

#include <QFont>
#include <QString>

#include <memory>

// A painter font: a font file (from the resources or the disk, or one of the built-in fonts)
// with a pixel size, a letter spacing and a blur radius. The file is registered with Qt's font
// database while any copy of the font lives. GUI thread.
class QNanoFont
{
public:
    enum FontId {
        DEFAULT_FONT_NORMAL,
        DEFAULT_FONT_BOLD,
    };

    explicit QNanoFont(FontId id = DEFAULT_FONT_NORMAL);
    // A file that cannot be loaded leaves the built-in regular font in its place, with a warning.
    explicit QNanoFont(const QString& fileName);

    static QString builtInFontFile(FontId id);
    // The primary screen's logical DPI, 96 without a screen.
    static double logicalDpi();

    void setPixelSize(float pixels);
    // Converted to pixels with logicalDpi().
    void setPointSize(float points);
    void setLetterSpacing(float pixels);
    // Radius in pixels; 0 draws sharp text.
    void setBlur(float radius);

    float pixelSize() const { return m_pixelSize; }
    float letterSpacing() const { return m_letterSpacing; }
    float blur() const { return m_blur; }
    // The file the font draws with, and whether it is the one asked for.
    QString fileName() const;
    bool isLoaded() const;

    // The font as Qt draws it.
    QFont qfont() const;

private:
    struct LoadedFile;
    void load(const QString& fileName);

    std::shared_ptr<const LoadedFile> m_file;
    bool m_loaded = false;
    float m_pixelSize = 16.0f;
    float m_letterSpacing = 0.0f;
    float m_blur = 0.0f;
};
