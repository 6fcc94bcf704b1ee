/*
 * Checks the values read off the lines under the pointer, one entry for each strip band. Each test
 * builds straight ramps, lays out bands over them and passes both to update() together with one
 * normalised x per band and the visible time range. The expected values follow from the ramp by
 * hand, and buildCount() tells whether an update sampled the lines again or kept the earlier
 * entries.
 */
#include "liveviews/cursorreadout.h"
#include "liveviews/line.h"

#include <QTest>

namespace {

// A line with y = 10 × x at x = 0 … 30, showing 0 … 30.
QSharedPointer<Line> ramp(const QString& name, QColor color)
{
    auto line = QSharedPointer<Line>::create();
    line->setName(name);
    line->setColor(color);
    for (int i = 0; i <= 30; ++i)
        line->appendPoint(float(i), float(10 * i), 1, 1, 1);
    // The visible range and the viewport must be set before updateTransform(), which works from
    // them. The width of 850 is the 920 of the tests' plot area less the 70 handed to
    // layoutStripBands.
    line->xMin = 0;
    line->xMax = 30;
    line->setViewport(QRect(0, 0, 850, 100));
    line->updateTransform();
    return line;
}

} // namespace

class TestCursorReadout : public QObject
{
    Q_OBJECT
private slots:
    void samplesEachBandsLineAtItsPosition();
    void samplesAgainOnlyWhenItsKeyChanges_data();
    void samplesAgainOnlyWhenItsKeyChanges();
    void aZoomUnderAStillPointerReadsTheNewTime();
};

void TestCursorReadout::samplesEachBandsLineAtItsPosition()
{
    const QList<QSharedPointer<Line>> lines{ ramp(QStringLiteral("A"), Qt::red),
                                             ramp(QStringLiteral("B"), Qt::blue) };
    const QList<StripBand> bands = layoutStripBands(QRect(0, 0, 920, 300), 70, 0, 3);
    CursorReadout readout;
    // Band 2 has no line: an empty entry.
    readout.update(bands, lines, { 0.0f, -0.5f, 0.0f }, 0, 30);
    QCOMPARE(readout.entries().size(), 3);
    // The normalised x runs from -1 to 1 over the visible range: 0 is the middle of 0 … 30, so x =
    // 15 and y = 150. In the next band -0.5 is a quarter of the way, so x = 7.5 and y = 75.
    QCOMPARE(readout.entries()[0].value, 150.0f);
    QCOMPARE(readout.entries()[0].name, QStringLiteral("A"));
    QCOMPARE(readout.entries()[0].color, QColor(Qt::red));
    QCOMPARE(readout.entries()[1].value, 75.0f);
    QCOMPARE(readout.entries()[1].color, QColor(Qt::blue));
    QCOMPARE(readout.entries()[2].value, 0.0f);
    QVERIFY(readout.entries()[2].name.isEmpty());
    // An invalid colour and an empty name mark the band without a line; the value 0 alone could
    // also be a real reading.
    QVERIFY(!readout.entries()[2].color.isValid());
    QCOMPARE(readout.buildCount(), 1);
}

void TestCursorReadout::samplesAgainOnlyWhenItsKeyChanges_data()
{
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<float>("x");
    QTest::addColumn<bool>("newLayout");
    QTest::addColumn<int>("builds");
    QTest::newRow("nothing changed") << 2 << 0 << 0.5f << false << 1;
    // The pointer moved by 0.000001, which is below the tolerance of 1e-5, so the entries are
    // kept. The next row moves it by 0.01 and must sample again.
    QTest::newRow("x within 1e-5") << 2 << 0 << 0.500001f << false << 1;
    QTest::newRow("x moved") << 2 << 0 << 0.51f << false << 2;
    QTest::newRow("band count") << 1 << 0 << 0.5f << false << 2;
    QTest::newRow("first line index") << 1 << 1 << 0.5f << false << 2;
    // All arguments equal the earlier ones here; the extra build comes from invalidate() alone.
    QTest::newRow("new layout") << 2 << 0 << 0.5f << true << 2;
}

void TestCursorReadout::samplesAgainOnlyWhenItsKeyChanges()
{
    QFETCH(int, bands);
    QFETCH(int, firstLine);
    QFETCH(float, x);
    QFETCH(bool, newLayout);
    const QList<QSharedPointer<Line>> lines{ ramp(QStringLiteral("A"), Qt::red),
                                             ramp(QStringLiteral("B"), Qt::blue) };
    const QRect plot(0, 0, 920, 300);
    CursorReadout readout;
    readout.update(layoutStripBands(plot, 70, 0, 2), lines, { 0.5f, 0.5f }, 0, 30);
    // An identical second update must leave the count at 1, which gives the rows a known starting
    // point.
    readout.update(layoutStripBands(plot, 70, 0, 2), lines, { 0.5f, 0.5f }, 0, 30);
    QCOMPARE(readout.buildCount(), 1);
    if (newLayout)
        readout.invalidate();
    // The list holds one x for each band, so its length follows the row's band count.
    readout.update(layoutStripBands(plot, 70, firstLine, bands), lines, QList<float>(bands, x), 0,
                   30);
    QTEST(readout.buildCount(), "builds");
    QCOMPARE(readout.entries().size(), qsizetype(bands));
}

void TestCursorReadout::aZoomUnderAStillPointerReadsTheNewTime()
{
    // The pointer's normalised x stayed, so the values of the time before the zoom stayed too.
    const QList<QSharedPointer<Line>> lines{ ramp(QStringLiteral("A"), Qt::red) };
    const QList<StripBand> bands = layoutStripBands(QRect(0, 0, 920, 300), 70, 0, 1);
    CursorReadout readout;
    readout.update(bands, lines, { 0.0f }, 0, 30);
    QCOMPARE(readout.entries()[0].value, 150.0f);
    // Zoomed in about the left edge: the same pointer now stands at 10 s.
    lines[0]->xMin = 0;
    lines[0]->xMax = 20;
    lines[0]->updateTransform();
    // The x of 0 is unchanged, but the middle of 0 … 20 is 10, so the value must drop from 150 to
    // 100. The time range therefore has to be part of what decides on a new sampling.
    readout.update(bands, lines, { 0.0f }, 0, 20);
    QCOMPARE(readout.entries()[0].value, 100.0f);
    QCOMPARE(readout.buildCount(), 2);
}

QTEST_MAIN(TestCursorReadout)
#include "tst_cursorreadout.moc"
