/*
 * Checks how CANJobBuilder turns parsed CAN frames into jobs of seven real values, and how it
 * dates them. Each test parses text lines with frame(), feeds the frames to a builder of its own
 * and inspects the jobs that build() returns. The builder carries state from call to call: the
 * values seen so far, the origin of device time and the wraps of the counter. The order of the
 * frames is therefore part of a case, and expected end times are offsets from usbTinStart(), which
 * the first frame fixes.
 */
#include "extsources/canframe.h"
#include "extsources/canjobbuilder.h"

#include <QTest>

namespace {

using Values = QList<double>; // wspd1..4, RPM, Pedal, Speed

CANFrame frame(const char* line)
{
    const std::optional<CANFrame> parsed = CANFrame::parse(line);
    if (!parsed)
        qFatal("bad fixture line %s", line);
    return *parsed;
}

Values valuesOf(const CJob& job)
{
    Values out;
    for (const CJobResult& result : job.results)
        out.append(result.realValue);
    return out;
}

// Too large for 32 bits, so a builder that narrowed the host time would miss the expected end
// times.
constexpr int64_t kHostNow = 1'700'000'000'000;

} // namespace

class TestCANJobBuilder : public QObject
{
    Q_OBJECT
private slots:
    void framesSetTheValuesOfTheirIdentifier_data();
    void framesSetTheValuesOfTheirIdentifier();
    void jobCarriesSevenRealResultsInOrder();
    void deviceTimeFollowsTheWrappingCounter_data();
    void deviceTimeFollowsTheWrappingCounter();
};

void TestCANJobBuilder::framesSetTheValuesOfTheirIdentifier_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<Values>("values");
    // The engine word is little-endian: bytes 4 and 5 are 40 1F, so 0x1F40 is 8000, and the
    // expected 2000 is a quarter of it.
    const QByteArray pedal = "t0AA800000064401F00000001"; // pedal byte 100, engine word 0x1F40
    // Bytes 34 F1 make the word 0xF134. Without its top four bits 0x134 is left, which is 308, and
    // a tenth of that is 30.8.
    const QByteArray speed = "t1A0234F10002";
    const QByteArray wheels = "t0CE810002000300040000010";
    // The detour through float gives the expected values the rounding of single precision; 30.8 as
    // a plain double is a different number.
    const double pedalValue = double(float(100 * 0.39));
    const double speedValue = double(float(308 * 0.1));
    QTest::newRow("pedal and engine speed")
        << QList<QByteArray>{ pedal } << Values{ 0, 0, 0, 0, 2000, pedalValue, 0 };
    QTest::newRow("vehicle speed ignores the high bits of byte 1")
        << QList<QByteArray>{ speed } << Values{ 0, 0, 0, 0, 0, 0, speedValue };
    QTest::newRow("wheel speeds keep the other values")
        << QList<QByteArray>{ pedal, speed, wheels }
        << Values{ 16, 32, 48, 64, 2000, pedalValue, speedValue };
    QTest::newRow("other identifier republishes")
        << QList<QByteArray>{ wheels, "t12300003" } << Values{ 16, 32, 48, 64, 0, 0, 0 };
    // A short wheel-speed frame used to be read past its two bytes.
    QTest::newRow("short wheel-speed frame keeps the values")
        << QList<QByteArray>{ wheels, "t0CE2FFFF0020" } << Values{ 16, 32, 48, 64, 0, 0, 0 };
    // Five data bytes hold a pedal byte of FF and half of an engine word. Neither may be taken, so
    // the pedal stays at 100 * 0.39.
    QTest::newRow("short pedal frame keeps the values")
        << QList<QByteArray>{ pedal, "t0AA5000000FFFF0002" }
        << Values{ 0, 0, 0, 0, 2000, pedalValue, 0 };
    QTest::newRow("short speed frame keeps the value")
        << QList<QByteArray>{ speed, "t1A01FF0003" } << Values{ 0, 0, 0, 0, 0, 0, speedValue };
}

void TestCANJobBuilder::framesSetTheValuesOfTheirIdentifier()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(Values, values);
    CANJobBuilder builder(QStringLiteral("CAN"));
    JobPtr job;
    // Just the job of the last frame is compared, so values set by earlier frames must have been
    // kept by the builder.
    for (const QByteArray& line : lines)
        job = builder.build(frame(line), kHostNow);
    QCOMPARE(valuesOf(*job), values);
}

void TestCANJobBuilder::jobCarriesSevenRealResultsInOrder()
{
    CANJobBuilder builder(QStringLiteral("CAN"));
    const JobPtr job = builder.build(frame("t1A0234F10002"), kHostNow);
    QCOMPARE(job->ecu, std::string());
    QCOMPARE(job->jobName, std::string("CAN"));
    QCOMPARE(job->duration, int64_t(0));
    const QList<std::pair<std::string, std::string>> names{
        { "wspd1", "Wheel Speed1" },
        { "wspd2", "Wheel Speed2" },
        { "wspd3", "Wheel Speed3" },
        { "wspd4", "Wheel Speed4" },
        { "RPM", "RPM" },
        { "Pedal", "Pedal" },
        { "Speed", "Speed" },
    };
    // Checked before the loop because resultAt(i) is paired with names[i]; more results than names
    // would index past the list.
    QCOMPARE(job->resultCount(), int(names.size()));
    for (int i = 0; i < job->resultCount(); ++i) {
        const CJobResult result = job->resultAt(i);
        QCOMPARE(result.name, names[i].first);
        QCOMPARE(result.displayName, names[i].second);
        QCOMPARE(result.formatName, std::string("real"));
        QCOMPARE(result.format, int32_t(CJobResult::FormatReal));
    }
    QCOMPARE(job->resultAt(0).text, QStringLiteral("0.000000E+00"));
    QCOMPARE(job->resultAt(6).text, QStringLiteral("3.080000E+01"));
}

void TestCANJobBuilder::deviceTimeFollowsTheWrappingCounter_data()
{
    QTest::addColumn<QList<int>>("timestamps");
    QTest::addColumn<QList<qint64>>("deviceTimes");
    // The counter has 65536 values; a period of 65535 used to put every later frame 1 ms early.
    QTest::newRow("one wrap") << QList<int>{ 0xFFF0, 0x0005 } << QList<qint64>{ 65520, 65541 };
    // 0x0001 after 0x8000 is a fall, so one wrap: 65536 + 1. The repeated 0x0001 is no wrap.
    // 0x0000 is the second, 131072, 0xFFFF adds 65535 to it, and the last 0x0000 is the third,
    // 196608.
    QTest::newRow("three wraps") << QList<int>{ 0x8000, 0x0001, 0x0001, 0x0000, 0xFFFF, 0x0000 }
                                 << QList<qint64>{ 0x8000, 65537, 65537, 131072, 196607, 196608 };
    QTest::newRow("rising, no wrap") << QList<int>{ 0x0010, 0x0020 } << QList<qint64>{ 16, 32 };
}

void TestCANJobBuilder::deviceTimeFollowsTheWrappingCounter()
{
    QFETCH(QList<int>, timestamps);
    QFETCH(QList<qint64>, deviceTimes);
    CANJobBuilder builder(QStringLiteral("CAN"));
    QVERIFY(!builder.started());
    QList<qint64> ends;
    for (int i = 0; i < timestamps.size(); ++i) {
        CANFrame f = frame("t0AA00000");
        f.timestamp = uint16_t(timestamps[i]);
        // Only the first frame's host time counts.
        ends.append(builder.build(f, kHostNow + i * 1000)->endTime);
    }
    QVERIFY(builder.started());
    // The origin is the host time at device time 0, so the first frame ends at its host time.
    QCOMPARE(builder.usbTinStart(), kHostNow - timestamps.first());
    QList<qint64> expected;
    for (const qint64 t : deviceTimes)
        expected.append(builder.usbTinStart() + t);
    QCOMPARE(ends, expected);
}

QTEST_GUILESS_MAIN(TestCANJobBuilder)
#include "tst_canjobbuilder.moc"
