/*
 * Checks how NanoPlotFonts picks font files and sizes for the plots. One test sets an application
 * font, builds the fonts and compares sizes and file names with a data table; the other passes a
 * font without a family and expects the built-in file. The application font is shared by the whole
 * process, so it is saved when the test object is made and put back after each test.
 */
#include "liveviews/nanoplotfonts.h"

#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QTest>

class TestNanoPlotFonts : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void fontsComeFromTheSystemFilesAtTheLabelSize_data();
    void fontsComeFromTheSystemFilesAtTheLabelSize();
    void fontWithoutFileFallsBackToTheBuiltInFont();

private:
    QFont m_appFont = QGuiApplication::font();
};

void TestNanoPlotFonts::cleanup()
{
    QGuiApplication::setFont(m_appFont);
}

void TestNanoPlotFonts::fontsComeFromTheSystemFilesAtTheLabelSize_data()
{
    QTest::addColumn<int>("appPoints");
    QTest::addColumn<int>("extraFixed");
    QTest::addColumn<int>("labelPoints");
    QTest::addColumn<int>("fixedPoints");
    // A 9 point application font is raised to 12 for the labels, and the fixed font adds the extra
    // 2 to that, giving 14; 16 points stay as they are.
    QTest::newRow("small application font, line strip") << 9 << 2 << 12 << 14;
    QTest::newRow("large application font, unified plot") << 16 << 0 << 16 << 16;
}

void TestNanoPlotFonts::fontsComeFromTheSystemFilesAtTheLabelSize()
{
#ifdef Q_OS_WIN
    QSKIP("font files come through GDI on Windows");
#endif
    QFETCH(int, appPoints);
    QFETCH(int, extraFixed);
    QFETCH(int, labelPoints);
    QFETCH(int, fixedPoints);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), appPoints));
    const NanoPlotFonts fonts = NanoPlotFonts::create(extraFixed);
    QCOMPARE(fonts.labelPointSize, labelPoints);
    QCOMPARE(fonts.fixedPointSize, fixedPoints);
    QVERIFY(fonts.interfaceFont.isLoaded());
    QCOMPARE(QFileInfo(fonts.interfaceFont.fileName()).fileName(),
             QStringLiteral("DejaVuSans.ttf"));
    QVERIFY(fonts.fixedFont.isLoaded());
    // A path that starts with a colon is a Qt resource, so this demands a font file from the disk.
    QVERIFY(!fonts.fixedFont.fileName().startsWith(u':'));
    const double dpi = QNanoFont::logicalDpi();
    // At 96 dpi, 12 points are 96 * 12 / 72 = 16 pixels.
    QCOMPARE(fonts.interfaceFont.pixelSize(), float(dpi * labelPoints / 72));
    QCOMPARE(fonts.fixedFont.pixelSize(), float(dpi * fixedPoints / 72));
}

void TestNanoPlotFonts::fontWithoutFileFallsBackToTheBuiltInFont()
{
    QFont nameless;
    nameless.setFamily(QString());
    const QNanoFont font = NanoPlotFonts::fromSystemFont(nameless, 10);
    QCOMPARE(font.fileName(), QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL));
    QCOMPARE(font.pixelSize(), float(QNanoFont::logicalDpi() * 10 / 72));
}

QTEST_MAIN(TestNanoPlotFonts)
#include "tst_nanoplotfonts.moc"
