#pragma once

#include "jobs/cjob.h"
#include "support/temphome.h"
#include "support/tempworkdir.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace testsupport {

// What logging windows share in a test program, made once: a temporary current folder (for
// "kovra.ini", whose path the settings fix at first use, and "config/"), a temporary home and a
// log folder. reset() gives each test a fresh start.
class LoggingWindowRig
{
public:
    LoggingWindowRig();
    ~LoggingWindowRig();

    bool isValid() const;
    // Empties kovra.ini, removes "config/" and every log, forgets the latest jobs; then logs go
    // to logDir() with time format 0 (ms) and ";" between fields.
    void reset();
    QString logDir() const { return m_logs->path(); }
    QString workDir() const { return m_work.path(); }
    // A key of the INI group "logging".
    void setLogging(const char* key, const QVariant& value);
    // Into the process-wide GlobalJobReceiver; reset() removes it again.
    void storeLatest(const CJob& job);
    // Into the process-wide ring, as a run without error.
    static void publish(const CJob& job);
    // The holders of every lease in the process-wide JobService.
    static QStringList leaseHolders();
    // The log's lines (heading first), without line ends.
    static QStringList csvLines(const QString& path);
    // Waits until the logging service's thread has run everything posted to it before.
    static bool syncServiceThread();
    // Ends the logging service and the shared receiver thread; once, at the end.
    static void shutdownThreads();

    // A job ending at endMs whose results are reals with the given names and texts.
    static CJob job(const char* ecu, const char* name,
                    std::initializer_list<std::pair<const char*, const char*>> results,
                    qint64 endMs = 0);

private:
    TempWorkDir m_work;
    TempHome m_home;
    std::unique_ptr<QTemporaryDir> m_logs;
    QList<CJob> m_stored;
};

} // namespace testsupport
