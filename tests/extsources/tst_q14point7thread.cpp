/*
 * Checks how Q14Point7Thread turns 21-byte frames into jobs and takes its timing and ratio from
 * the settings. Decoding is tested through getAFR() and getBoost(), publishing by feeding
 * onDataRead() and looking into the ring with a RingRecorder, and the pause by a real run against
 * a simulated controller. The settings are one shared object, so init() clears the four keys used
 * here, and a test must store its values before it builds a source.
 */
#include "extsources/extsourcesettings.h"
#include "extsources/q14point7thread.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/ringrecorder.h"
#include "support/slccontroller.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using testsupport::RingRecorder;
using testsupport::SlcController;
using testsupport::slcFrame;

namespace {

const QString kJobName = QStringLiteral("14POINT7");

// The tolerance is one part in a million, but at least 1e-6: 3047.3062 may be off by about 0.003,
// 0.9966 by 0.000001. A NaN on either side makes the result false, so NaN needs a check of its
// own.
bool near(double actual, double expected)
{
    return std::abs(actual - expected) <= 1e-6 * std::max(1.0, std::abs(expected));
}

void setSetting(const char* key, const QVariant& value)
{
    AppSettings::instance()->setValue(ExtSourceSettings::k14Point7Group, key, value);
}

} // namespace

class TestQ14Point7Thread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void decodesTheAirFuelRatio_data();
    void decodesTheAirFuelRatio();
    void decodesTheBoost_data();
    void decodesTheBoost();
    void readsThe14point7Group_data();
    void readsThe14point7Group();
    void publishesAJobPerFrame();
    void publishesOnlyWholeFrames_data();
    void publishesOnlyWholeFrames();
    void pauseAfterARequestKeepsTheEventLoopRunning_data();
    void pauseAfterARequestKeepsTheEventLoopRunning();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestQ14Point7Thread::initTestCase()
{
    // Before the first use of the settings, which fixes their file here.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

// Qt Test calls this before each data row too, so values stored by one row can't leak into the
// next, and a row that stores nothing sees the defaults.
void TestQ14Point7Thread::init()
{
    using namespace ExtSourceSettings;
    for (const char* key : { kPauseInitKey, kPauseDataKey, kReadTimeoutKey, kLambdaToAfrKey })
        AppSettings::instance()->remove(k14Point7Group, key);
}

void TestQ14Point7Thread::decodesTheAirFuelRatio_data()
{
    QTest::addColumn<QByteArray>("valueBytes");
    QTest::addColumn<double>("afr");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.0") << QByteArray::fromHex("00000000") << 14.65002 << "1.465002E+01";
    // The value is an IEEE single, high byte first: 41200000 has exponent 130 and fraction 0.25,
    // so 1.25 times 8 gives 10.0. An empty text column leaves the text unchecked.
    QTest::newRow("10.0 lean") << QByteArray::fromHex("41200000") << 17.248213 << "";
    QTest::newRow("100.0 oxygen capped") << QByteArray::fromHex("42c80000") << 3047.3062 << "";
    QTest::newRow("-57.0") << QByteArray::fromHex("c2640000") << 10.177678 << "";
    // Expects the same ratio as -57.0, because lower values are raised to that limit before the
    // conversion.
    QTest::newRow("-100.0 clamped to -57") << QByteArray::fromHex("c2c80000") << 10.177678 << "";
    QTest::newRow("NaN") << QByteArray::fromHex("7fc00000")
                         << std::numeric_limits<double>::quiet_NaN() << "";
}

void TestQ14Point7Thread::decodesTheAirFuelRatio()
{
    QFETCH(QByteArray, valueBytes);
    QFETCH(double, afr);
    QFETCH(QString, text);
    Q14Point7Thread source(kJobName);
    const CJobResult result = source.getAFR(slcFrame(valueBytes, 77));
    QCOMPARE(result.name, std::string("AFR"));
    QCOMPARE(result.format, int32_t(CJobResult::FormatReal));
    if (std::isnan(afr))
        QVERIFY(std::isnan(result.realValue));
    else
        QVERIFY2(near(result.realValue, afr),
                 qPrintable(QString::number(result.realValue, 'g', 10)));
    if (!text.isEmpty())
        QCOMPARE(result.text, text);
}

void TestQ14Point7Thread::decodesTheBoost_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<double>("boost");
    QTest::addColumn<bool>("exact");
    // Boost is linear in its byte, 0.28431 per step from -14.5: byte 100 gives 28.431 - 14.5 =
    // 13.931, byte 255 gives 72.49905 - 14.5 = 57.99905.
    QTest::newRow("0") << 0 << -14.5 << true;
    // Single precision: not 13.931.
    QTest::newRow("100") << 100 << 13.930999755859375 << true;
    QTest::newRow("255") << 255 << 57.99905 << false;
}

void TestQ14Point7Thread::decodesTheBoost()
{
    QFETCH(int, byte);
    QFETCH(double, boost);
    QFETCH(bool, exact);
    Q14Point7Thread source(kJobName);
    const CJobResult result = source.getBoost(slcFrame(1.0f, uint8_t(byte)));
    QCOMPARE(result.name, std::string("BOOST"));
    QCOMPARE(result.format, int32_t(CJobResult::FormatReal));
    // QCOMPARE on doubles allows about one part in 10^12, enough to tell the single-precision
    // 13.930999755859375 from 13.931. near() would accept both, as they differ by about
    // 0.00000024.
    if (exact)
        QCOMPARE(result.realValue, boost);
    else
        QVERIFY(near(result.realValue, boost));
}

void TestQ14Point7Thread::readsThe14point7Group_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("dataPause");
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("afrAtZero");
    QTest::addColumn<QString>("initLine");
    // With nothing stored, value 0 gives 0.9966 times 14.7, which is 14.65002. The next row sets
    // the factor to 1.0 and so shows the bare 0.9966.
    QTest::newRow("defaults") << QVariantMap() << 40 << 40 << 14.7 << 14.65002
                              << "pause between init bytes:100";
    QTest::newRow("stored") << QVariantMap{ { "pause_init", 5 },
                                            { "pause_data", 25 },
                                            { "read_timeout", 70 },
                                            { "lambda2afr", 1.0 } }
                            << 25 << 70 << 1.0 << 0.9966 << "pause between init bytes:5";
    // Text that is no number reads as 0, not as the default of 40; the two keys this row doesn't
    // store keep their defaults.
    QTest::newRow("no numbers") << QVariantMap{ { "pause_data", "x" }, { "read_timeout", "y" } }
                                << 0 << 0 << 14.7 << 14.65002 << "pause between init bytes:100";
}

void TestQ14Point7Thread::readsThe14point7Group()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, dataPause);
    QFETCH(int, readTimeout);
    QFETCH(double, ratio);
    QFETCH(double, afrAtZero);
    QFETCH(QString, initLine);
    // The rows spell the key names out, so renaming a stored key fails here, just as it would
    // orphan values in existing settings.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        setSetting(it.key().toLatin1().constData(), it.value());
    // Has to listen before the source is built, since the pause between the start-up bytes is
    // checked through its log line alone.
    testsupport::LogCollector log(QStringLiteral("qextrunnerthread"));
    Q14Point7Thread source(kJobName);
    QCOMPARE(source.timingSettings(), (Q14point7TimingSettings{ dataPause, readTimeout }));
    QCOMPARE(source.lambdaToAfr(), ratio);
    QVERIFY(near(source.getAFR(slcFrame(0.0f)).realValue, afrAtZero));
    QVERIFY(log.contains(initLine));
    const SerialPortSettings port = source.serialSettings();
    QCOMPARE(port.name, QStringLiteral("COM1"));
    QCOMPARE(port.baudRate, 14400);
    QCOMPARE(port.parity, QSerialPort::NoParity);
}

void TestQ14Point7Thread::publishesAJobPerFrame()
{
    Q14Point7Thread source(kJobName);
    RingRecorder ring;
    const QByteArray frame = slcFrame(QByteArray::fromHex("41200000"), 100);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Called directly, without a port or start(): the job is complete when the call returns, so
    // its end time must lie between the two clock readings.
    source.onDataRead(frame);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // take() gives a running total, so asking again without new jobs returns the same number.
    QCOMPARE(ring.take(), 1);
    const RingRecorder::Entry entry = ring.last();
    QCOMPARE(entry.tag, 0);
    const CJob& job = *entry.job;
    QCOMPARE(job.jobName, kJobName.toStdString());
    // No ECU name: the plot window takes a job without one.
    QCOMPARE(job.ecu, std::string());
    QVERIFY(job.endTime >= before && job.endTime <= after);
    QVERIFY(job.duration >= 0 && job.duration <= after - before);
    // The order is part of the check: raw bytes, boost, ratio.
    QCOMPARE(job.resultCount(), 3);

    const CJobResult raw = job.resultAt(0);
    QCOMPARE(raw.name, std::string("RAWDATA_AS_HEX"));
    QCOMPARE(raw.displayName, std::string("RAWDATA_AS_HEX"));
    QCOMPARE(raw.formatName, std::string("string"));
    QCOMPARE(raw.format, int32_t(CJobResult::FormatText));
    QCOMPARE(raw.text, QString::fromLatin1(frame.toHex()));
    // Two hex digits for each of the 21 bytes.
    QCOMPARE(raw.text.size(), 42);
    QCOMPARE(raw.realValue, 0.0);

    const CJobResult boost = job.resultAt(1);
    QCOMPARE(boost.name, std::string("BOOST"));
    QCOMPARE(boost.displayName, std::string("BOOST"));
    QCOMPARE(boost.formatName, std::string("real"));
    QCOMPARE(boost.text, QStringLiteral("1.393100E+01"));

    const CJobResult afr = job.resultAt(2);
    QCOMPARE(afr.name, std::string("AFR"));
    QCOMPARE(afr.displayName, std::string("AFR"));
    QCOMPARE(afr.format, int32_t(CJobResult::FormatReal));
    QVERIFY(near(afr.realValue, 17.248213));
    QCOMPARE(afr.text, QString::asprintf("%E", afr.realValue));
}

void TestQ14Point7Thread::publishesOnlyWholeFrames_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("jobs");
    // Start-up answers come in through the same slot as frames; their length is what keeps them
    // out of the ring.
    QTest::newRow("start-up answer") << 2 << 0;
    QTest::newRow("20") << 20 << 0;
    QTest::newRow("21") << 21 << 1;
    QTest::newRow("22") << 22 << 0;
    // Two frames in one block are dropped, not split: a block counts as a frame at exactly 21
    // bytes.
    QTest::newRow("two frames at once") << 42 << 0;
}

void TestQ14Point7Thread::publishesOnlyWholeFrames()
{
    QFETCH(int, length);
    QFETCH(int, jobs);
    Q14Point7Thread source(kJobName);
    RingRecorder ring;
    source.onDataRead(slcFrame(1.0f).repeated(2).left(length));
    QCOMPARE(ring.take(), jobs);
}

void TestQ14Point7Thread::pauseAfterARequestKeepsTheEventLoopRunning_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("pause_data") << true;
    QTest::newRow("onTimingSettingsChanged") << false;
}

void TestQ14Point7Thread::pauseAfterARequestKeepsTheEventLoopRunning()
{
    QFETCH(bool, fromSettings);
    // A minute: longer than any wait of this test, which never sits it out.
    constexpr int kLongPauseMs = 60000;
    // The pause reaches the source in one of two ways: stored before construction, or handed to
    // the slot afterwards. Either has to happen before start().
    if (fromSettings)
        setSetting(ExtSourceSettings::kPauseDataKey, kLongPauseMs);
    SlcController controller;
    controller.device().addRule(QByteArray(1, 0x07),
                                QList<QByteArray>{ slcFrame(1.0f), QByteArray() });
    RingRecorder ring;
    Q14Point7Thread source(kJobName);
    if (!fromSettings)
        source.onTimingSettingsChanged({ kLongPauseMs, 40 });
    SerialPortSettings port = source.serialSettings();
    port.name = controller.portName();
    source.setSerialSettings(port);
    source.start();
    QTRY_COMPARE(ring.take(), 1);
    // The first request ends the handshake, the second follows the first frame, and after it the
    // reader sits in the long pause.
    QTRY_COMPARE(controller.dataRequests(), 2);

    // The pause used to be a sleep of the GUI thread: nothing posted ran until it was over.
    bool posted = false;
    // A queued call runs once control is back in the event loop, so it would stay pending if the
    // pause blocked this thread.
    QMetaObject::invokeMethod(
        &source, [&posted] { posted = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(posted, 5000);
    // The next frame reaches the port meanwhile but waits there for the pause to end.
    QVERIFY(controller.pty().deliver(slcFrame(2.0f)));
    // Still one job: without the pause the second frame would have made it two.
    QCOMPARE(ring.take(), 1);
    source.stop();
}

QTEST_GUILESS_MAIN(TestQ14Point7Thread)
#include "tst_q14point7thread.moc"
