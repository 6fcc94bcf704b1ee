/*
 * Carries the saved look from the settings file to the running application. load() starts from the
 * struct's defaults and overlays what the settings hold, and apply() then sets the style, the
 * palette, the font and an application-wide style sheet in turn. The static helpers turn stored
 * values into what Qt takes and keep no state.
 */
#include "shell/appearancesettings.h"

#include "shell/appsettings.h"
#include "shell/qtthemes.h"

#include <QApplication>
#include <QDebug>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

using namespace LookSettings;

bool AppearanceSettings::isSaved()
{
    return AppSettings::instance()->contains(QLatin1String(kGroup), QLatin1String(kBaseStyleKey));
}

AppearanceSettings AppearanceSettings::load()
{
    const AppSettings* s = AppSettings::instance();
    const QString group = QLatin1String(kGroup);
    AppearanceSettings r;
    // Each read passes the field's own initial value as the fallback, so a missing key leaves the
    // struct's default.
    r.baseStyle = s->value(group, QLatin1String(kBaseStyleKey), r.baseStyle).toString();
    r.colorTheme = s->value(group, QLatin1String(kColorThemeKey), r.colorTheme).toString();
    r.fontFamily = s->value(group, QLatin1String(kFontFamilyKey), r.fontFamily).toString();
    bool sizeOk = false;
    const int size = s->value(group, QLatin1String(kFontSizeKey), r.fontSize).toInt(&sizeOk);
    // A hand-edited size of 0 or text would give Qt an invalid point size.
    if (sizeOk && size > 0)
        r.fontSize = size;
    r.fontBold = s->value(group, QLatin1String(kFontBoldKey), r.fontBold).toBool();
    r.fontItalic = s->value(group, QLatin1String(kFontItalicKey), r.fontItalic).toBool();
    return r;
}

void AppearanceSettings::apply() const
{
    // The cast also fails for a plain QCoreApplication, which has no widget style or palette to
    // set.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning() << "No QApplication instance available";
        return;
    }
    // create() returns null for a style name Qt doesn't know; the current style then stays.
    if (QStyle* style = QStyleFactory::create(effectiveStyle(baseStyle)))
        QApplication::setStyle(style);

    // With a theme, the empty style argument keeps the style set just above.
    if (colorTheme.isEmpty())
        QApplication::setPalette(QPalette());
    else
        qt_themes::setTheme(colorTheme, QString());

    QApplication::setFont(makeFont(fontFamily, fontSize, fontBold, fontItalic));
    // Replaces the whole application style sheet, including rules set elsewhere.
    qApp->setStyleSheet(fontStyleSheet(fontFamily, fontSize, fontBold, fontItalic));
}

QString AppearanceSettings::effectiveStyle(const QString& baseStyle)
{
    if (baseStyle.isEmpty() || baseStyle == QLatin1String(kDefaultBaseStyle))
        return QString::fromLatin1(kBuiltInStyle);
    return baseStyle;
}

QFont AppearanceSettings::makeFont(const QString& family, int pointSize, bool bold, bool italic)
{
    QFont font(family, pointSize, bold ? 700 : 400, italic);
    return font;
}

QString AppearanceSettings::fontStyleSheet(const QString& family, int pointSize, bool bold,
                                           bool italic)
{
    // A quote or backslash in a family name would end the string early and spoil the sheet.
    QString quoted = family;
    // Backslashes go first: after the quotes, this would double the backslash just put before a
    // quote, and that quote would end the string again.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // One arg() call fills all four places in a single pass, so a "%2" inside a family name stays
    // as it is.
    return QStringLiteral("\n        QWidget { font-family: \"%1\"; font-size: %2pt; font-weight: "
                          "%3; font-style: %4; }\n    ")
        .arg(quoted, QString::number(pointSize),
             bold ? QStringLiteral("bold") : QStringLiteral("normal"),
             italic ? QStringLiteral("italic") : QStringLiteral("normal"));
}
