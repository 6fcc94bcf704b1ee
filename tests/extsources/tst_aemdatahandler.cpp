/*
 * Checks how a text line from a gauge becomes a CJob with three results: the reading, a tenth of
 * it and the raw line as hex. Two tests hand lines straight to an AEMDataHandler through decode().
 * The last one puts the handler behind a QExtRunnerThread, which reads from a fake device on a
 * pty, and collects the published jobs in a RingRecorder.
 */
#include "extsources/aemdatahandler.h"
#include "extsources/qextrunnerthread.h"
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"

#include <QTest>

class TestAEMDataHandler : public QObject
{
    Q_OBJECT
private slots:
    void decodesTheFirstFieldOfALine_data();
    void decodesTheFirstFieldOfALine();
    void dividedDisplayNameFallsBackToTheResultName();
    void linesFromTheGaugeArePublished();
};

namespace {

// Works on a copy, so the caller's line stays as it was. If the handler does not report a finished
// job, an empty one is returned and the caller's comparisons fail.
CJob decode(AEMDataHandler& handler, const QByteArray& line)
{
    QByteArray data = line;
    CJob job;
    bool ready = false;
    handler.onDataReceived(data, job, ready);
    return ready ? job : CJob();
}

void nameAfr(AEMDataHandler& handler)
{
    handler.jobName = QStringLiteral("AEM_AFR");
    handler.resultName = QStringLiteral("AEM_AFR_VALUE");
    handler.displayName = QStringLiteral("Air/fuel ratio");
}

} // namespace

void TestAEMDataHandler::decodesTheFirstFieldOfALine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<float>("reading");
    QTest::addColumn<QString>("rawHex");
    QTest::newRow("reading with further fields")
        << QByteArray("14.70\t0\t1") << 14.70f << "31342e373009300931";
    QTest::newRow("reading alone") << QByteArray("9.8") << 9.8f << "392e38";
    // Text without a number still gives a job: the reading is 0 and the hex keeps what really
    // came.
    QTest::newRow("no number") << QByteArray("ERR\t1") << 0.0f << "4552520931";
    QTest::newRow("empty line") << QByteArray() << 0.0f << "";
}

void TestAEMDataHandler::decodesTheFirstFieldOfALine()
{
    QFETCH(QByteArray, line);
    QFETCH(float, reading);
    QFETCH(QString, rawHex);
    AEMDataHandler handler;
    nameAfr(handler);
    const CJob job = decode(handler, line);
    QCOMPARE(job.ecu, std::string("AEM"));
    QCOMPARE(job.jobName, std::string("AEM_AFR"));
    QVERIFY(job.endTime > 0);
    QCOMPARE(job.resultCount(), 3);

    const CJobResult value = job.resultAt(0);
    QCOMPARE(value.name, std::string("AEM_AFR_VALUE"));
    QCOMPARE(value.displayName, std::string("Air/fuel ratio"));
    QCOMPARE(value.formatName, std::string("real"));
    QCOMPARE(value.format, int32_t(CJobResult::FormatReal));
    // Single precision widened, not the double the text would give.
    QCOMPARE(value.realValue, double(reading));
    QCOMPARE(value.text, QString::asprintf("%E", double(reading)));

    const CJobResult divided = job.resultAt(1);
    QCOMPARE(divided.name, std::string("AEM_AFR_VALUE_DIV10"));
    QCOMPARE(divided.displayName, std::string("Air/fuel ratio /10"));
    // Divided in single precision and widened afterwards. QCOMPARE allows doubles a relative gap
    // of about 1e-12, while float rounding is near 1e-8, so a division done in double would
    // normally be noticed.
    QCOMPARE(divided.realValue, double(reading / 10.0f));

    const CJobResult raw = job.resultAt(2);
    QCOMPARE(raw.name, std::string("rawdata"));
    QCOMPARE(raw.displayName, std::string("rawdata"));
    QCOMPARE(raw.formatName, std::string("string"));
    QCOMPARE(raw.format, int32_t(CJobResult::FormatText));
    QCOMPARE(raw.text, rawHex);
}

void TestAEMDataHandler::dividedDisplayNameFallsBackToTheResultName()
{
    // displayName is left unset here, so the label of the divided result has to come from
    // resultName.
    AEMDataHandler handler;
    handler.jobName = QStringLiteral("AEM_BOOST");
    handler.resultName = QStringLiteral("AEM_BOOST");
    const CJob job = decode(handler, "1.5");
    QCOMPARE(job.resultAt(1).displayName, std::string("AEM_BOOST /10"));
}

void TestAEMDataHandler::linesFromTheGaugeArePublished()
{
    testsupport::PtyPair pty;
    testsupport::FakeSerialDevice device(pty);
    testsupport::RingRecorder ring;
    AEMDataHandler handler;
    nameAfr(handler);
    handler.serialSettings().name = pty.slavePath();
    ExtRunnerLimits limits;
    limits.waitMs = 20;
    // Declared last and so destroyed first, while the handler, ring and pty it works with still
    // exist.
    QExtRunnerThread runner(handler.jobName, nullptr, limits);
    runner.setReadLine(true);
    runner.setDataHandler(&handler);
    QTRY_COMPARE(device.lineSettings().baudRate, 9600);
    QCOMPARE(device.lineSettings().stopBits, 1);

    // Two lines in one write have to give two jobs, so the split happens at line ends and not per
    // read.
    device.send("14.70\t0\t1\r\n13.2\t0\t1\r\n");
    QTRY_COMPARE(ring.take(), 2);
    QCOMPARE(ring.entries().at(0).job->resultAt(0).realValue, double(14.70f));
    QCOMPARE(ring.entries().at(1).job->resultAt(0).realValue, double(13.2f));
    // The hex ends with 31, the last digit of the line: the CR and LF are not part of the raw
    // data.
    QCOMPARE(ring.entries().at(1).job->resultAt(2).text, QStringLiteral("31332e3209300931"));
    QVERIFY(runner.stop());
}

QTEST_GUILESS_MAIN(TestAEMDataHandler)
#include "tst_aemdatahandler.moc"
