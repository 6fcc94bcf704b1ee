/*
 * Covers a theme from JSON file to running application: parsing, the folders searched, mapping
 * colours to palette roles, applying style and palette, and the scan that collects themes in a
 * thread. Tests write theme files into a temporary working directory and sometimes a second folder
 * named by QT_THEMES, then compare what the loader, lookup or scanner returns. Style, palette,
 * current theme, environment and working directory belong to the whole process, so tests set or
 * restore what they depend on. Expected warnings are announced before the call that raises them.
 */
#include "shell/qtthemes.h"
#include "shell/themescanner.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QThread>

#include <atomic>

using qt_themes::Theme;

namespace {

// The colour names as they stand in a theme file, 21 in all; darkThemeJson() gives each one a
// value.
const char* const kKeys[]
    = { "primary",  "secondary", "magenta",  "red",      "orange",   "yellow",   "green",
        "cyan",     "blue",      "text",     "subtext1", "subtext0", "overlay2", "overlay1",
        "overlay0", "surface2",  "surface1", "surface0", "base",     "mantle",   "crust" };

// Every colour distinct; text is bright and base dark, so the theme is dark.
QJsonObject darkThemeJson()
{
    QJsonObject o;
    int i = 0;
    for (const char* key : kKeys) {
        // Each component grows with i, so no two generated colours are equal: the first is (10,
        // 40, 90), the last (70, 80, 110).
        o.insert(QLatin1String(key), QColor(10 + i * 3, 40 + i * 2, 90 + i).name());
        ++i;
    }
    // Inserting an existing key replaces its value, so these three override the generated ones and
    // the object still has 21 entries.
    o.insert(QStringLiteral("text"), QStringLiteral("#e0e0f0"));
    o.insert(QStringLiteral("base"), QStringLiteral("#20222c"));
    o.insert(QStringLiteral("primary"), QStringLiteral("#b890f0"));
    return o;
}

// A dark theme with a distinct colour in every field the palette reads.
Theme darkTheme()
{
    Theme t;
    t.primary = QColor("#b890f0");
    t.secondary = QColor("#7aa2f7");
    t.text = QColor("#e0e0f0");
    t.overlay2 = QColor("#9399b2");
    t.overlay1 = QColor("#7f849c");
    t.overlay0 = QColor("#6c7086");
    t.surface2 = QColor("#585b70");
    t.surface1 = QColor("#45475a");
    t.surface0 = QColor("#313244");
    t.base = QColor("#20222c");
    t.mantle = QColor("#181922");
    t.crust = QColor("#111218");
    return t;
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson();
}

// Only builds the path, without creating the folder. It is the place below the working directory
// where themes are looked up.
QString themesDir(const testsupport::TempWorkDir& work)
{
    return work.filePath(QStringLiteral("themes/qt_themes"));
}

// Ties QT_THEMES to a scope, so it is cleared even when a failed check returns early. The
// destructor removes the variable and does not bring back an earlier value, so guards should not
// be nested.
class EnvGuard
{
public:
    explicit EnvGuard(const QByteArray& value) { qputenv("QT_THEMES", value); }
    ~EnvGuard() { qunsetenv("QT_THEMES"); }
};

} // namespace

class TestQtThemes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsThemeFiles_data();
    void readsThemeFiles();
    void unreadableFileWarns();
    void searchPathsAreUniqueIgnoringCase();
    void firstFolderHoldingTheNameDecides();
    void nameWithSeparatorsIsNotFound();
    void fillPaletteMapsRoles_data();
    void fillPaletteMapsRoles();
    void fillPaletteFollowsTheRules();
    void fillPaletteLightThemeAndDerivedColors_data();
    void fillPaletteLightThemeAndDerivedColors();
    void currentThemeSurvivesApplyWithoutTheme();
    void setThemeWithUnknownNameChangesNothing();
    void setThemeAppliesStyleAndPalette();
    void scannerEmitsEmptyMapOnceAndDeletesItself();
    void scannerSkipsBrokenFilesAndPrefersEarlierFolders();
    void shippedThemesAreComplete();

private:
    // Runs one scan the way the theme dialog does and waits until scanner and thread are gone.
    void runScan(QList<QMap<QString, Theme>>& results);
};

void TestQtThemes::init()
{
    // Drops a value inherited from the shell that started the run, which would add folders to
    // every lookup.
    qunsetenv("QT_THEMES");
}

void TestQtThemes::readsThemeFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QColor>("primary");

    QJsonObject noPrimary = darkThemeJson();
    noPrimary.remove(QStringLiteral("primary"));
    QJsonObject numberPrimary = darkThemeJson();
    // A JSON number is not accepted as a colour, even though 0xff0000 could be read as red; it is
    // reported like a missing primary.
    numberPrimary.insert(QStringLiteral("primary"), 0xff0000);
    QJsonObject badPrimary = darkThemeJson();
    badPrimary.insert(QStringLiteral("primary"), QStringLiteral("notacolor"));

    const QString missing = QStringLiteral("Theme missing primary color:");
    const QString invalid = QStringLiteral("Invalid JSON in theme file:");
    // An invalid colour in the last column marks a row whose file must be refused; the test
    // derives the expected outcome from it.
    QTest::newRow("primary missing") << json(noPrimary) << missing << QColor();
    QTest::newRow("primary a number") << json(numberPrimary) << missing << QColor();
    QTest::newRow("primary no colour") << json(badPrimary) << missing << QColor();
    // This is well-formed JSON, but the top level has to be an object, so it gets the same warning
    // as broken text.
    QTest::newRow("top-level array")
        << QByteArray("[{\"primary\": \"#ff0000\"}]") << invalid << QColor();
    QTest::newRow("not json") << QByteArray("{\"primary\": ") << invalid << QColor();
    // The unknown key "extra" is passed over without a warning.
    QTest::newRow("only primary") << QByteArray("{\"primary\": \"#112233\", \"extra\": 1}")
                                  << QString() << QColor(0x11, 0x22, 0x33);
    // In the text form alpha comes first, so 0x80 = 128 is the alpha here, while the QColor
    // constructor takes it last.
    QTest::newRow("argb primary") << QByteArray("{\"primary\": \"#80ff0000\"}") << QString()
                                  << QColor(255, 0, 0, 128);
    // The SVG name teal is (0, 128, 128), the same colour as Qt::darkCyan.
    QTest::newRow("named primary")
        << QByteArray("{\"primary\": \"teal\"}") << QString() << QColor(Qt::darkCyan);
}

void TestQtThemes::readsThemeFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(QColor, primary);

    testsupport::TempWorkDir work;
    const QString path = work.writeFile(QStringLiteral("a.json"), content);
    // Besides silencing the warning, this makes the test fail if it never arrives. Path and text
    // are escaped because characters such as the dot in "a.json" have a meaning in a pattern, and
    // the quotes come from printing a QString through QDebug.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^%1 \"%2\"$")
                                                    .arg(QRegularExpression::escape(warning),
                                                         QRegularExpression::escape(path))));
    const std::optional<Theme> theme = qt_themes::loadThemeFile(path);
    QCOMPARE(theme.has_value(), primary.isValid());
    if (!theme)
        return;
    QCOMPARE(theme->primary, primary);
    QVERIFY(theme->isValid());
    // Every colour but "primary" was absent and stays invalid.
    Theme expected;
    expected.primary = theme->primary;
    // Compares the whole theme, so a default filled in for an absent colour would be noticed.
    QVERIFY(*theme == expected);
}

void TestQtThemes::unreadableFileWarns()
{
    testsupport::TempWorkDir work;
    const QString path = work.filePath(QStringLiteral("missing.json"));
    // Only the end of the path is matched, as the folder in front of it changes from run to run.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Cannot open theme file: \".*missing"
                                                           "\\.json\"$")));
    QVERIFY(!qt_themes::loadThemeFile(path));
}

void TestQtThemes::searchPathsAreUniqueIgnoringCase()
{
    const QString appThemes = QCoreApplication::applicationDirPath() + "/themes/qt_themes";
    const QString previous = QDir::currentPath();
    // With the application folder as working directory, both built-in search folders are the same
    // one and must be listed once.
    QVERIFY(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    {
        EnvGuard env{ QByteArray() };
        QCOMPARE(qt_themes::themeSearchPaths(), QStringList{ appThemes });
    }
    const QString sep = QDir::listSeparator();
    const QString other = QDir::tempPath() + "/extra";
    {
        // Four entries leave one new folder: the upper-case copy of the application folder is a
        // duplicate, the entry between the two separators is empty, and "/./" is cleaned away so
        // that the last two are equal.
        EnvGuard env((appThemes.toUpper() + sep + sep + other + "/./" + sep + other).toLocal8Bit());
        QCOMPARE(qt_themes::themeSearchPaths(), (QStringList{ appThemes, other }));
    }
    // All tests share one process, so the working directory has to be put back for those that
    // follow.
    QVERIFY(QDir::setCurrent(previous));

    testsupport::TempWorkDir work;
    EnvGuard env((other + sep + QDir::tempPath()).toLocal8Bit());
    // The order matters, as lookups go through the folders from first to last: application folder,
    // working directory, then the entries of QT_THEMES as they were given.
    QCOMPARE(qt_themes::themeSearchPaths(),
             (QStringList{ appThemes, QDir::cleanPath(themesDir(work)), other,
                           QDir::cleanPath(QDir::tempPath()) }));
}

void TestQtThemes::firstFolderHoldingTheNameDecides()
{
    testsupport::TempWorkDir work;
    QTemporaryDir envDir;
    EnvGuard env(envDir.path().toLocal8Bit());
    // The folder below the working directory is searched before the one from QT_THEMES, so this
    // broken file hides the good one of the same name.
    work.writeFile(QStringLiteral("themes/qt_themes/broken.json"), "{ nope");
    QJsonObject later = darkThemeJson();
    later.insert(QStringLiteral("primary"), QStringLiteral("#00ff00"));
    QDir().mkpath(envDir.path());
    QFile f(envDir.filePath(QStringLiteral("broken.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json(later));
    f.close();
    // The same content under a name found nowhere earlier shows that the second folder is searched
    // at all.
    QFile::copy(f.fileName(), envDir.filePath(QStringLiteral("only.json")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Invalid JSON in theme file: "));
    // A file that fails to load ends the lookup; the valid broken.json in the later folder is not
    // tried.
    QVERIFY(!qt_themes::getTheme(QStringLiteral("broken")));
    const auto only = qt_themes::getTheme(QStringLiteral("only"));
    QVERIFY(only);
    QCOMPARE(only->primary, QColor(0, 255, 0));
}

void TestQtThemes::nameWithSeparatorsIsNotFound()
{
    testsupport::TempWorkDir work;
    // One level above the theme folder, exactly where "../outside" would lead if it were joined to
    // that path.
    work.writeFile(QStringLiteral("themes/outside.json"), json(darkThemeJson()));
    // A name with "../" used to be joined into the path and read a file outside the folders.
    QTest::ignoreMessage(QtWarningMsg, "Cannot find theme: \"../outside.json\"");
    QVERIFY(!qt_themes::getTheme(QStringLiteral("../outside")));
}

void TestQtThemes::fillPaletteMapsRoles_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");

    // Values of darkTheme(), written out rather than read from the theme.
    const QColor base("#20222c"), mantle("#181922"), text("#e0e0f0"), primary("#b890f0");
    const QColor overlay1("#7f849c"), overlay2("#9399b2"), surface0("#313244");
    const QColor surface1("#45475a"), surface2("#585b70"), secondary("#7aa2f7");
    const int active = QPalette::Active, inactive = QPalette::Inactive;
    const int disabled = QPalette::Disabled;
    QTest::newRow("window is base") << active << int(QPalette::Window) << base;
    QTest::newRow("disabled window is base") << disabled << int(QPalette::Window) << base;
    QTest::newRow("dark: base is mantle") << active << int(QPalette::Base) << mantle;
    // Disabled fields go back to base, the colour of the window around them, while active ones in
    // a dark theme use mantle.
    QTest::newRow("disabled base is base") << disabled << int(QPalette::Base) << base;
    QTest::newRow("text") << inactive << int(QPalette::Text) << text;
    QTest::newRow("placeholder") << active << int(QPalette::PlaceholderText) << overlay1;
    QTest::newRow("tool tip text") << active << int(QPalette::ToolTipText) << overlay2;
    QTest::newRow("highlight") << active << int(QPalette::Highlight) << primary;
    // The highlight has a colour of its own in each group: primary when active, surface1 when
    // inactive, surface2 when disabled.
    QTest::newRow("inactive highlight") << inactive << int(QPalette::Highlight) << surface1;
    QTest::newRow("disabled highlight") << disabled << int(QPalette::Highlight) << surface2;
    QTest::newRow("link") << active << int(QPalette::Link) << secondary;
    // Reads LinkVisited, where the row before reads Link, so both link roles are touched.
    QTest::newRow("disabled link") << disabled << int(QPalette::LinkVisited) << surface0;
    // primary #b890f0 is brighter than half, so highlighted text takes mantle.
    QTest::newRow("highlighted text") << active << int(QPalette::HighlightedText) << mantle;
    QTest::newRow("disabled highlighted text")
        << disabled << int(QPalette::HighlightedText) << surface0;
    QTest::newRow("disabled bright text") << disabled << int(QPalette::BrightText) << mantle;
}

void TestQtThemes::fillPaletteMapsRoles()
{
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QPalette palette;
    // The palette is filled in place, starting from a default one, so a role left unset would show
    // the default colour instead of the expected one.
    qt_themes::fillPalette(palette, darkTheme());
    QCOMPARE(palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)), colour);
}

void TestQtThemes::fillPaletteFollowsTheRules()
{
    const Theme theme = darkTheme();
    QPalette palette;
    qt_themes::fillPalette(palette, theme);
    // Disabled text of every kind greys out to overlay1; enabled text is the theme's text.
    for (const QPalette::ColorRole role :
         { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        QCOMPARE(palette.color(QPalette::Disabled, role), theme.overlay1);
        QCOMPARE(palette.color(QPalette::Active, role), theme.text);
        QCOMPARE(palette.color(QPalette::Inactive, role), theme.text);
    }
    // Bright text is the text with its value turned over: same hue and saturation.
    const QColor bright = palette.color(QPalette::Active, QPalette::BrightText);
    QCOMPARE(bright.hsvHue(), theme.text.hsvHue());
    QVERIFY(qAbs(bright.hsvSaturation() - theme.text.hsvSaturation()) <= 1);
    // The text #e0e0f0 has the value 240, so bright text should come out at 255 - 240 = 15, give
    // or take one for rounding.
    QVERIFY(qAbs(bright.value() - (255 - theme.text.value())) <= 1);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::BrightText), bright);
}

void TestQtThemes::fillPaletteLightThemeAndDerivedColors_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("primary");
    QTest::addColumn<bool>("dark");
    // True where the primary is bright enough for highlighted text to take mantle; otherwise it
    // keeps the theme's text colour.
    QTest::addColumn<bool>("highlightIsMantle");

    const QColor dim(0x30, 0x30, 0x40);
    const QColor light(0xee, 0xee, 0xf5);
    // 0.5 still counts as not bright, so highlighted text stays with the text colour.
    QTest::newRow("light, primary 0.5")
        << dim << light << QColor::fromHsvF(0.7f, 0.6f, 0.5f) << false << false;
    // Brightness is compared by HSV value, the largest component: both colours have 0x80, though
    // their hues differ. A theme is dark only if its text is strictly brighter than its base.
    QTest::newRow("equal values count as light")
        << QColor(0x80, 0x10, 0x10) << QColor(0x10, 0x10, 0x80) << QColor::fromHsvF(0.1f, 1, 0.51f)
        << false << true;
    QTest::newRow("dark, primary 0.49")
        << light << dim << QColor::fromHsvF(0.3f, 0.5f, 0.49f) << true << false;
    // 0x80 is 128 / 255, about 0.502, so this grey falls just on the bright side, unlike the 0.49
    // in the row before.
    QTest::newRow("dark, primary from file #808080")
        << light << dim << QColor("#808080") << true << true;
}

void TestQtThemes::fillPaletteLightThemeAndDerivedColors()
{
    QFETCH(QColor, text);
    QFETCH(QColor, base);
    QFETCH(QColor, primary);
    QFETCH(bool, dark);
    QFETCH(bool, highlightIsMantle);

    Theme t;
    t.primary = primary;
    t.text = text;
    t.base = base;
    // Mantle and crust only need to differ from each other and from the other colours, so that the
    // checks can tell which one was picked.
    t.mantle = QColor(1, 2, 3);
    t.crust = QColor(4, 5, 6);
    QCOMPARE(t.isDark(), dark);
    QPalette palette;
    qt_themes::fillPalette(palette, t);
    // Base and alternate base shift with the kind of theme: mantle and base when dark, crust and
    // mantle when light.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), dark ? t.mantle : t.crust);
    QCOMPARE(palette.color(QPalette::Active, QPalette::AlternateBase), dark ? t.base : t.mantle);
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText),
             highlightIsMantle ? t.mantle : t.text);
    // Colours the file left out are used as they are: invalid.
    QVERIFY(!palette.color(QPalette::Active, QPalette::Link).isValid());
}

void TestQtThemes::currentThemeSurvivesApplyWithoutTheme()
{
    // The current theme is kept in this property of the application object. Clearing it removes
    // what earlier tests applied, so the lookup with an empty name, which asks for the current
    // theme, finds nothing.
    qApp->setProperty("theme", QVariant());
    QVERIFY(!qt_themes::getTheme(QString()));

    testsupport::TempWorkDir work;
    const auto theme = qt_themes::loadThemeFile(work.writeFile("t.json", json(darkThemeJson())));
    QVERIFY(theme);
    qt_themes::applyTheme(theme);
    QPalette expected;
    qt_themes::fillPalette(expected, *theme);
    QCOMPARE(QApplication::palette(), expected);
    QVERIFY(qt_themes::getTheme(QString()) == theme);

    // Applying no theme takes the theme's colours out of the palette but leaves the remembered
    // theme alone, so code that asks for the current theme still gets the last one applied.
    qt_themes::applyTheme(std::nullopt);
    QVERIFY(QApplication::palette().color(QPalette::Window) != theme->base);
    QVERIFY(qt_themes::getTheme(QString()) == theme);
}

void TestQtThemes::setThemeWithUnknownNameChangesNothing()
{
    testsupport::TempWorkDir work;
    // Starts from a style other than the requested one and a palette colour no theme here uses, so
    // that either change would be seen.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
    QPalette custom;
    custom.setColor(QPalette::Window, QColor(12, 34, 56));
    QApplication::setPalette(custom);

    QTest::ignoreMessage(QtWarningMsg, "Cannot find theme: \"nope.json\"");
    // The theme is looked up before anything is applied: if the name is not found, the style is
    // not changed either, although "fusion" exists.
    qt_themes::setTheme(QStringLiteral("nope"), QStringLiteral("fusion"));
    // Compared in lower case, so the spelling of the style's name does not matter.
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(12, 34, 56));
}

void TestQtThemes::setThemeAppliesStyleAndPalette()
{
    testsupport::TempWorkDir work;
    work.writeFile(QStringLiteral("themes/qt_themes/Mocha.json"), json(darkThemeJson()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));

    qt_themes::setTheme(QStringLiteral("Mocha"), QStringLiteral("fusion"));
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#20222c")));

    // With an empty name the style still changes and the palette loses the theme's colours, yet
    // the theme set before remains the current one.
    qt_themes::setTheme(QString(), QStringLiteral("windows"));
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    QVERIFY(QApplication::palette().color(QPalette::Window) != QColor(QStringLiteral("#20222c")));
    QCOMPARE(qt_themes::getTheme(QString())->base, QColor(QStringLiteral("#20222c")));
}

void TestQtThemes::runScan(QList<QMap<QString, Theme>>& results)
{
    // Atomic because the lambdas connected to destroyed() have no context object and run in
    // whichever thread emits the signal, while this thread reads the flags.
    std::atomic_bool scannerGone{ false };
    std::atomic_bool threadGone{ false };
    QObject receiver;
    auto* scanner = new ThemeScanner;
    // The receiver lives in this thread, so a signal emitted from the scanner's thread is queued
    // and results is changed here only.
    connect(scanner, &ThemeScanner::themesReady, &receiver,
            [&results](const QMap<QString, Theme>& themes) { results << themes; });
    connect(scanner, &QObject::destroyed, [&scannerGone] { scannerGone = true; });
    scanner->start();
    // The thread cannot quit before this thread's event loop runs, so the scanner is still alive.
    connect(scanner->thread(), &QObject::destroyed, [&threadGone] { threadGone = true; });
    // The wait also runs this thread's event loop, which delivers the queued themesReady and lets
    // the scanner's thread come to its end.
    QTRY_VERIFY(scannerGone && threadGone);
}

void TestQtThemes::scannerEmitsEmptyMapOnceAndDeletesItself()
{
    testsupport::TempWorkDir work;
    // Names a folder that does not exist; the scan has to pass over it and still report.
    EnvGuard env(work.filePath("absent").toLocal8Bit());
    QList<QMap<QString, Theme>> results;
    runScan(results);
    // A failed check inside runScan() only leaves runScan(), so the caller has to ask before it
    // reads the results.
    if (QTest::currentTestFailed())
        return;
    // An empty outcome is reported as well, and exactly once, so a listener can count on an answer
    // when there are no themes.
    QCOMPARE(results.size(), 1);
    QVERIFY(results.first().isEmpty());
}

void TestQtThemes::scannerSkipsBrokenFilesAndPrefersEarlierFolders()
{
    testsupport::TempWorkDir work;
    QTemporaryDir envDir;
    EnvGuard env(envDir.path().toLocal8Bit());
    QJsonObject first = darkThemeJson();
    first.insert(QStringLiteral("primary"), QStringLiteral("#111111"));
    QJsonObject second = darkThemeJson();
    second.insert(QStringLiteral("primary"), QStringLiteral("#222222"));

    // A JSON array, hence no theme. The later folder has a good file of the same name, and the
    // scanner, unlike getTheme(), goes on to that one.
    work.writeFile("themes/qt_themes/broken.json", "[1, 2]");
    work.writeFile("themes/qt_themes/twice.json", json(first));
    // The extension is matched without regard to case, while the map key keeps the capital letter
    // of the file name.
    work.writeFile("themes/qt_themes/Upper.JSON", json(first));
    work.writeFile("themes/qt_themes/notes.txt", json(first));
    // Readable JSON without a primary colour, so the name must be absent from the result.
    work.writeFile("themes/qt_themes/noprimary.json", "{\"text\": \"#ffffff\"}");
    auto writeEnv = [&envDir](const QString& name, const QByteArray& content) {
        QFile f(envDir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    writeEnv("broken.json", json(second));
    writeEnv("twice.json", json(second));
    writeEnv("alpha.json", json(second));

    QList<QMap<QString, Theme>> results;
    runScan(results);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(results.size(), 1);
    const QMap<QString, Theme>& themes = results.first();
    // QMap sorts its keys by character code, which puts the capital U before the lower-case names.
    // notes and noprimary are missing.
    QCOMPARE(themes.keys(), (QStringList{ "Upper", "alpha", "broken", "twice" }));
    QCOMPARE(themes.value("broken").primary, QColor("#222222"));
    // Both folders hold a valid twice.json, and the one searched first wins.
    QCOMPARE(themes.value("twice").primary, QColor("#111111"));
}

void TestQtThemes::shippedThemesAreComplete()
{
    // Reads the theme files of the source tree, so the environment variable has to name its root
    // when this test runs.
    const QDir dir(qEnvironmentVariable("KOVR0_SOURCE_DIR") + "/themes/qt_themes");
    const QStringList files = dir.entryList({ "*.json" }, QDir::Files, QDir::Name);
    // The list is compared exactly: adding, renaming or removing a shipped theme means changing
    // this line too.
    QCOMPARE(files, (QStringList{ "kovr0-dark.json", "kovr0-light.json" }));
    for (const QString& file : files) {
        const auto theme = qt_themes::loadThemeFile(dir.filePath(file));
        QVERIFY2(theme, qPrintable(file));
        // The loader accepts a file that has nothing but a primary colour, so gaps in a shipped
        // theme have to be caught here, colour by colour.
        for (const QColor& c :
             { theme->primary,  theme->secondary, theme->magenta,  theme->red,      theme->orange,
               theme->yellow,   theme->green,     theme->cyan,     theme->blue,     theme->text,
               theme->subtext1, theme->subtext0,  theme->overlay2, theme->overlay1, theme->overlay0,
               theme->surface2, theme->surface1,  theme->surface0, theme->base,     theme->mantle,
               theme->crust })
            QVERIFY2(c.isValid(), qPrintable(file));
        // Ties the file name to the colours: a name with "dark" in it needs text brighter than its
        // base, and the other must not have that.
        QCOMPARE(theme->isDark(), file.contains("dark"));
    }
}

QTEST_MAIN(TestQtThemes)
#include "tst_qtthemes.moc"
