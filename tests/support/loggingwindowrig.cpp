/*
 * Prepares and resets the process-wide state that logging windows depend on, and offers shortcuts
 * to the singletons behind them. Settings go through AppSettings, latest jobs through
 * GlobalJobReceiver and runs through JobResultRing. Because these outlive a single test, the rig
 * remembers the jobs it stored and takes them out again in reset() and on destruction.
 * shutdownThreads() belongs after the last use of the services.
 */
#include "support/loggingwindowrig.h"

#include "datalog/loggingservice.h"
#include "datalog/loggingsettingskeys.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "jobservices/jobservice.h"
#include "shell/appsettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace testsupport {

LoggingWindowRig::LoggingWindowRig()
{
    // Done before anything else in the rig, so the job types are registered by the time a test
    // passes them through queued signals.
    registerJobMetaTypes();
    reset();
}

LoggingWindowRig::~LoggingWindowRig()
{
    for (const CJob& stored : std::as_const(m_stored))
        GlobalJobReceiver::instance()->removeJob(stored);
}

bool LoggingWindowRig::isValid() const
{
    return m_work.isValid() && m_home.isValid() && m_logs && m_logs->isValid();
}

void LoggingWindowRig::reset()
{
    for (const CJob& stored : std::as_const(m_stored))
        GlobalJobReceiver::instance()->removeJob(stored);
    m_stored.clear();
    QDir(m_work.filePath(QStringLiteral("config"))).removeRecursively();
    // The new folder is created before the old one is deleted, so logDir() changes with each
    // reset; don't keep its path across one.
    m_logs = std::make_unique<QTemporaryDir>();

    QFile ini(AppSettings::instance()->filePath());
    // Opening with Truncate is what empties the file; nothing is written.
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ini.close();
    // These defaults must follow the truncation, which would otherwise wipe them.
    setLogging(LoggingSettingsKeys::kLogFilePath, logDir());
    setLogging(LoggingSettingsKeys::kTimeFormat, 0);
    setLogging(LoggingSettingsKeys::kCsvSeparator, 0);
}

void LoggingWindowRig::setLogging(const char* key, const QVariant& value)
{
    AppSettings::instance()->setValue(QString::fromLatin1(LoggingSettingsKeys::kGroup),
                                      QString::fromLatin1(key), value);
}

void LoggingWindowRig::storeLatest(const CJob& job)
{
    GlobalJobReceiver::instance()->storeJob(job);
    // Kept so that reset() and the destructor can remove exactly the jobs this rig put in.
    m_stored.append(job);
}

void LoggingWindowRig::publish(const CJob& job)
{
    JobResultRing::instance()->publish(JobPtr::create(job), 0);
}

QStringList LoggingWindowRig::leaseHolders()
{
    QStringList holders;
    for (const JobServiceRow& row : JobService::instance()->rows()) {
        for (const QString& holder : row.holders) {
            // The "queue" holder is left out, so an empty list means that no other holder has a
            // lease.
            if (holder != QLatin1String("queue"))
                holders << holder;
        }
    }
    return holders;
}

QStringList LoggingWindowRig::csvLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file ending in a line break leaves an empty last piece: "a;b\r\n1;2\r\n" splits into three
    // and keeps two. Blank lines inside the log vanish as well.
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

bool LoggingWindowRig::syncServiceThread()
{
    // The empty function does no work; its turn on the service thread comes after what was posted
    // earlier, with 5000 ms as the limit.
    return LoggingService::instance()->runOnServiceThread([] {}, 5000);
}

void LoggingWindowRig::shutdownThreads()
{
    LoggingService::instance()->shutdown(5000);
    stopSharedReceiverThread(5000);
}

CJob LoggingWindowRig::job(const char* ecu, const char* name,
                           std::initializer_list<std::pair<const char*, const char*>> results,
                           qint64 endMs)
{
    CJob made(ecu, name);
    // An endMs of 0 stands for the current time, so a job cannot be given an end time of 0 itself.
    made.endTime = endMs != 0 ? endMs : QDateTime::currentMSecsSinceEpoch();
    for (const auto& [resultName, text] : results) {
        CJobResult result;
        result.name = resultName;
        result.format = CJobResult::FormatReal;
        result.text = QString::fromLatin1(text);
        // The number is parsed from the text, so "12.5" gives 12.5, and a text that is no number
        // gives 0.
        result.realValue = result.text.toDouble();
        made.addResult(result);
    }
    return made;
}

} // namespace testsupport
