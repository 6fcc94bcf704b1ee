/*
 * Checks the rectangle arithmetic that places windows: the frame for a first start, a frame fitted
 * into a room, and one centred over an owner. The first two are table-driven: Qt Test runs the
 * slot with the `_data` suffix first, then the test once for each row it added. Expected
 * rectangles are written out as numbers, so screens are passed in and no window is created.
 */
#include "shell/windowplacement.h"

#include <QTest>

#include <climits>

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void firstStartFrameIsCentredWithinTheArea_data();
    void firstStartFrameIsCentredWithinTheArea();
    void fittedFrameStaysInsideTheRoom_data();
    void fittedFrameStaysInsideTheRoom();
    void centredFrameSitsOverItsOwner();
};

void TestWindowPlacement::firstStartFrameIsCentredWithinTheArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << QRect(192, 108, 1536, 864);
    QTest::newRow("task bar on top") << QRect(0, 40, 1920, 1040) << QRect(192, 144, 1536, 832);
    // Four fifths of each side, rounded down, with the rest split evenly: 1024 * 0.8 gives 819,
    // and (1024 - 819) / 2 gives a top of 102. The left edge is 1920 + 128, so the area's own
    // origin has to be added.
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(2048, 102, 1024, 819);
    QTest::newRow("left of the primary")
        << QRect(-1280, 0, 1280, 800) << QRect(-1152, 80, 1024, 640);
    QTest::newRow("no screen") << QRect() << QRect();
}

void TestWindowPlacement::firstStartFrameIsCentredWithinTheArea()
{
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    const QRect placed = WindowPlacement::firstStartFrame(available);
    QCOMPARE(placed, frame);
    // An invalid area contains nothing, so the "no screen" row can only be compared.
    if (available.isValid())
        QVERIFY(available.contains(placed));
}

void TestWindowPlacement::fittedFrameStaysInsideTheRoom_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("minimum");
    // First x the frame may use, so 400 for a column ending at 399; INT_MIN means no such limit.
    QTest::addColumn<int>("keepRightOf");
    QTest::addColumn<QRect>("fitted");
    // A room of 1000 x 600 at 100, 50; a column ends at x = 399.
    QTest::newRow("fits already") << QRect(200, 100, 400, 300) << QSize() << INT_MIN
                                  << QRect(200, 100, 400, 300);
    QTest::newRow("pulled back from the far edges")
        << QRect(900, 500, 400, 300) << QSize() << INT_MIN << QRect(700, 350, 400, 300);
    QTest::newRow("pulled in from above left")
        << QRect(0, -40, 400, 300) << QSize() << INT_MIN << QRect(100, 50, 400, 300);
    QTest::newRow("shrunk to the room")
        << QRect(300, 200, 1400, 900) << QSize(200, 100) << INT_MIN << QRect(100, 50, 1000, 600);
    QTest::newRow("shrunk no further than its minimum")
        << QRect(100, 50, 1400, 900) << QSize(1200, 700) << INT_MIN << QRect(100, 50, 1200, 700);
    QTest::newRow("grown to its minimum")
        << QRect(200, 100, 300, 200) << QSize(500, 250) << INT_MIN << QRect(200, 100, 500, 250);
    QTest::newRow("beside the column")
        << QRect(400, 50, 900, 700) << QSize(500, 300) << 400 << QRect(400, 50, 700, 600);
    // Right of the column only 1100 - 400 = 700 are left, less than the minimum of 800, so the
    // left edge gives way to 1100 - 800 = 300.
    QTest::newRow("over the column where its minimum needs it")
        << QRect(400, 50, 900, 700) << QSize(800, 300) << 400 << QRect(300, 50, 800, 600);
    QTest::newRow("never left of the column where it fits")
        << QRect(150, 50, 300, 200) << QSize() << 400 << QRect(400, 50, 300, 200);
}

void TestWindowPlacement::fittedFrameStaysInsideTheRoom()
{
    QFETCH(QRect, frame);
    QFETCH(QSize, minimum);
    QFETCH(int, keepRightOf);
    QFETCH(QRect, fitted);
    const QRect room(100, 50, 1000, 600);
    const QRect placed = WindowPlacement::fitInside(room, frame, minimum, keepRightOf);
    QCOMPARE(placed, fitted);
    // Whatever does not fit, the title bar's corner stays reachable.
    QVERIFY(room.contains(placed.topLeft()));
}

void TestWindowPlacement::centredFrameSitsOverItsOwner()
{
    const QRect screen(0, 0, 1600, 1000);
    // The owner's centre is 700, 500; half of 600 x 400 taken off gives 400, 300.
    QCOMPARE(WindowPlacement::centredOn(QRect(200, 100, 1000, 800), QSize(600, 400), screen, {}),
             QRect(400, 300, 600, 400));
    // An owner near the edge still leaves the window on the screen.
    QCOMPARE(WindowPlacement::centredOn(QRect(1300, 700, 400, 400), QSize(600, 400), screen, {}),
             QRect(1000, 600, 600, 400));
    // Without an owner it goes to the middle of the screen.
    QCOMPARE(WindowPlacement::centredOn(QRect(), QSize(600, 400), screen, {}),
             QRect(500, 300, 600, 400));
}

// Runs without an application object, so the tested functions must not need one.
QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
