#pragma once

#include "jobs/ediabasapi.h"
#include "jobs/qrunnerthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// Shared set-up of the runner benchmarks; header-only because every benchmark is one file.
namespace benchsupport {

// Makes the temporary folder the current one, so kovra.ini and friends land there.
inline bool enterFolder(const QTemporaryDir& work)
{
    if (work.isValid() && QDir::setCurrent(work.path()))
        return true;
    std::fprintf(stderr, "cannot use a temporary folder\n");
    return false;
}

// What every benchmark's main starts with: logging as in a normal run (warnings and errors
// only) and a temporary working folder.
struct BenchWork
{
    BenchWork() { log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL); }
    bool enter() const { return enterFolder(work); }

    log4cplus::Initializer logInit;
    QTemporaryDir work;
};

// The stand-in EDIABAS library: argv[1], else KOVR0_STANDIN_DIR, else the build's standin/.
inline QString standinPath(int argc, char** argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    QString dir = qEnvironmentVariable("KOVR0_STANDIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../standin");
    return QDir(dir).filePath(ediabasApiDefaultLibraryName());
}

// Binds the stand-in and makes it answer from the description, written into the folder.
// Prints the reason and returns false when any step fails.
inline bool bindStandin(int argc, char** argv, const QTemporaryDir& work,
                        const QByteArray& description)
{
    QString error;
    if (!ediabasApiUseLibrary(standinPath(argc, argv), &error)) {
        std::fprintf(stderr, "stand-in library: %s\n", qPrintable(error));
        return false;
    }
    QFile file(work.filePath(QStringLiteral("bench.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(description) < 0) {
        std::fprintf(stderr, "cannot write the description\n");
        return false;
    }
    file.close();
    if (!apiSetConfig("StandinConfig", file.fileName().toUtf8().constData())) {
        std::fprintf(stderr, "the stand-in refused the description\n");
        return false;
    }
    return true;
}

// Log lines at `level` and above are formatted, as in the program, and dropped; while alive.
class DroppedLogs
{
public:
    explicit DroppedLogs(log4cplus::LogLevel level)
    {
        log4cplus::Logger root = log4cplus::Logger::getRoot();
        root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
        root.setLogLevel(level);
    }

private:
    log4cplus::Initializer m_init;
};

// A QRunnerThread looping on its own thread, as the main window runs it; stopped, joined and
// deleted on destruction.
class RunnerOnThread
{
public:
    RunnerOnThread()
        : m_runner(new QRunnerThread(false))
    {
        m_runner->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_runner, &QRunnerThread::runLoop);
        m_thread.start();
    }
    ~RunnerOnThread()
    {
        m_runner->stop();
        m_thread.quit();
        m_thread.wait(5000);
        delete m_runner;
    }
    RunnerOnThread(const RunnerOnThread&) = delete;
    RunnerOnThread& operator=(const RunnerOnThread&) = delete;

    QRunnerThread* runner() const { return m_runner; }

private:
    QThread m_thread;
    QRunnerThread* m_runner;
};

// Bytes of this process held in memory; 0 where the system does not tell.
inline qint64 residentBytes()
{
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
#else
    return 0;
#endif
}

// The CPU time of this thread in ns: the machine may be busy, and only the work counts.
inline qint64 threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A stored run's vals text of that many numbers, as the day database holds them, varied by n:
// integers at the even places, reals at the odd ones.
inline QString storedVals(int n, int results)
{
    QString vals = QStringLiteral("[");
    for (int i = 0; i < results; ++i) {
        if (i)
            vals += QLatin1Char(',');
        if (i % 2 == 0)
            vals += QString::number(850 + i + n % 100);
        else
            vals += QString::number(13.8 + i / 7.0 + n % 10, 'g', 15);
    }
    return vals + QLatin1Char(']');
}

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1)));
    return values[i];
}

} // namespace benchsupport
