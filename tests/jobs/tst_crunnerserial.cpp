#include "jobs/crunner.h"
#include "jobs/ecumsg.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobmetatypes.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/standinsession.h"

#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

using testsupport::LogCollector;
using testsupport::PtyPair;
using testsupport::StandinSession;

namespace {

const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "IDENT": { "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] }
  } } }
})json";

// The request "12 05 0B 03" with its checksum, as the cable echoes it.
const QByteArray kRequest = QByteArray::fromHex("12050B031F");

// DS2 reply of the measured-value telegram, 0x1c bytes, with a correct checksum.
QByteArray measuredValuesReply()
{
    // 0x1c is 28, and byte 1 repeats that length. Byte 12 holds 100, which the data table turns
    // into 100 * 0.75 - 48 = 27. The checksum covers the first 27 bytes, so it has to be set last.
    QByteArray reply(0x1c, '\0');
    reply[0] = '\x12';
    reply[1] = '\x1c';
    reply[12] = '\x64';
    reply[reply.size() - 1] = static_cast<char>(EcuMsg::calcCheckSum(reply.left(0x1b)));
    return reply;
}

// The device side: takes one request from the master end, then sends the parts with the gap
// between them (and before the first, the first delay). Touches the pair only while running;
// the test reads what it got after join.
class FakeEcu
{
public:
    FakeEcu(PtyPair& pty, QList<QByteArray> parts, int gapMs, int firstDelayMs = 0)
        : m_thread([this, &pty, parts = std::move(parts), gapMs, firstDelayMs] {
            // runJob blocks the test thread, so the answering has to happen here. Reading the
            // request first keeps the reply off the line until the job has written. With an empty
            // parts list the request is taken and nothing comes back.
            m_received = pty.readExactly(kRequest.size(), 3000);
            for (int i = 0; i < parts.size(); ++i) {
                if (i > 0 || firstDelayMs > 0)
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(i > 0 ? gapMs : firstDelayMs));
                pty.write(parts[i]);
            }
        })
    {
    }
    // Waiting for the thread to end orders its write to m_received before this read. A second call
    // finds the thread no longer joinable and returns the same bytes, so the destructor may follow
    // an explicit join.
    QByteArray join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }
    // A failing QCOMPARE leaves the test early. Without this join, destroying a std::thread that
    // is still joinable would call std::terminate.
    ~FakeEcu() { join(); }

private:
    QByteArray m_received;
    // Has to stay declared after m_received: members are initialised in declaration order, so the
    // buffer exists before the thread can assign to it.
    std::thread m_thread;
};

// The telegram is given without its checksum; the runner appends it, so kRequest is what reaches
// the device. The ECU name is lower case here and comes back from runJob as MS430DS0_SERIAL.
CJob telegramJob(const char* telegram = "12050B03")
{
    CJob job("ms430ds0_serial", "STATUS_MESSWERTE");
    job.telegram = telegram;
    return job;
}

// Call this before the runJob that is to open the port.
void setPort(const QString& name)
{
    AppSettings::instance()->setValue(QStringLiteral("serial"), QStringLiteral("port"), name);
}

} // namespace

class TestCRunnerSerial : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exchangesTelegram_data();
    void exchangesTelegram();
    void firstTelegramJobEndsEdiabasOnce();
    void opensPortWithCableLineSettings();
    void missingPortFailsAndEdiabasReopensLater();
    void invalidTelegramIsRefusedBeforeEndingEdiabas_data();
    void invalidTelegramIsRefusedBeforeEndingEdiabas();
    void lostPortIsReopened();
    void serialWaitIsTheTimeToTheFirstReplyBytes();

private:
    // Outlives the single tests, so init resets its counters and cleanup ends any session left
    // open.
    std::unique_ptr<StandinSession> m_lib;
    // Replaced for each test. FakeEcu threads hold a reference to the pair, so they must be joined
    // before it is reset or reassigned.
    std::unique_ptr<PtyPair> m_pty;
};

void TestCRunnerSerial::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    // Enables the built-in data table the replies are decoded with.
    QVERIFY(!m_lib->work().writeFile("ecudata/MS430DS0_DATATABLE", QByteArray()).isEmpty());
}

void TestCRunnerSerial::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    setPort(m_pty->slavePath());
    // exchangesTelegram stores this setting for each of its rows; removing it gives the next test
    // the default again.
    AppSettings::instance()->remove(QStringLiteral("serial"), QStringLiteral("syncwrite"));
    m_lib->resetStats();
}

void TestCRunnerSerial::cleanup()
{
    // Some tests finish with an IDENT job and so with an open session, which would otherwise carry
    // over into the next test's counts.
    apiEnd();
    m_pty.reset();
}

// The chunks column is the expected number of log lines for received bytes, and timeouts the
// number of INFO lines for a wait that ran out.
void TestCRunnerSerial::exchangesTelegram_data()
{
    QTest::addColumn<QString>("telegram");
    QTest::addColumn<bool>("syncwrite");
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("timeouts");

    const QByteArray reply = measuredValuesReply();
    QByteArray badSum = reply;
    // Flipping one bit makes the checksum wrong whatever the right value is.
    badSum[badSum.size() - 1] = static_cast<char>(badSum.back() ^ 0x01);
    QByteArray badEcho = kRequest;
    // Only the echo differs, 0C instead of 0B. The reply behind it stays intact, so the echo
    // comparison alone has to fail the job.
    badEcho[2] = '\x0C';

    QTest::newRow("blanks between pairs")
        << "12 05 0B 03" << false << QList<QByteArray>{ kRequest + reply } << 0 << 0 << QString()
        << 1 << 0;
    QTest::newRow("one chunk") << "12050B03" << false << QList<QByteArray>{ kRequest + reply } << 0
                               << 0 << QString() << 1 << 0;
    QTest::newRow("no blanks, syncwrite")
        << "12050B03" << true << QList<QByteArray>{ kRequest + reply } << 0 << 0 << QString() << 1
        << 0;
    // The echo and nine reply bytes come first, the rest 2 ms later, and they must be collected as
    // one chunk. In the next row 300 ms lie between the parts, so the same reply counts as two
    // chunks but still succeeds.
    QTest::newRow("split within 20 ms")
        << "12050B03" << false << QList<QByteArray>{ kRequest + reply.left(9), reply.mid(9) } << 2
        << 0 << QString() << 1 << 0;
    QTest::newRow("split far apart")
        << "12050B03" << false << QList<QByteArray>{ kRequest + reply.left(9), reply.mid(9) } << 300
        << 0 << QString() << 2 << 0;
    QTest::newRow("bad checksum") << "12 05 0B 03" << false
                                  << QList<QByteArray>{ kRequest + badSum } << 0 << 119
                                  << "Message error" << 1 << 0;
    QTest::newRow("echo mismatch") << "12 05 0B 03" << false << QList<QByteArray>{ badEcho + reply }
                                   << 0 << 119 << "Message error" << 1 << 0;
    // Nothing received means no chunk, just the time-out. In the next row the echo makes one
    // chunk, yet the job ends with the same error because an echo is not a reply.
    QTest::newRow("silence") << "12 05 0B 03" << false << QList<QByteArray>{} << 0 << 119
                             << "Timeout error" << 0 << 1;
    QTest::newRow("echo only") << "12 05 0B 03" << false << QList<QByteArray>{ kRequest } << 0
                               << 119 << "Timeout error" << 1 << 1;
}

void TestCRunnerSerial::exchangesTelegram()
{
    QFETCH(QString, telegram);
    QFETCH(bool, syncwrite);
    QFETCH(QList<QByteArray>, parts);
    QFETCH(int, gapMs);
    QFETCH(int, code);
    QFETCH(QString, errorText);
    QFETCH(int, chunks);
    QFETCH(int, timeouts);

    AppSettings::instance()->setValue(QStringLiteral("serial"), QStringLiteral("syncwrite"),
                                      syncwrite);
    CRunner runner;
    int finished = 0;
    connect(&runner, &CRunner::jobFinished, this, [&finished](CJob&, int) { ++finished; });
    CJob job = telegramJob(telegram.toLatin1().constData());
    // Has to exist before runJob, since the counts below cover what is logged during the job.
    LogCollector log(QStringLiteral("serial"));
    FakeEcu ecu(*m_pty, parts, gapMs);
    QCOMPARE(runner.runJob(job), code);
    // Both spellings of the telegram must give the same five bytes on the wire: blanks dropped,
    // checksum 1F appended.
    QCOMPARE(ecu.join(), kRequest);

    QCOMPARE(QString::fromStdString(job.errorText), errorText);
    QCOMPARE(log.count(QStringLiteral(" bytes:'")), chunks);
    // Every quiet-line wait ends in a time-out; that is no port fault worth a warning.
    QCOMPARE(log.count(QStringLiteral("error: %1").arg(int(QSerialPort::TimeoutError))), 0);
    QCOMPARE(log.count(QStringLiteral("waitForReadyRead timeout"), log4cplus::INFO_LOG_LEVEL),
             timeouts);
    QCOMPARE(job.ecu, std::string("MS430DS0_SERIAL"));
    QVERIFY(job.endTime > 0);
    // A direct runJob call reports through its return value and must not emit jobFinished as well.
    QCOMPARE(finished, 0);
    // Holds for the failing rows too: a bad or absent reply does not take the runner out of serial
    // mode.
    QVERIFY(runner.isSerialMode());
    // The data tables are keyed by the telegram text as written in them, without blanks.
    if (code == 0 && !telegram.contains(u' ')) {
        QVERIFY(job.resultCount() > 0);
        bool decoded = false;
        for (const CJobResult& r : job.results) {
            if (r.name == "STATUS_AN_LUFTTEMPERATUR_MWB") {
                QCOMPARE(r.realValue, 100 * 0.75 - 48);
                decoded = true;
            }
        }
        QVERIFY(decoded);
    } else if (code != 0) {
        QCOMPARE(job.resultCount(), 0);
    }
}

void TestCRunnerSerial::firstTelegramJobEndsEdiabasOnce()
{
    CRunner runner;
    CJob ident("MOTOR", "IDENT");
    QCOMPARE(runner.runJob(ident), 0);
    QCOMPARE(m_lib->stat("openSessions"), 1);

    LogCollector log(QStringLiteral("runner"));
    // Round one has to end the EDIABAS session and open the port. Round two must do neither again,
    // which the counts of 1 after the loop check.
    for (int round = 0; round < 2; ++round) {
        CJob job = telegramJob();
        FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0);
        QCOMPARE(runner.runJob(job), 0);
        QCOMPARE(ecu.join(), kRequest);
        QVERIFY(runner.isSerialMode());
        QVERIFY(!runner.isSessionOpen());
        QCOMPARE(m_lib->stat("openSessions"), 0);
    }
    QCOMPARE(log.count(QStringLiteral("<endapi")), 1);
    // The second job found the port open and went straight to the write.
    QCOMPARE(log.count(QStringLiteral("try to open port")), 1);
    // Only IDENT went through the EDIABAS library; the telegram jobs bypassed it.
    QCOMPARE(m_lib->stat("job"), 1);

    // The way back needs no extra call: an EDIABAS job leaves serial mode and opens a session
    // again.
    QCOMPARE(runner.runJob(ident), 0);
    QVERIFY(!runner.isSerialMode());
    QCOMPARE(m_lib->stat("openSessions"), 1);
}

void TestCRunnerSerial::opensPortWithCableLineSettings()
{
    CRunner runner;
    LogCollector log(QStringLiteral("serial"));
    CJob job = telegramJob();
    FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0);
    // A pty has no modem-control lines: refusing RTS/DTR must not fail the job.
    QCOMPARE(runner.runJob(job), 0);
    ecu.join();

    // The runner still holds the port open, so its line settings can be read through a second
    // descriptor. O_NOCTTY keeps the pty from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(m_pty->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios tio{};
    // Kept in a variable so that the descriptor is closed before a failing QCOMPARE can return.
    const int got = tcgetattr(fd, &tio);
    ::close(fd);
    QCOMPARE(got, 0);
    QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // Parity cannot be checked here: a pty always reports CS8 without parity.
    QVERIFY(!(tio.c_cflag & CSTOPB));
    QVERIFY(!(tio.c_cflag & CRTSCTS));
    QVERIFY(!log.contains(QStringLiteral("Serial port open failed!")));
}

void TestCRunnerSerial::missingPortFailsAndEdiabasReopensLater()
{
    const QString missing = m_lib->work().filePath(QStringLiteral("no-such-dir/ttyS9"));
    setPort(missing);
    CRunner runner;
    CJob ident("MOTOR", "IDENT");
    QCOMPARE(runner.runJob(ident), 0);

    LogCollector log(QStringLiteral("serial"));
    CJob job = telegramJob();
    QCOMPARE(runner.runJob(job), 349);
    QCOMPARE(QString::fromStdString(job.errorText),
             QStringLiteral("Failed to open port ") + missing);
    QVERIFY(job.endTime > 0);
    QVERIFY(!runner.isSerialMode());
    QVERIFY(log.contains(QStringLiteral("Serial port open failed!"), log4cplus::WARN_LOG_LEVEL));
    // The session is ended before the port is tried, so a failed open leaves neither a session nor
    // serial mode behind.
    QCOMPARE(m_lib->stat("openSessions"), 0);
    // A pulled cable fails at every run of the job; each run used to log it again.
    CJob retry = telegramJob();
    QCOMPARE(runner.runJob(retry), 349);
    // Two failed runs but one warning: the collector has been listening since before the first.
    QCOMPARE(log.count(QStringLiteral("Serial port open failed!"), log4cplus::WARN_LOG_LEVEL), 1);

    // The next telegram job tries again, and finds the port once it is configured.
    setPort(m_pty->slavePath());
    FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0);
    CJob again = telegramJob();
    QCOMPARE(runner.runJob(again), 0);
    ecu.join();

    QCOMPARE(runner.runJob(ident), 0);
    QVERIFY(runner.isSessionOpen());
    QCOMPARE(m_lib->stat("openSessions"), 1);
}

void TestCRunnerSerial::invalidTelegramIsRefusedBeforeEndingEdiabas_data()
{
    QTest::addColumn<QString>("telegram");
    QTest::newRow("not hex") << "12 05 0G 03";
    QTest::newRow("odd digits") << "12 05 0B 0";
    // Nothing is left once the blanks are dropped, and that counts as invalid, not as an empty
    // request.
    QTest::newRow("blanks only") << "   ";
}

void TestCRunnerSerial::invalidTelegramIsRefusedBeforeEndingEdiabas()
{
    QFETCH(QString, telegram);
    CRunner runner;
    CJob ident("MOTOR", "IDENT");
    QCOMPARE(runner.runJob(ident), 0);
    // Non-hex characters used to be skipped, so a typo sent a shifted request to the ECU.
    CJob job = telegramJob(telegram.toLatin1().constData());
    QCOMPARE(runner.runJob(job), int(CRunner::CodeTelegramUnsupported));
    QVERIFY(QString::fromStdString(job.errorText).startsWith(QStringLiteral("Invalid telegram")));
    // The telegram is checked before the switch to serial, so the session opened by IDENT survives
    // and nothing is written to the port.
    QVERIFY(runner.isSessionOpen());
    QCOMPARE(m_lib->stat("openSessions"), 1);
    QCOMPARE(m_pty->readAvailable(), QByteArray());
}

void TestCRunnerSerial::lostPortIsReopened()
{
    CRunner runner;
    {
        CJob job = telegramJob();
        // The inner scope makes the destructor join this thread before the master end it uses is
        // closed.
        FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0);
        QCOMPARE(runner.runJob(job), 0);
    }
    // The cable goes away; a new one appears under the configured name.
    m_pty->closeMaster();
    CJob lost = telegramJob();
    QCOMPARE(runner.runJob(lost), 119);

    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    setPort(m_pty->slavePath());
    // Created after the lost job, so the count below covers the reopening alone.
    LogCollector log(QStringLiteral("runner"));
    CJob job = telegramJob();
    FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0);
    // A dead port used to be kept in serial mode, failing every job until an EDIABAS job.
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(ecu.join(), kRequest);
    QCOMPARE(log.count(QStringLiteral("try to open port")), 1);
}

void TestCRunnerSerial::serialWaitIsTheTimeToTheFirstReplyBytes()
{
    CRunner runner;
    CJob ident("MOTOR", "IDENT");
    // 55 serves as a mark: an untouched field keeps it, while the refused telegram below must set
    // it back to 0.
    ident.serialWait = 55;
    QCOMPARE(runner.runJob(ident), 0);
    QCOMPARE(ident.serialWait, qint64(55)); // EDIABAS jobs leave the field alone

    CJob invalid = telegramJob("12 0G");
    invalid.serialWait = 55;
    QCOMPARE(runner.runJob(invalid), int(CRunner::CodeTelegramUnsupported));
    QCOMPARE(invalid.serialWait, qint64(0));

    // The reply cannot arrive before the device sends it, so the wait has a firm lower bound.
    constexpr int kDelayMs = 150;
    CJob job = telegramJob();
    FakeEcu ecu(*m_pty, { kRequest + measuredValuesReply() }, 0, kDelayMs);
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(ecu.join(), kRequest);
    // The device starts its 150 ms only after reading the whole request. The slack of 5 ms allows
    // for timer rounding, so 145 still passes.
    QVERIFY2(job.serialWait >= kDelayMs - 5, qPrintable(QString::number(job.serialWait)));
    QVERIFY(job.serialWait <= job.duration);

    CJob copy;
    copy = job;
    QCOMPARE(copy.serialWait, job.serialWait);
    CJob moved(std::move(copy));
    QCOMPARE(moved.serialWait, job.serialWait);
    // Reads the moved-from job on purpose: its wait must be back at 0.
    QCOMPARE(copy.serialWait, qint64(0));
}

QTEST_GUILESS_MAIN(TestCRunnerSerial)
#include "tst_crunnerserial.moc"
