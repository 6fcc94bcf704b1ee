/*
 * Tests ensureSerialPortForJob, which decides whether a job may start as far as its serial port is
 * concerned. A job that needs no port, or a port already set, passes at once; otherwise the port
 * comes from a scan or, if that is ambiguous, from a question, and is saved in the settings. Scan
 * and question are passed in as callbacks, so the tests need neither hardware nor a dialog. The
 * port setting lives in the AppSettings singleton and is removed before each test.
 */
#include "jobs/cjob.h"
#include "jobservices/serialportforjob.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QTest>

#include <memory>
#include <optional>

using PortInfo = SerialPortScan::PortInfo;
using testsupport::LogCollector;
using testsupport::TempWorkDir;

namespace {

PortInfo port(const QString& name)
{
    PortInfo p;
    p.portName = name;
    return p;
}

// A port that detection accepts: next to a bare port() it is the one chosen. The vendor id is set
// together with hasVidPid, which marks it as present.
PortInfo ftdi(const QString& name)
{
    PortInfo p = port(name);
    p.manufacturer = QStringLiteral("FTDI");
    p.description = QStringLiteral("USB Serial Port");
    p.vendorId = 0x0403;
    p.hasVidPid = true;
    return p;
}

CJob serialJob()
{
    CJob job("X_SERIAL", "READ_RPM");
    job.telegram = "12050B03";
    return job;
}

// Trimmed, so a stored value of blanks compares equal to an empty one.
QString storedPort()
{
    return AppSettings::instance()->value("serial", "port").toString().trimmed();
}

// How the fake question replies: with the port it was offered, with an empty string as if
// confirmed without a choice, or with no value at all.
enum class Answer { Preselected, Nothing, Cancel };

} // namespace

// These let the types travel through the test table as QVariant. The macro has to stand at global
// scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(QList<PortInfo>)
Q_DECLARE_METATYPE(Answer)

class TestSerialPortForJob : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void startsWithoutScanOrQuestion_data();
    void startsWithoutScanOrQuestion();
    void detectsOrAsks_data();
    void detectsOrAsks();

private:
    // A member, so that the directory object lives through all tests and not just through
    // initTestCase.
    std::unique_ptr<TempWorkDir> m_work;
};

void TestSerialPortForJob::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    // A failure in initTestCase makes QtTest skip the test functions, so none of them runs without
    // a valid directory.
    QVERIFY(m_work->isValid());
}

void TestSerialPortForJob::init()
{
    AppSettings::instance()->remove(QStringLiteral("serial"), QStringLiteral("port"));
}

void TestSerialPortForJob::startsWithoutScanOrQuestion_data()
{
    QTest::addColumn<bool>("telegram");
    QTest::addColumn<QString>("configured");
    QTest::newRow("no telegram, no port") << false << "";
    QTest::newRow("port configured") << true << "COM9";
}

// Both callbacks would deliver a usable port, COM1 or COM3. A needless call would thus set its
// flag and could also change the stored value, which must remain as configured.
void TestSerialPortForJob::startsWithoutScanOrQuestion()
{
    QFETCH(bool, telegram);
    QFETCH(QString, configured);
    if (!configured.isEmpty())
        AppSettings::instance()->setValue("serial", "port", configured);
    CJob job = telegram ? serialJob() : CJob("MOTOR", "IDENT");
    bool scanned = false;
    bool asked = false;
    QVERIFY(ensureSerialPortForJob(
        job,
        [&asked](const QString&, const SerialPortScan::PortEnumerator&) {
            asked = true;
            return std::optional<QString>(QStringLiteral("COM1"));
        },
        [&scanned] {
            scanned = true;
            return QList<PortInfo>{ ftdi("COM3") };
        }));
    QVERIFY(!scanned);
    QVERIFY(!asked);
    QCOMPARE(storedPort(), configured);
}

void TestSerialPortForJob::detectsOrAsks_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("preselected"); // empty when no question is expected
    QTest::addColumn<QString>("line");

    // Where no question is expected the answer is Cancel, so asking by mistake would keep the job
    // from starting and fail the row.
    QTest::newRow("detected") << "" << QList<PortInfo>{ ftdi("COM3"), port("COM1") }
                              << Answer::Cancel << true << "COM3"
                              << ""
                              << "auto-detected serial port 'COM3', saving to [serial] port";
    QTest::newRow("blanks count as empty")
        << "   " << QList<PortInfo>{ ftdi("COM6") } << Answer::Cancel << true << "COM6"
        << ""
        << "auto-detected serial port 'COM6', saving to [serial] port";
    // Two equally good ports lead to the question. COM4 is suggested although COM8 comes first in
    // the list, so the suggestion is not simply the first entry.
    QTest::newRow("ambiguous, user picks")
        << "" << QList<PortInfo>{ ftdi("COM8"), ftdi("COM4") } << Answer::Preselected << true
        << "COM4"
        << "COM4"
        << "user selected serial port 'COM4', saving to [serial] port";
    QTest::newRow("ambiguous, user cancels")
        << "" << QList<PortInfo>{ ftdi("COM8"), ftdi("COM4") } << Answer::Cancel << false << ""
        << "COM4"
        << "serial port selection cancelled; serial job not started";
    // Confirming without a port stops the start just as cancelling does and saves nothing, but it
    // has a log line of its own.
    QTest::newRow("user confirms without a port")
        << "" << QList<PortInfo>{ ftdi("COM8"), ftdi("COM4") } << Answer::Nothing << false << ""
        << "COM4"
        << "serial port dialog accepted but no port chosen; not starting";
}

void TestSerialPortForJob::detectsOrAsks()
{
    QFETCH(QString, configured);
    QFETCH(QList<PortInfo>, ports);
    QFETCH(Answer, answer);
    QFETCH(bool, started);
    QFETCH(QString, saved);
    QFETCH(QString, preselected);
    QFETCH(QString, line);

    // Written even when empty, so the blanks row and the empty rows take the same path through the
    // settings.
    AppSettings::instance()->setValue(QStringLiteral("serial"), QStringLiteral("port"), configured);
    LogCollector log(QStringLiteral("serial"));
    QString askedWith;
    // -1 cannot be a list size, so it marks a question that was never asked or that came without
    // an enumerator.
    qsizetype portsOffered = -1;
    CJob job = serialJob();
    const bool result = ensureSerialPortForJob(
        job,
        [&](const QString& pre,
            const SerialPortScan::PortEnumerator& enumerate) -> std::optional<QString> {
            askedWith = pre;
            // The question lists the same ports the detection saw.
            portsOffered = enumerate ? enumerate().size() : -1;
            switch (answer) {
            case Answer::Preselected:
                return pre;
            case Answer::Nothing:
                return QString();
            case Answer::Cancel:
                break;
            }
            return std::nullopt;
        },
        [ports] { return ports; });
    QCOMPARE(result, started);
    QVERIFY(log.contains(QStringLiteral("serial job needs a COM port but [serial] port is empty"),
                         log4cplus::INFO_LOG_LEVEL));
    QVERIFY2(log.contains(line, log4cplus::INFO_LOG_LEVEL), qPrintable(log.messages().join('\n')));
    // askedWith stays empty if the callback did not run, so this also checks that no question came
    // up where none was expected.
    QCOMPARE(askedWith, preselected);
    if (!preselected.isEmpty())
        QCOMPARE(portsOffered, ports.size());
    QCOMPARE(storedPort(), saved);
}

QTEST_GUILESS_MAIN(TestSerialPortForJob)
#include "tst_serialportforjob.moc"
