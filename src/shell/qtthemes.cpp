/*
 * Finds colour themes by name, reads their JSON files and puts them on the application as a
 * palette. A named theme passes from setTheme() through getTheme() and the file readers to
 * applyTheme(), which has fillPalette() map its colours to palette roles. The application object
 * remembers the last applied theme in a dynamic property, and getTheme() with an empty name reads
 * it back. Nothing else is cached, so a changed file takes effect the next time its theme is set.
 */
#include "shell/qtthemes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStyle>
#include <QStyleFactory>

#include <climits>

namespace qt_themes {

namespace {

// Property of the application object that applyTheme() writes and getTheme() reads; both must use
// the same name.
const char kThemeProperty[] = "theme";
const char kThemesSubFolder[] = "/themes/qt_themes";

QColor colorOf(const QJsonObject& object, const char* key)
{
    // A missing key, a value that is not a string and a string QColor can't parse all end as an
    // invalid colour, not as an error.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? QColor(value.toString()) : QColor();
}

// Absent colours are left invalid here; readThemeFile() decides afterwards whether the theme is
// usable.
Theme themeFromJson(const QJsonObject& o)
{
    Theme t;
    t.primary = colorOf(o, "primary");
    t.secondary = colorOf(o, "secondary");
    t.magenta = colorOf(o, "magenta");
    t.red = colorOf(o, "red");
    t.orange = colorOf(o, "orange");
    t.yellow = colorOf(o, "yellow");
    t.green = colorOf(o, "green");
    t.cyan = colorOf(o, "cyan");
    t.blue = colorOf(o, "blue");
    t.text = colorOf(o, "text");
    t.subtext1 = colorOf(o, "subtext1");
    t.subtext0 = colorOf(o, "subtext0");
    t.overlay2 = colorOf(o, "overlay2");
    t.overlay1 = colorOf(o, "overlay1");
    t.overlay0 = colorOf(o, "overlay0");
    t.surface2 = colorOf(o, "surface2");
    t.surface1 = colorOf(o, "surface1");
    t.surface0 = colorOf(o, "surface0");
    t.base = colorOf(o, "base");
    t.mantle = colorOf(o, "mantle");
    t.crust = colorOf(o, "crust");
    return t;
}

QApplication* widgetApplication()
{
    // Null when there is no application object, and also when it is not a widget application.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// QColor keeps HSV channels in 16 bits and rounds 0.5 up when storing it, so "greater than 0.5"
// is decided at that precision; otherwise a value of exactly 0.5 would count as brighter.
bool valueAboveHalf(const QColor& color)
{
    // A value of 0.5 is stored as 32768 of 65535 and reads back as about 0.500008. Both sides
    // round to 32768, so it does not count as above half.
    return qRound(color.valueF() * USHRT_MAX) > qRound(0.5 * USHRT_MAX);
}

// Keeps hue, saturation and alpha and mirrors the brightness: a light grey of value 0.8 becomes a
// dark grey of 0.2. An invalid colour is passed through unchanged.
QColor invertedValue(const QColor& color)
{
    if (!color.isValid())
        return color;
    float h = 0, s = 0, v = 0, a = 0;
    // Greys have no hue and report -1 here, which fromHsvF() accepts.
    color.getHsvF(&h, &s, &v, &a);
    return QColor::fromHsvF(h, s, 1.0f - v, a);
}

// A theme name becomes part of a file path; separators would let it leave the themes folders.
bool isPlainName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

void addSearchPath(QStringList& paths, const QString& path)
{
    // Cleaning comes before the comparison, so that one folder written with a trailing or doubled
    // slash is not listed twice. A duplicate keeps its earlier, higher place in the search order.
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty() || paths.contains(cleaned, Qt::CaseInsensitive))
        return;
    paths.append(cleaned);
}

QStringList themeSearchPaths()
{
    QStringList paths;
    addSearchPath(paths, QCoreApplication::applicationDirPath() + QLatin1String(kThemesSubFolder));
    addSearchPath(paths, QDir::currentPath() + QLatin1String(kThemesSubFolder));
    // May name several folders, parted by ";" on Windows and ":" elsewhere. An unset variable
    // yields no entries.
    const QString env = QString::fromLocal8Bit(qgetenv("QT_THEMES"));
    for (const QString& entry : env.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        addSearchPath(paths, entry);
    return paths;
}

std::optional<Theme> readThemeFile(const QString& path, ThemeFileError* error)
{
    // Sets the reason, if the caller wants one, and gives the empty result that each failing step
    // returns.
    auto fail = [error](ThemeFileError e) {
        if (error)
            *error = e;
        return std::optional<Theme>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(ThemeFileError::CannotOpen);
    const QByteArray data = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    // A file holding a JSON array parses without error but is no theme, so it is reported as
    // invalid too.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(ThemeFileError::InvalidJson);
    const Theme theme = themeFromJson(doc.object());
    if (!theme.isValid())
        return fail(ThemeFileError::MissingPrimary);
    // Success also overwrites the caller's variable, so a reason left from an earlier call can't
    // be mistaken for a new one.
    if (error)
        *error = ThemeFileError::None;
    return theme;
}

std::optional<Theme> loadThemeFile(const QString& path)
{
    ThemeFileError error = ThemeFileError::None;
    std::optional<Theme> theme = readThemeFile(path, &error);
    switch (error) {
    case ThemeFileError::CannotOpen:
        qWarning() << "Cannot open theme file:" << path;
        break;
    case ThemeFileError::InvalidJson:
        qWarning() << "Invalid JSON in theme file:" << path;
        break;
    case ThemeFileError::MissingPrimary:
        qWarning() << "Theme missing primary color:" << path;
        break;
    case ThemeFileError::None:
        break;
    }
    return theme;
}

std::optional<Theme> getTheme(const QString& name)
{
    if (name.isEmpty()) {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return std::nullopt;
        const QVariant current = app->property(kThemeProperty);
        // Before any theme has been applied the property is unset, and its invalid variant can't
        // be converted.
        if (!current.canConvert<Theme>())
            return std::nullopt;
        return current.value<Theme>();
    }

    const QString fileName = name + QLatin1String(".json");
    // A name with a separator skips the search and gets the same warning as a theme that doesn't
    // exist.
    if (isPlainName(name)) {
        for (const QString& folder : themeSearchPaths()) {
            const QString path = folder + QDir::separator() + fileName;
            // The first match ends the search even if it can't be read, so a broken file hides a
            // good one in a later folder.
            if (QFileInfo(path).isFile())
                return loadThemeFile(path);
        }
    }
    qWarning() << "Cannot find theme:" << fileName;
    return std::nullopt;
}

void fillPalette(QPalette& palette, const Theme& t)
{
    // Text on the selection depends on how bright the selection colour is: a primary of value 0.9
    // takes the mantle colour, one of 0.4 the text colour.
    const QColor highlightedText = valueAboveHalf(t.primary) ? t.mantle : t.text;
    const QColor brightText = invertedValue(t.text);
    const bool dark = t.isDark();

    auto all = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setBrush(QPalette::All, role, QBrush(color));
    };
    auto in = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role,
                         const QColor& color) { palette.setBrush(group, role, QBrush(color)); };

    // These calls write all three colour groups, so they must come before the Inactive and
    // Disabled ones below, which they would otherwise overwrite.
    all(QPalette::Base, dark ? t.mantle : t.crust);
    all(QPalette::AlternateBase, dark ? t.base : t.mantle);
    all(QPalette::Window, t.base);
    all(QPalette::WindowText, t.text);
    all(QPalette::PlaceholderText, t.overlay1);
    all(QPalette::Text, t.text);
    all(QPalette::Button, t.base);
    all(QPalette::ButtonText, t.text);
    all(QPalette::BrightText, brightText);
    all(QPalette::ToolTipBase, t.mantle);
    all(QPalette::ToolTipText, t.overlay2);
    all(QPalette::Highlight, t.primary);
    all(QPalette::HighlightedText, highlightedText);
    all(QPalette::Link, t.secondary);
    all(QPalette::LinkVisited, t.secondary);
    all(QPalette::Light, t.crust);
    all(QPalette::Midlight, t.mantle);
    all(QPalette::Mid, t.surface0);
    all(QPalette::Dark, t.surface1);
    all(QPalette::Shadow, t.overlay0);

    // From here on single groups are changed; roles not named again keep the colour set for all
    // groups.
    in(QPalette::Inactive, QPalette::Highlight, t.surface1);
    in(QPalette::Inactive, QPalette::Link, t.surface1);
    in(QPalette::Inactive, QPalette::LinkVisited, t.surface1);

    in(QPalette::Disabled, QPalette::WindowText, t.overlay1);
    in(QPalette::Disabled, QPalette::Base, t.base);
    in(QPalette::Disabled, QPalette::AlternateBase, t.base);
    in(QPalette::Disabled, QPalette::Text, t.overlay1);
    in(QPalette::Disabled, QPalette::ButtonText, t.overlay1);
    in(QPalette::Disabled, QPalette::BrightText, t.mantle);
    in(QPalette::Disabled, QPalette::Highlight, t.surface2);
    in(QPalette::Disabled, QPalette::HighlightedText, t.surface0);
    in(QPalette::Disabled, QPalette::Link, t.surface0);
    in(QPalette::Disabled, QPalette::LinkVisited, t.surface0);

#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // QPalette has the Accent role only from Qt 6.6 on.
    all(QPalette::Accent, t.secondary);
    in(QPalette::Inactive, QPalette::Accent, t.surface1);
    in(QPalette::Disabled, QPalette::Accent, t.surface2);
#endif
}

void applyTheme(const std::optional<Theme>& theme, const QString& style)
{
    QApplication* app = widgetApplication();
    if (!app) {
        qWarning() << "No QApplication instance available";
        return;
    }
    registerThemeMetaType();
    if (!style.isEmpty()) {
        // An unknown style name gives null; the current style stays and the palette is still set.
        if (QStyle* created = QStyleFactory::create(style))
            QApplication::setStyle(created);
    }
    if (theme) {
        QPalette palette;
        fillPalette(palette, *theme);
        QApplication::setPalette(palette);
        app->setProperty(kThemeProperty, QVariant::fromValue(*theme));
    } else {
        QApplication::setPalette(QPalette());
    }
}

void setTheme(const QString& name, const QString& style)
{
    // Handled before getTheme(), which takes an empty name as the last applied theme; here it
    // means going back to the default palette.
    if (name.isEmpty()) {
        applyTheme(std::nullopt, style);
        return;
    }
    // An empty result must not reach applyTheme(), which would take it as a request for the
    // default palette. getTheme() or the file reader has already warned.
    if (const std::optional<Theme> theme = getTheme(name))
        applyTheme(theme, style);
}

} // namespace qt_themes
