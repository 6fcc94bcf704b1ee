/*
 * Drives a JobResultCollector by hand with start, result, end and flush calls, and checks which
 * records its observer receives and what gets logged. The collector holds one job at a time in
 * current, with jobOpen telling whether there is one; an end, a flush or another start hands that
 * record over. init swaps in a fresh collector before each test, so no open job carries over into
 * the next. The last test is separate and checks how makeResultRecord turns a result's text into a
 * number.
 */
#include "inpaengine/src/simulator/job_result_collector.h"
#include "support/logcollector.h"

#include <QDateTime>
#include <QTest>

#include <vector>

using namespace Inpa;
using testsupport::LogCollector;

namespace {

// Copies every record, as the record is reset once onJob returns.
struct RecordingObserver : IJobObserver
{
    void onJob(const EcuJobRecord& record) override { records.push_back(record); }
    std::vector<EcuJobRecord> records;
};

// The type is fixed at 5 and the format left empty, as the collector tests look only at the names
// and the number of results.
ResultRecord result(const char* name, const char* text)
{
    return makeResultRecord(QString::fromUtf8(name), 5, QString::fromUtf8(text), QString());
}

// A QVERIFY or QCOMPARE that fails in here returns from this helper only: the test counts as
// failed, but its caller carries on with the next statement.
void verifyDefault(const EcuJobRecord& r)
{
    QVERIFY(r.ecu.empty() && r.job.empty() && r.arg1.empty() && r.arg2.empty());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.startMs, 0);
    QVERIFY(r.results.empty());
}

} // namespace

class TestJobResultCollector : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void closedCollectorDropsResultsAndIgnoresEndAndFlush();
    void jobEndHandsTheRecordOverWithItsStatus();
    void secondStartHandsTheFirstRecordOverAsOpened();
    void jobWithoutResultsStillReachesTheObserver();
    void resultAfterTheEndIsDropped();
    void recordWithoutObserverIsDroppedSilently();
    void resultRecordReadsItsTextAsNumber_data();
    void resultRecordReadsItsTextAsNumber();

private:
    // The collector keeps a pointer to this observer, so the observer is declared first and is
    // destroyed last.
    RecordingObserver m_observer;
    JobResultCollector m_collector;
};

void TestJobResultCollector::init()
{
    // Qt Test runs init before every test function and every data row. The assignment overwrites
    // the observer pointer together with the rest of the collector, so the pointer has to be set
    // after it.
    m_observer.records.clear();
    m_collector = JobResultCollector();
    m_collector.observer = &m_observer;
}

void TestJobResultCollector::closedCollectorDropsResultsAndIgnoresEndAndFlush()
{
    // Capturing from trace level up means that even the lowest message from the end or the flush
    // would show.
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::TRACE_LOG_LEVEL);
    m_collector.feedJobEnd(3);
    m_collector.flush();
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.messages().join('\n')));

    m_collector.feedResult(result("RPM", "800"));
    // Exactly one line also proves that the dropped result is reported once, and the name at its
    // end tells which result was lost.
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines().first().level, log4cplus::TRACE_LOG_LEVEL);
    QCOMPARE(log.lines().first().message,
             QStringLiteral("[collector] feedResult with no open job — dropped: RPM"));
    QVERIFY(!m_collector.jobOpen);
    QVERIFY(m_observer.records.empty());
    verifyDefault(m_collector.current);
}

void TestJobResultCollector::jobEndHandsTheRecordOverWithItsStatus()
{
    // The start time comes from the wall clock, so it is checked against a reading taken before
    // the start and one taken after the end.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    m_collector.feedJobStart("MSD80", "STATUS_LADEDRUCK", "a1", "a2", 0);
    QVERIFY(m_collector.jobOpen);
    m_collector.feedResult(result("P1", "1.5"));
    m_collector.feedResult(result("P2", "2"));
    m_collector.feedJobEnd(5);

    QCOMPARE(m_observer.records.size(), 1u);
    const EcuJobRecord& r = m_observer.records.front();
    QCOMPARE(r.ecu, std::string("MSD80"));
    QCOMPARE(r.job, std::string("STATUS_LADEDRUCK"));
    QCOMPARE(r.arg1, std::string("a1"));
    QCOMPARE(r.arg2, std::string("a2"));
    // The end's status 5 has replaced the 0 given at the start.
    QCOMPARE(r.status, 5);
    QVERIFY(r.startMs >= before && r.startMs <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(r.results.size(), 2u);
    QCOMPARE(r.results[0].name, std::string("P1"));
    QCOMPARE(r.results[1].name, std::string("P2"));

    QVERIFY(!m_collector.jobOpen);
    // The hand-over leaves current as a default record, so nothing of this job can leak into the
    // next one.
    verifyDefault(m_collector.current);
    // A second end of the same job reaches nobody.
    m_collector.feedJobEnd(0);
    QCOMPARE(m_observer.records.size(), 1u);
}

void TestJobResultCollector::secondStartHandsTheFirstRecordOverAsOpened()
{
    m_collector.feedJobStart("E1", "FIRST", "", "", 1);
    m_collector.feedResult(result("R", "7"));
    // No end was fed for FIRST, so its record goes out with status 1, the one its start gave.
    m_collector.feedJobStart("E2", "SECOND", "", "", 0);

    QCOMPARE(m_observer.records.size(), 1u);
    QCOMPARE(m_observer.records[0].job, std::string("FIRST"));
    QCOMPARE(m_observer.records[0].status, 1);
    QCOMPARE(m_observer.records[0].results.size(), 1u);
    QVERIFY(m_collector.jobOpen);
    QCOMPARE(m_collector.current.job, std::string("SECOND"));
    QVERIFY(m_collector.current.results.empty());

    // Teardown flushes the open one unchanged.
    m_collector.flush();
    QCOMPARE(m_observer.records.size(), 2u);
    QCOMPARE(m_observer.records[1].ecu, std::string("E2"));
    QCOMPARE(m_observer.records[1].status, 0);
}

void TestJobResultCollector::jobWithoutResultsStillReachesTheObserver()
{
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    m_collector.feedJobStart("MSD80", "IDENT", "", "", 0);
    m_collector.feedJobEnd(0);
    QCOMPARE(m_observer.records.size(), 1u);
    QVERIFY(m_observer.records[0].results.empty());
    // The count of results in the flush line is 0, yet the record is still delivered: an empty job
    // is not treated as no job.
    QCOMPARE(log.count(QStringLiteral("[collector] jobStart ecu=MSD80 job=IDENT")), 1);
    QCOMPARE(log.count(QStringLiteral("[collector] flush job=IDENT results=0 status=0")), 1);
}

void TestJobResultCollector::resultAfterTheEndIsDropped()
{
    m_collector.feedJobStart("E", "J", "", "", 0);
    m_collector.feedJobEnd(0);
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::TRACE_LOG_LEVEL);
    m_collector.feedResult(result("LATE", "1"));
    // A second job follows to show that the late result was dropped for good and not kept for the
    // next record.
    m_collector.feedJobStart("E", "K", "", "", 0);
    m_collector.feedJobEnd(0);
    QCOMPARE(log.count(QStringLiteral("dropped: LATE")), 1);
    QCOMPARE(m_observer.records.size(), 2u);
    QVERIFY(m_observer.records[1].results.empty());
}

void TestJobResultCollector::recordWithoutObserverIsDroppedSilently()
{
    m_collector.observer = nullptr;
    m_collector.feedJobStart("E", "J", "", "", 0);
    m_collector.feedResult(result("R", "1"));
    // Made after the start and the result, so that only messages from the end itself are captured.
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::TRACE_LOG_LEVEL);
    m_collector.feedJobEnd(0);
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.messages().join('\n')));
    QVERIFY(!m_collector.jobOpen);
    verifyDefault(m_collector.current);

    // Attaching an observer later brings nothing back.
    m_collector.observer = &m_observer;
    m_collector.flush();
    QVERIFY(m_observer.records.empty());
}

void TestJobResultCollector::resultRecordReadsItsTextAsNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("hasValue");
    // The whole text has to be a number: "12xyz" gives 0.0 with hasValue false, not 12. hasValue
    // is what tells such a 0.0 from a real zero.
    QTest::newRow("real") << "12.5" << 12.5 << true;
    QTest::newRow("negative exponent") << "-1e-3" << -0.001 << true;
    QTest::newRow("word") << "abc" << 0.0 << false;
    QTest::newRow("number then text") << "12xyz" << 0.0 << false;
    QTest::newRow("empty") << "" << 0.0 << false;
}

void TestJobResultCollector::resultRecordReadsItsTextAsNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, hasValue);
    // The umlaut in the name checks that the conversion to std::string yields UTF-8.
    const ResultRecord r
        = makeResultRecord(QStringLiteral("Ü_NAME"), 3, text, QStringLiteral("%5.1f"));
    QCOMPARE(r.name, std::string("Ü_NAME"));
    QCOMPARE(r.type, std::uint8_t(3));
    QCOMPARE(r.text, text.toStdString());
    QCOMPARE(r.value, value);
    QCOMPARE(r.hasValue, hasValue);
    QCOMPARE(r.format, std::string("%5.1f"));
    QVERIFY(r.unit.empty());

    // A record made without makeResultRecord starts as type 6 with no value.
    const ResultRecord plain;
    QCOMPARE(plain.type, std::uint8_t(6));
    QCOMPARE(plain.value, 0.0);
    QVERIFY(!plain.hasValue);
}

QTEST_GUILESS_MAIN(TestJobResultCollector)
#include "tst_jobresultcollector.moc"
