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
#include <QThread>
#include <QtTest>

#include <atomic>

using qt_themes::Theme;

namespace {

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
        o.insert(QLatin1String(key), QColor(10 + i * 3, 40 + i * 2, 90 + i).name());
        ++i;
    }
    o.insert(QStringLiteral("text"), QStringLiteral("#e0e0f0"));
    o.insert(QStringLiteral("base"), QStringLiteral("#20222c"));
    o.insert(QStringLiteral("primary"), QStringLiteral("#b890f0"));
    return o;
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson();
}

QString themesDir(const testsupport::TempWorkDir& work)
{
    return work.filePath(QStringLiteral("themes/qt_themes"));
}

class EnvGuard
{
public:
    explicit EnvGuard(const QByteArray& value) { qputenv("QT_THEMES", value); }
    ~EnvGuard() { qunsetenv("QT_THEMES"); }
};

// Field pointers let the palette table name theme colours by their field.
using Field = QColor Theme::*;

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
    void fillPaletteMapsEveryRole();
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
    numberPrimary.insert(QStringLiteral("primary"), 0xff0000);
    QJsonObject badPrimary = darkThemeJson();
    badPrimary.insert(QStringLiteral("primary"), QStringLiteral("notacolor"));

    const QString missing = QStringLiteral("Theme missing primary color:");
    const QString invalid = QStringLiteral("Invalid JSON in theme file:");
    QTest::newRow("primary missing") << json(noPrimary) << missing << QColor();
    QTest::newRow("primary a number") << json(numberPrimary) << missing << QColor();
    QTest::newRow("primary no colour") << json(badPrimary) << missing << QColor();
    QTest::newRow("top-level array")
        << QByteArray("[{\"primary\": \"#ff0000\"}]") << invalid << QColor();
    QTest::newRow("not json") << QByteArray("{\"primary\": ") << invalid << QColor();
    QTest::newRow("only primary") << QByteArray("{\"primary\": \"#112233\", \"extra\": 1}")
                                  << QString() << QColor(0x11, 0x22, 0x33);
    QTest::newRow("argb primary") << QByteArray("{\"primary\": \"#80ff0000\"}") << QString()
                                  << QColor(255, 0, 0, 128);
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
    QVERIFY(*theme == expected);
}

void TestQtThemes::unreadableFileWarns()
{
    testsupport::TempWorkDir work;
    const QString path = work.filePath(QStringLiteral("missing.json"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Cannot open theme file: \".*missing"
                                                           "\\.json\"$")));
    QVERIFY(!qt_themes::loadThemeFile(path));
}

void TestQtThemes::searchPathsAreUniqueIgnoringCase()
{
    const QString appThemes = QCoreApplication::applicationDirPath() + "/themes/qt_themes";
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    {
        EnvGuard env{ QByteArray() };
        QCOMPARE(qt_themes::themeSearchPaths(), QStringList{ appThemes });
    }
    const QString sep = QDir::listSeparator();
    const QString other = QDir::tempPath() + "/extra";
    {
        EnvGuard env((appThemes.toUpper() + sep + sep + other + "/./" + sep + other).toLocal8Bit());
        QCOMPARE(qt_themes::themeSearchPaths(), (QStringList{ appThemes, other }));
    }
    QVERIFY(QDir::setCurrent(previous));

    testsupport::TempWorkDir work;
    EnvGuard env((other + sep + QDir::tempPath()).toLocal8Bit());
    QCOMPARE(qt_themes::themeSearchPaths(),
             (QStringList{ appThemes, QDir::cleanPath(themesDir(work)), other,
                           QDir::cleanPath(QDir::tempPath()) }));
}

void TestQtThemes::firstFolderHoldingTheNameDecides()
{
    testsupport::TempWorkDir work;
    QTemporaryDir envDir;
    EnvGuard env(envDir.path().toLocal8Bit());
    work.writeFile(QStringLiteral("themes/qt_themes/broken.json"), "{ nope");
    QJsonObject later = darkThemeJson();
    later.insert(QStringLiteral("primary"), QStringLiteral("#00ff00"));
    QDir().mkpath(envDir.path());
    QFile f(envDir.filePath(QStringLiteral("broken.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json(later));
    f.close();
    QFile::copy(f.fileName(), envDir.filePath(QStringLiteral("only.json")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Invalid JSON in theme file: "));
    QVERIFY(!qt_themes::getTheme(QStringLiteral("broken")));
    const auto only = qt_themes::getTheme(QStringLiteral("only"));
    QVERIFY(only);
    QCOMPARE(only->primary, QColor(0, 255, 0));
}

void TestQtThemes::nameWithSeparatorsIsNotFound()
{
    testsupport::TempWorkDir work;
    work.writeFile(QStringLiteral("themes/outside.json"), json(darkThemeJson()));
    // A name with "../" used to be joined into the path and read a file outside the folders.
    QTest::ignoreMessage(QtWarningMsg, "Cannot find theme: \"../outside.json\"");
    QVERIFY(!qt_themes::getTheme(QStringLiteral("../outside")));
}

void TestQtThemes::fillPaletteMapsEveryRole()
{
    testsupport::TempWorkDir work;
    const auto theme = qt_themes::loadThemeFile(work.writeFile("d.json", json(darkThemeJson())));
    QVERIFY(theme);
    QVERIFY(theme->isDark());
    QPalette palette;
    qt_themes::fillPalette(palette, *theme);

    QColor bright = theme->text;
    float h, s, v, a;
    bright.getHsvF(&h, &s, &v, &a);
    bright = QColor::fromHsvF(h, s, 1.0f - v, a);

    struct Row
    {
        QPalette::ColorRole role;
        Field active, inactive, disabled;
    };
    const Row rows[] = {
        { QPalette::Window, &Theme::base, &Theme::base, &Theme::base },
        { QPalette::WindowText, &Theme::text, &Theme::text, &Theme::overlay1 },
        { QPalette::Base, &Theme::mantle, &Theme::mantle, &Theme::base },
        { QPalette::AlternateBase, &Theme::base, &Theme::base, &Theme::base },
        { QPalette::Text, &Theme::text, &Theme::text, &Theme::overlay1 },
        { QPalette::PlaceholderText, &Theme::overlay1, &Theme::overlay1, &Theme::overlay1 },
        { QPalette::Button, &Theme::base, &Theme::base, &Theme::base },
        { QPalette::ButtonText, &Theme::text, &Theme::text, &Theme::overlay1 },
        { QPalette::ToolTipBase, &Theme::mantle, &Theme::mantle, &Theme::mantle },
        { QPalette::ToolTipText, &Theme::overlay2, &Theme::overlay2, &Theme::overlay2 },
        { QPalette::Highlight, &Theme::primary, &Theme::surface1, &Theme::surface2 },
        { QPalette::Link, &Theme::secondary, &Theme::surface1, &Theme::surface0 },
        { QPalette::LinkVisited, &Theme::secondary, &Theme::surface1, &Theme::surface0 },
        { QPalette::Light, &Theme::crust, &Theme::crust, &Theme::crust },
        { QPalette::Midlight, &Theme::mantle, &Theme::mantle, &Theme::mantle },
        { QPalette::Mid, &Theme::surface0, &Theme::surface0, &Theme::surface0 },
        { QPalette::Dark, &Theme::surface1, &Theme::surface1, &Theme::surface1 },
        { QPalette::Shadow, &Theme::overlay0, &Theme::overlay0, &Theme::overlay0 },
    };
    for (const Row& row : rows) {
        const QByteArray role = QByteArray::number(int(row.role));
        const char* what = role.constData();
        QVERIFY2(palette.color(QPalette::Active, row.role) == (*theme).*row.active, what);
        QVERIFY2(palette.color(QPalette::Inactive, row.role) == (*theme).*row.inactive, what);
        QVERIFY2(palette.color(QPalette::Disabled, row.role) == (*theme).*row.disabled, what);
    }
    // #b890f0 is brighter than half, so highlighted text takes mantle.
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText), theme->mantle);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText), theme->mantle);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::HighlightedText), theme->surface0);
    QCOMPARE(palette.color(QPalette::Active, QPalette::BrightText), bright);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::BrightText), bright);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::BrightText), theme->mantle);
}

void TestQtThemes::fillPaletteLightThemeAndDerivedColors_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("primary");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("highlightIsMantle");

    const QColor dim(0x30, 0x30, 0x40);
    const QColor light(0xee, 0xee, 0xf5);
    QTest::newRow("light, primary 0.5")
        << dim << light << QColor::fromHsvF(0.7f, 0.6f, 0.5f) << false << false;
    QTest::newRow("equal values count as light")
        << QColor(0x80, 0x10, 0x10) << QColor(0x10, 0x10, 0x80) << QColor::fromHsvF(0.1f, 1, 0.51f)
        << false << true;
    QTest::newRow("dark, primary 0.49")
        << light << dim << QColor::fromHsvF(0.3f, 0.5f, 0.49f) << true << false;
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
    t.mantle = QColor(1, 2, 3);
    t.crust = QColor(4, 5, 6);
    QCOMPARE(t.isDark(), dark);
    QPalette palette;
    qt_themes::fillPalette(palette, t);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), dark ? t.mantle : t.crust);
    QCOMPARE(palette.color(QPalette::Active, QPalette::AlternateBase), dark ? t.base : t.mantle);
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText),
             highlightIsMantle ? t.mantle : t.text);
    // Colours the file left out are used as they are: invalid.
    QVERIFY(!palette.color(QPalette::Active, QPalette::Link).isValid());
}

void TestQtThemes::currentThemeSurvivesApplyWithoutTheme()
{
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

    qt_themes::applyTheme(std::nullopt);
    QVERIFY(QApplication::palette().color(QPalette::Window) != theme->base);
    QVERIFY(qt_themes::getTheme(QString()) == theme);
}

void TestQtThemes::setThemeWithUnknownNameChangesNothing()
{
    testsupport::TempWorkDir work;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
    QPalette custom;
    custom.setColor(QPalette::Window, QColor(12, 34, 56));
    QApplication::setPalette(custom);

    QTest::ignoreMessage(QtWarningMsg, "Cannot find theme: \"nope.json\"");
    qt_themes::setTheme(QStringLiteral("nope"), QStringLiteral("fusion"));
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

    qt_themes::setTheme(QString(), QStringLiteral("windows"));
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    QVERIFY(QApplication::palette().color(QPalette::Window) != QColor(QStringLiteral("#20222c")));
    QCOMPARE(qt_themes::getTheme(QString())->base, QColor(QStringLiteral("#20222c")));
}

void TestQtThemes::runScan(QList<QMap<QString, Theme>>& results)
{
    std::atomic_bool scannerGone{ false };
    std::atomic_bool threadGone{ false };
    QObject receiver;
    auto* scanner = new ThemeScanner;
    connect(scanner, &ThemeScanner::themesReady, &receiver,
            [&results](const QMap<QString, Theme>& themes) { results << themes; });
    connect(scanner, &QObject::destroyed, [&scannerGone] { scannerGone = true; });
    scanner->start();
    // The thread cannot quit before this thread's event loop runs, so the scanner is still alive.
    connect(scanner->thread(), &QObject::destroyed, [&threadGone] { threadGone = true; });
    QTRY_VERIFY(scannerGone && threadGone);
}

void TestQtThemes::scannerEmitsEmptyMapOnceAndDeletesItself()
{
    testsupport::TempWorkDir work;
    EnvGuard env(work.filePath("absent").toLocal8Bit());
    QList<QMap<QString, Theme>> results;
    runScan(results);
    if (QTest::currentTestFailed())
        return;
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

    work.writeFile("themes/qt_themes/broken.json", "[1, 2]");
    work.writeFile("themes/qt_themes/twice.json", json(first));
    work.writeFile("themes/qt_themes/Upper.JSON", json(first));
    work.writeFile("themes/qt_themes/notes.txt", json(first));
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
    QCOMPARE(themes.keys(), (QStringList{ "Upper", "alpha", "broken", "twice" }));
    QCOMPARE(themes.value("broken").primary, QColor("#222222"));
    QCOMPARE(themes.value("twice").primary, QColor("#111111"));
}

void TestQtThemes::shippedThemesAreComplete()
{
    const QDir dir(qEnvironmentVariable("KOVR0_SOURCE_DIR") + "/themes/qt_themes");
    const QStringList files = dir.entryList({ "*.json" }, QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{ "kovr0-dark.json", "kovr0-light.json" }));
    for (const QString& file : files) {
        const auto theme = qt_themes::loadThemeFile(dir.filePath(file));
        QVERIFY2(theme, qPrintable(file));
        for (const QColor& c :
             { theme->primary,  theme->secondary, theme->magenta,  theme->red,      theme->orange,
               theme->yellow,   theme->green,     theme->cyan,     theme->blue,     theme->text,
               theme->subtext1, theme->subtext0,  theme->overlay2, theme->overlay1, theme->overlay0,
               theme->surface2, theme->surface1,  theme->surface0, theme->base,     theme->mantle,
               theme->crust })
            QVERIFY2(c.isValid(), qPrintable(file));
        QCOMPARE(theme->isDark(), file.contains("dark"));
    }
}

QTEST_MAIN(TestQtThemes)
#include "tst_qtthemes.moc"
