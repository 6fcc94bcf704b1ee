/*
 * Checks how AppearanceSettings reads the look from the "ui" group of the settings file and puts
 * it on the running application. load() and isSaved() are tested against keys written through
 * AppSettings, apply() against the application's style, style sheet, font and palette. init()
 * deletes the settings file before each test, but the application itself keeps whatever the
 * previous test applied. That is why the base style test sets its own starting style.
 */
#include "shell/appearancesettings.h"
#include "shell/appsettings.h"
#include "shell/qtthemes.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {
// With a style sheet set the application style is a sheet proxy without a name; drop the sheet
// for a moment to see the style underneath.
QString baseStyleName()
{
    // Kept so that the sheet can be put back unchanged, since other checks compare it.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    // Lower case, so that the comparison does not depend on how a style spells its name, such as
    // "Fusion".
    const QString name = QApplication::style()->name().toLower();
    qApp->setStyleSheet(sheet);
    return name;
}
} // namespace

class TestAppearanceSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void unsavedLookGivesDefaults();
    void loadReadsSavedKeys();
    void applyMapsBaseStyle_data();
    void applyMapsBaseStyle();
    void applySetsFontAndExactStyleSheet();
    void styleSheetQuotesFamily();
    void applyColorTheme();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Points at the shared instance and is not owned here.
    AppSettings* m_settings = nullptr;
};

void TestAppearanceSettings::initTestCase()
{
    // The work folder has to exist before instance() is called, because the settings path is fixed
    // at that first call.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    m_settings = AppSettings::instance();
}

void TestAppearanceSettings::init()
{
    // Each test, and each data row, starts without saved keys.
    QFile::remove(m_settings->filePath());
}

void TestAppearanceSettings::unsavedLookGivesDefaults()
{
    // Without a file nothing counts as saved, yet load() still has to return a complete, usable
    // look.
    QVERIFY(!AppearanceSettings::isSaved());
    const AppearanceSettings s = AppearanceSettings::load();
    QCOMPARE(s.baseStyle, QStringLiteral("default"));
    QCOMPARE(s.colorTheme, QString());
    QCOMPARE(s.fontFamily, QStringLiteral("Segoe UI"));
    QCOMPARE(s.fontSize, 9);
    QVERIFY(!s.fontBold);
    QVERIFY(!s.fontItalic);
}

void TestAppearanceSettings::loadReadsSavedKeys()
{
    m_settings->setValue("ui", "baseStyle", "windows");
    m_settings->setValue("ui", "colorTheme", "Latte");
    m_settings->setValue("ui", "fontFamily", "DejaVu Sans");
    m_settings->setValue("ui", "fontSize", 14);
    m_settings->setValue("ui", "fontBold", true);
    m_settings->setValue("ui", "fontItalic", true);
    // The keys just written turn the answer from false to true.
    QVERIFY(AppearanceSettings::isSaved());
    const AppearanceSettings s = AppearanceSettings::load();
    QCOMPARE(s.baseStyle, QStringLiteral("windows"));
    QCOMPARE(s.colorTheme, QStringLiteral("Latte"));
    QCOMPARE(s.fontFamily, QStringLiteral("DejaVu Sans"));
    QCOMPARE(s.fontSize, 14);
    QVERIFY(s.fontBold);
    QVERIFY(s.fontItalic);

    // A hand-edited size of 0 or text used to reach QFont as an invalid point size.
    m_settings->setValue("ui", "fontSize", "big");
    // Text and 0 both fall back to 9, the same size a missing key gives.
    QCOMPARE(AppearanceSettings::load().fontSize, 9);
    m_settings->setValue("ui", "fontSize", 0);
    QCOMPARE(AppearanceSettings::load().fontSize, 9);
}

void TestAppearanceSettings::applyMapsBaseStyle_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("baseStyle");
    QTest::addColumn<QString>("expected");
    // Each row names a starting style that differs from the expected one where a change is due, so
    // an apply() that did nothing would fail.
    QTest::newRow("default") << "windows"
                             << "default"
                             << "fusion";
    // An empty base style has to behave like "default" and select Fusion.
    QTest::newRow("empty") << "windows"
                           << ""
                           << "fusion";
    QTest::newRow("named") << "fusion"
                           << "windows"
                           << "windows";
    // An unknown name must leave the current style in place, so start and expected are the same
    // here.
    QTest::newRow("unknown keeps") << "windows"
                                   << "nosuchstyle"
                                   << "windows";
}

void TestAppearanceSettings::applyMapsBaseStyle()
{
    QFETCH(QString, start);
    QFETCH(QString, baseStyle);
    QFETCH(QString, expected);
    // The application takes ownership of the style object passed to it.
    QApplication::setStyle(QStyleFactory::create(start));
    AppearanceSettings s;
    s.baseStyle = baseStyle;
    s.apply();
    // Goes through the helper because style() alone has no usable name while a style sheet is set.
    QCOMPARE(baseStyleName(), expected);
}

void TestAppearanceSettings::applySetsFontAndExactStyleSheet()
{
    AppearanceSettings s;
    s.fontFamily = QStringLiteral("X");
    s.fontSize = 11;
    s.fontBold = true;
    s.apply();
    // Compares the whole text, including the line breaks and indentation, so a change of layout in
    // the sheet fails here too.
    QCOMPARE(qApp->styleSheet(),
             QStringLiteral("\n        QWidget { font-family: \"X\"; font-size: 11pt; font-weight: "
                            "bold; font-style: normal; }\n    "));
    // The same values have to reach the application font, not only the sheet.
    QCOMPARE(QApplication::font().family(), QStringLiteral("X"));
    QCOMPARE(QApplication::font().pointSize(), 11);
    QCOMPARE(QApplication::font().weight(), QFont::Bold);
    QVERIFY(!QApplication::font().italic());

    // Applies a second look over the first with bold off and italic on, to show that nothing of
    // the earlier one stays behind.
    s.fontBold = false;
    s.fontItalic = true;
    s.fontSize = 9;
    s.apply();
    QCOMPARE(qApp->styleSheet(),
             QStringLiteral("\n        QWidget { font-family: \"X\"; font-size: 9pt; font-weight: "
                            "normal; font-style: italic; }\n    "));
    QCOMPARE(QApplication::font().weight(), QFont::Normal);
    QVERIFY(QApplication::font().italic());
}

void TestAppearanceSettings::styleSheetQuotesFamily()
{
    // A quote in the family used to close the string and break the whole sheet.
    const QString sheet
        = AppearanceSettings::fontStyleSheet(QStringLiteral("A\"B"), 9, false, false);
    // The family A"B has to appear in the sheet as "A\"B", with the inner quote escaped.
    QVERIFY(sheet.contains(QStringLiteral("font-family: \"A\\\"B\";")));
}

void TestAppearanceSettings::applyColorTheme()
{
    // The theme is looked up by file name, so "Night" needs Night.json in this folder below the
    // work folder.
    m_work->writeFile("themes/qt_themes/Night.json",
                      "{\"primary\": \"#6f9be8\", \"text\": \"#d0d6e8\", \"base\": \"#20222c\"}");
    AppearanceSettings s;
    s.colorTheme = QStringLiteral("Night");
    s.apply();
    // The window colour comes from the theme's "base" entry.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#20222c"));
    // After apply(), an empty name yields the theme just set.
    QCOMPARE(qt_themes::getTheme(QString())->primary, QColor("#6f9be8"));

    s.colorTheme = QStringLiteral("Missing");
    // Has to be registered before apply(). The test also fails if this warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Cannot find theme: \"Missing.json\"");
    s.apply();
    // A theme that cannot be found leaves the colours of the previous one in place.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#20222c"));

    s.colorTheme.clear();
    s.apply();
    // Clearing the theme has to take its palette away again. The resulting colour is left open, as
    // it depends on the style.
    QVERIFY(QApplication::palette().color(QPalette::Window) != QColor("#20222c"));
}

QTEST_MAIN(TestAppearanceSettings)
#include "tst_appearancesettings.moc"
