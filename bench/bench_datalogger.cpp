// The CSV job logger beside a plain loop that writes the same lines through one buffered QFile.
// Ten minutes of job time at 1,000 jobs/s, handed over in passes of 10 jobs with one write and
// flush per pass, as the logging service's 10 ms drain does.
#include "benchsupport.h"
#include "csvlogjobs.h"
#include "datalog/csvjoblog.h"
#include "datalog/datalogger.h"
#include "datalog/loggingstartparams.h"
#include "jobs/jobmetatypes.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

namespace {

constexpr int kJobs = 600000;
constexpr int kColumns = 20;
constexpr int kPass = 10;
constexpr int kDistinctJobs = 1000;
constexpr qint64 kStart = 1767225600000; // 2026-01-01

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double qtNumber(const QString& text)
{
    return text.toDouble();
}

double loggerNumber(const QString& text)
{
    return CsvJobLog::cNumber(text).value_or(0.0);
}

// Formats every value as the logger does for these formats, one line per job, each line written
// through the QFile's own buffer. The real texts are read by the given parser.
qint64 plainLoop(const std::vector<CJob>& jobs, const QString& path,
                 double (*parse)(const QString&), double* elapsed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    QElapsedTimer timer;
    timer.start();
    QString line = QStringLiteral("time");
    for (int c = 0; c < kColumns; ++c)
        line += QStringLiteral(";STAT_WERT_%1").arg(c);
    line += QLatin1String("\r\n");
    file.write(line.toLatin1());
    for (int i = 0; i < kJobs; ++i) {
        const CJob& job = jobs[size_t(i % kDistinctJobs)];
        line = QString::number(i);
        for (const CJobResult& r : job.results) {
            line += QLatin1Char(';');
            line += r.format == CJobResult::FormatReal ? QString::number(parse(r.text), 'g', 6)
                                                       : r.text;
        }
        line += QLatin1String("\r\n");
        file.write(line.toLatin1());
    }
    file.close();
    *elapsed = seconds(timer);
    return QFileInfo(path).size();
}

qint64 logger(std::vector<CJob>& jobs, const QString& folder, double* elapsed, QString* path,
              int* rows)
{
    DataLogger logger;
    logger.configure(csvlogjobs::logParams(jobs, folder));
    logger.startNewFile();
    logger.setStartTime(kStart);
    *path = logger.fileName();

    QElapsedTimer timer;
    timer.start();
    csvlogjobs::feedInPasses(logger, jobs, kStart, kJobs, kPass);
    *rows = logger.lineCount();
    logger.stopFile();
    *elapsed = seconds(timer);
    return QFileInfo(*path).size();
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::INFO_LOG_LEVEL);
    registerJobMetaTypes();
    // Two logs of over 100 MB each: in the current (build) folder, one after the other.
    QTemporaryDir work(QDir::current().filePath(QStringLiteral("bench_datalogger-XXXXXX")));
    if (!work.isValid())
        return 1;
    std::vector<CJob> jobs = csvlogjobs::makeJobs(kDistinctJobs, kColumns);

    const QString plainPath = work.filePath(QStringLiteral("plain.csv"));
    double qtSeconds = 0;
    const qint64 qtBytes = plainLoop(jobs, plainPath, &qtNumber, &qtSeconds);
    QFile::remove(plainPath);
    double plainSeconds = 0;
    const qint64 plainBytes = plainLoop(jobs, plainPath, &loggerNumber, &plainSeconds);
    const QByteArray plainDigest = digest(plainPath);
    QFile::remove(plainPath);
    double loggerSeconds = 0;
    QString loggerPath;
    int counted = 0;
    const qint64 loggerBytes = logger(jobs, work.path(), &loggerSeconds, &loggerPath, &counted);
    if (qtBytes <= 0 || plainBytes <= 0 || loggerBytes <= 0) {
        std::fprintf(stderr, "cannot write the logs\n");
        return 1;
    }

    const double plainRate = double(plainBytes) / plainSeconds / 1e6;
    const double loggerRate = double(loggerBytes) / loggerSeconds / 1e6;
    std::printf("datalogger %d jobs x %d columns, passes of %d: %.1f MB/s (%.0f k jobs/s)\n", kJobs,
                kColumns, kPass, loggerRate, kJobs / loggerSeconds / 1e3);
    std::printf("plain loop, same lines, one buffered QFile: %.1f MB/s\n", plainRate);
    std::printf("ratio: %.0f %% (target >= 50 %%)\n", 100.0 * loggerRate / plainRate);
    const double qtRate = double(qtBytes) / qtSeconds / 1e6;
    std::printf("plain loop reading reals with QString::toDouble: %.1f MB/s (logger: %.0f %%)\n",
                qtRate, 100.0 * loggerRate / qtRate);
    std::printf("rows in the file: %d, jobs fed: %d, counted: %d\n", csvlogjobs::rowsIn(loggerPath),
                kJobs, counted);
    std::printf("same bytes as the plain loop: %s\n",
                !plainDigest.isEmpty() && digest(loggerPath) == plainDigest ? "yes" : "no");
    return 0;
}
