/*
 * Checks the background colour that is derived from an optional theme. Small builders make light
 * and dark themes in which single colours can be left invalid, and a table walks through the order
 * of fallbacks: crust, then mantle, then a darkened base, then black. A dark theme instead mixes
 * its base with some of its text colour.
 */
#include "shell/mdibackground.h"

#include <QTest>

using qt_themes::Theme;

namespace {

const QColor kLightBase(0xee, 0xee, 0xf5);
const QColor kDarkText(0x30, 0x30, 0x40);

// An invalid QColor passed here stands for a colour the theme lacks, which is how the rows reach
// each fallback.
Theme light(QColor crust, QColor mantle, QColor base = kLightBase)
{
    Theme t;
    t.primary = QColor(0x88, 0x44, 0xcc);
    t.text = kDarkText;
    t.base = base;
    t.mantle = mantle;
    t.crust = crust;
    return t;
}

Theme dark(QColor base)
{
    Theme t;
    t.primary = QColor(0xb8, 0x90, 0xf0);
    t.text = QColor(0xe0, 0xe0, 0xf0);
    t.base = base;
    t.mantle = QColor(0x18, 0x19, 0x22);
    t.crust = QColor(0x11, 0x12, 0x18);
    return t;
}

} // namespace

// QTest stores table columns as QVariant, which needs this type to be known to the meta-type
// system.
Q_DECLARE_METATYPE(std::optional<Theme>)

class TestMdiBackground : public QObject
{
    Q_OBJECT
private slots:
    void colourFollowsTheTheme_data();
    void colourFollowsTheTheme();
    void lightThemeWithBaseOnlyDarkensIt();
};

void TestMdiBackground::colourFollowsTheTheme_data()
{
    QTest::addColumn<std::optional<Theme>>("theme");
    QTest::addColumn<QString>("colour");

    QTest::newRow("no theme") << std::optional<Theme>() << "#000000";
    QTest::newRow("light: crust") << std::optional<Theme>(
        light(QColor(0xdc, 0xdc, 0xe6), QColor(0xe6, 0xe6, 0xef)))
                                  << "#dcdce6";
    QTest::newRow("light: mantle without crust")
        << std::optional<Theme>(light(QColor(), QColor(0xe6, 0xe6, 0xef))) << "#e6e6ef";
    QTest::newRow("light: crust's alpha dropped")
        << std::optional<Theme>(light(QColor(0xdc, 0xdc, 0xe6, 0x40), QColor())) << "#dcdce6";
    QTest::newRow("light: no surface colour at all")
        << std::optional<Theme>(light(QColor(), QColor(), QColor())) << "#000000";
    // 0.86 x (32, 34, 44) + 0.14 x (224, 224, 240) = (58.88, 60.6, 71.44).
    QTest::newRow("dark: base towards text")
        << std::optional<Theme>(dark(QColor(0x20, 0x22, 0x2c))) << "#3b3d47";
}

void TestMdiBackground::colourFollowsTheTheme()
{
    QFETCH(std::optional<Theme>, theme);
    QFETCH(QString, colour);
    const QColor result = MdiBackground::colourFor(theme);
    // HexArgb puts the alpha first, so "#dcdce6" is compared as "#ffdcdce6" and a result that is
    // not opaque fails.
    QCOMPARE(result.name(QColor::HexArgb), QStringLiteral("#ff") + colour.mid(1));
}

void TestMdiBackground::lightThemeWithBaseOnlyDarkensIt()
{
    const QColor result = MdiBackground::colourFor(light(QColor(), QColor()));
    // Same hue and saturation as the base, its value divided by 1.15.
    QCOMPARE(result.hsvHue(), kLightBase.hsvHue());
    // Components are rounded when read as integers, so a difference of one is accepted.
    QVERIFY(qAbs(result.hsvSaturation() - kLightBase.hsvSaturation()) <= 1);
    // The base's value is its largest component, 0xf5 = 245, and 24500 / 115 gives 213 in whole
    // numbers.
    QCOMPARE(result.value(), kLightBase.value() * 100 / 115);
}

QTEST_GUILESS_MAIN(TestMdiBackground)
#include "tst_mdibackground.moc"
