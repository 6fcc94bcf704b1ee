/*
 * Checks an MDI area that records the working directory in a file and paints a logo as its
 * background. Each test sets up a temporary working directory first, since constructing the area
 * already writes the file and looks for the logo. Resizes are followed through a subclass that
 * counts the settled ones, so a test can wait for the rescale before it looks at the background
 * texture.
 */
#include "shell/ui/mdiarea.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

namespace {

// Counts the calls and still passes each on to the base class, so the logo is rescaled as usual.
class CountingArea : public MdiArea
{
public:
    int done = 0;
    void resizeDone() override
    {
        ++done;
        MdiArea::resizeDone();
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one in a failed
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestMdiArea : public QObject
{
    Q_OBJECT
private slots:
    void workingDirectoryFileHoldsExactlyThePath();
    void unwritableWorkingDirectoryFileStillGivesAnArea();
    void resizesSettleIntoOneRescale();
    void logoFillsTheWidthOnceResized_data();
    void logoFillsTheWidthOnceResized();
};

void TestMdiArea::workingDirectoryFileHoldsExactlyThePath()
{
    testsupport::TempWorkDir dir;
    // The file used to be rewritten in place, so a longer old text left its tail behind.
    const QString stale = QDir::currentPath() + "/a/much/longer/path/from/an/earlier/run";
    dir.writeFile("data2.txt", stale.toUtf8());
    MdiArea area;
    QCOMPARE(readAll(dir.filePath("data2.txt")), QDir::currentPath().toUtf8());
}

void TestMdiArea::unwritableWorkingDirectoryFileStillGivesAnArea()
{
    testsupport::TempWorkDir dir;
    QVERIFY(QDir().mkdir("data2.txt")); // a folder in its place: opening fails even as root
    // Has to exist before the area, whose constructor logs the warning.
    testsupport::LogCollector log;
    MdiArea area;
    QVERIFY2(log.contains("data2.txt", log4cplus::WARN_LOG_LEVEL, "windowhost"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(!area.hasLogo());
    QVERIFY(QFileInfo(dir.filePath("data2.txt")).isDir());
}

void TestMdiArea::resizesSettleIntoOneRescale()
{
    testsupport::TempWorkDir dir;
    CountingArea area;
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTRY_COMPARE(area.done, 1);

    // Showing the area counted as one settled resize, so counting starts again here.
    area.done = 0;
    area.resize(310, 200);
    area.resize(320, 210);
    area.resize(330, 220);
    QTRY_COMPARE(area.done, 1);
    // Waiting three settle periods gives a late second call time to show up.
    QTest::qWait(3 * MdiArea::kResizeSettleMs);
    QCOMPARE(area.done, 1);
}

void TestMdiArea::logoFillsTheWidthOnceResized_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("jpg") << "logo.jpg" << QByteArray("JPG");
    QTest::newRow("png fallback") << "logo.png" << QByteArray("PNG");
}

void TestMdiArea::logoFillsTheWidthOnceResized()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, format);
    testsupport::TempWorkDir dir;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QVERIFY(logo.save(dir.filePath(fileName), format.constData()));

    CountingArea area;
    QVERIFY(area.hasLogo());
    QCOMPARE(area.background().texture().size(), QSize(40, 20));
    area.resize(400, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTRY_VERIFY(area.done > 0);
    // Scaled by 400 / 40 = 10, the height becomes 20 * 10 = 200. The width alone decides, and the
    // area's 300 is not filled.
    QCOMPARE(area.background().texture().size(), QSize(400, 200));

    // A theme colour set meanwhile gives way to the logo at the next settled resize.
    area.setBackground(QBrush(Qt::black));
    // Read before the resize, so the wait below needs a call that came after it.
    const int before = area.done;
    area.resize(200, 300);
    QTRY_VERIFY(area.done > before);
    QCOMPARE(area.background().texture().size(), QSize(200, 100));
}

QTEST_MAIN(TestMdiArea)
#include "tst_mdiarea.moc"
