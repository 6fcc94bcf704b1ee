#include "shell/windowplacement.h"

#include <QTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void firstStartFrameIsCentredWithinTheArea_data();
    void firstStartFrameIsCentredWithinTheArea();
};

void TestWindowPlacement::firstStartFrameIsCentredWithinTheArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << QRect(192, 108, 1536, 864);
    QTest::newRow("task bar on top") << QRect(0, 40, 1920, 1040) << QRect(192, 144, 1536, 832);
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
    if (available.isValid())
        QVERIFY(available.contains(placed));
}

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
