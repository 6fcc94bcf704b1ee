/*
 * Starts its own executable a second time as a child that logs rows without pause, kills it, and
 * checks that the CSV file still holds each row the child had reported. The command line picks the
 * role in main(): with --log-until-killed and a folder the process is the child, otherwise it runs
 * the test. The child talks over stdout, first the file name, then the row count after each batch.
 * The parent compares the file with the last count it read.
 */
#include "datalog/datalogger.h"
#include "datalog/loggingstartparams.h"
#include "jobs/jobmetatypes.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kLoggerArg[] = "--log-until-killed";
constexpr int kJobsPerBatch = 10;
// Ends a child that nobody kills. It has to outlast the parent's waits, 10 s for the start and 30
// s for the reports, or the child would quit by itself first.
constexpr int kChildLimitMs = 60000;

// The child: a logger writing batches of jobs until it is killed (or its time is up). After each
// batch it says how many rows it has written.
int logUntilKilled(const char* folder)
{
    registerJobMetaTypes();
    DataLogger logger;
    LoggingStartParams params;
    params.path = QString::fromLocal8Bit(folder);
    params.csvSep = QLatin1Char(';');
    params.fillAll = true;
    CJobResultPair pair(CJob("D_MOTOR", "STATUS"), "N");
    pair.result.format = CJobResult::FormatLong;
    params.columns = { pair };
    logger.configure(params);
    logger.startNewFile();
    logger.setStartTime(0);
    std::printf("file:%s\n", qPrintable(logger.fileName()));
    // Stdout into a pipe is buffered in blocks: without the flush the line would reach the parent
    // late, or be lost with the kill.
    std::fflush(stdout);

    qint64 next = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        {
            // The inner scope ends the batch before the count is printed, so a count is reported
            // only for a batch that is closed.
            DataLogger::Batch batch(logger);
            for (int i = 0; i < kJobsPerBatch; ++i, ++next) {
                CJob job("D_MOTOR", "STATUS");
                // End time and value are the same counter and the log starts at 0, so row 7 must
                // read "7;7" and the parent can rebuild each row from its index.
                job.endTime = next;
                CJobResult value;
                value.name = "N";
                value.format = CJobResult::FormatLong;
                value.text = QString::number(next);
                job.addResult(value);
                logger.handleData(job);
            }
        }
        std::printf("rows:%d\n", logger.lineCount());
        std::fflush(stdout);
    });
    tick.start();
    QTimer::singleShot(kChildLimitMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return 3; // never killed
}

} // namespace

class TestDataLoggerKill : public QObject
{
    Q_OBJECT
private slots:
    void killedLoggerKeepsEveryReportedRowWhole();
};

void TestDataLoggerKill::killedLoggerKeepsEveryReportedRowWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { kLoggerArg, dir.path() });
    QVERIFY(child.waitForStarted(10000));

    QString file;
    int reported = 0;
    const auto readReports = [&] {
        while (child.canReadLine()) {
            const QString line = QString::fromLocal8Bit(child.readLine()).trimmed();
            if (line.startsWith("file:"))
                file = line.mid(5);
            else if (line.startsWith("rows:"))
                reported = line.mid(5).toInt();
        }
        return reported;
    };
    // Some batches in, while jobs keep coming.
    QTRY_VERIFY_WITH_TIMEOUT(readReports() >= 50 * kJobsPerBatch, 30000);
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // Takes in counts printed between the last poll and the kill.
    readReports();
    QVERIFY(!file.isEmpty());

    const QByteArray bytes = testsupport::readBytes(file);
    // The split leaves "\r" on each row and one part behind the last newline: 500 whole rows give
    // 501 parts after the heading.
    QList<QByteArray> rows = bytes.split('\n');
    QCOMPARE(rows.takeFirst(), QByteArray("time;N\r"));
    // A row of the batch being written at the kill may be cut short; every reported one is whole.
    QVERIFY2(rows.size() > reported, qPrintable(QString::number(rows.size())));
    for (int i = 0; i < reported; ++i)
        QCOMPARE(rows.at(i), QStringLiteral("%1;%1\r").arg(i).toLatin1());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], kLoggerArg) == 0)
        return logUntilKilled(argv[2]);
    TestDataLoggerKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dataloggerkill.moc"
