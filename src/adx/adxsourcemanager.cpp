#include "adx/adxsourcemanager.h"

#include "adx/adxlibrary.h"
#include "adx/adxsettings.h"
#include "diagnostics/logformat.h"
#include "extsources/extsourceresults.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobresultring.h"
#include "shell/appsettings.h"

#include <QHash>
#include <QMutex>
#include <QSettings>

#include <cmath>
#include <cstdint>

namespace {

QString setting(const char* name)
{
    return QString::fromLatin1(name);
}

// The value truncated toward zero, kept to its low 16 bits; 0 where no integer stands for it.
int16_t low16Bits(double value)
{
    const double truncated = std::trunc(value);
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18)
        return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(truncated) & 0xFFFF));
}

int periodFromSettings()
{
    bool ok = false;
    const int period = AppSettings::instance()
                           ->value(setting(AdxSettings::kSourceGroup),
                                   setting(AdxSettings::kPeriodKey), AdxSettings::kDefaultPeriodMs)
                           .toInt(&ok);
    return ok && period > 0 ? period : 0;
}

// The "adx" entry of the name. INI keys are case-blind on Windows only; a key written "MyEcu"
// is registered as an ADX name, so it must also serve "MYECU" here.
QString mappedFile(const QString& upperName)
{
    const QString group = setting(AdxSettings::kEcuFilesGroup);
    const QString exact
        = AppSettings::instance()->value(group, upperName, QString()).toString().trimmed();
    if (!exact.isEmpty())
        return exact;
    QSettings ini(AppSettings::instance()->filePath(), QSettings::IniFormat);
    ini.beginGroup(group);
    for (const QString& key : ini.childKeys()) {
        if (key.compare(upperName, Qt::CaseInsensitive) == 0)
            return ini.value(key).toString().trimmed();
    }
    return QString();
}

} // namespace

// What a reply needs once it leaves the source: shared with the source's reply handler, so a
// source thread left running past the manager still publishes into live memory.
struct AdxSourceManager::Publisher
{
    void publish(const AdxSource::Reply& reply)
    {
        CJob job;
        {
            QMutexLocker lock(&mutex);
            const auto found = jobs.constFind(reply.key);
            if (found == jobs.cend())
                return; // left the queue meanwhile
            job = found.value();
        }
        applyAdxReply(job, reply);
        if (reply.ok && hook)
            hook(job);
        JobResultRing::instance()->publish(JobPtr::create(job),
                                           reply.ok ? kRingTagOk : kRingTagFailed);
    }

    QMutex mutex; // guards jobs; never held during the hook or the publication
    QHash<QString, CJob> jobs; // by queue key, as the queue announced them
    std::function<void(CJob&)> hook;
};

AdxSourceManager::AdxSourceManager(QObject* parent)
    : QObject(parent)
    , m_publisher(std::make_shared<Publisher>())
    , m_source(std::make_unique<AdxSource>())
    , m_logger(log4cplus::Logger::getInstance("adx"))
{
    ExternalSourceRegistry* registry = ExternalSourceRegistry::instance();
    registry->registerPrefix(QStringLiteral("ADX_"), ExternalSourceRegistry::QueueDriven);
    // The keys are read once; a mapping added later counts from the next start.
    QSettings ini(AppSettings::instance()->filePath(), QSettings::IniFormat);
    ini.beginGroup(setting(AdxSettings::kEcuFilesGroup));
    for (const QString& ecu : ini.childKeys()) {
        registry->registerName(ecu, ExternalSourceRegistry::QueueDriven);
        registry->registerName(ecu.toUpper(), ExternalSourceRegistry::QueueDriven);
    }
    ini.endGroup();
    m_source->replyHandler
        = [publisher = m_publisher](const AdxSource::Reply& reply) { publisher->publish(reply); };
    m_source->periodMs = periodFromSettings();
}

AdxSourceManager::~AdxSourceManager()
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    if (!m_source->stopAndWait(kStopWaitMs)) {
        KLOG_WARN(m_logger, "ADX source thread left running to process exit");
        (void)m_source.release();
    }
}

void AdxSourceManager::start()
{
    m_publisher->hook = jobHook;
    m_queue = JobQueue::instance();
    connect(m_queue, &JobQueue::statusChanged, this, &AdxSourceManager::onQueueChanged);
    for (const CJob& job : m_queue->jobs())
        onQueueChanged(JobQueue::JobAdded, job);
    m_source->start();
}

void AdxSourceManager::onQueueChanged(JobQueue::Event event, const CJob& job)
{
    const QString key = JobQueue::keyFor(job);
    if (event == JobQueue::JobAdded) {
        const QString ecu = QString::fromStdString(job.ecu);
        const QString path = adxFileForEcu(ecu);
        if (path.isEmpty())
            return;
        {
            QMutexLocker lock(&m_publisher->mutex);
            m_publisher->jobs.insert(key, job);
        }
        // A mapped ECU always runs its definition's monitor command.
        const QString command = isAdxJobName(ecu)
            ? adxCommandForJobName(QString::fromStdString(job.jobName))
            : QString();
        KLOG_INFO(m_logger, "ADX job added: %S (%S)", key, path);
        m_source->addJob({ key, path, command });
        return;
    }
    {
        QMutexLocker lock(&m_publisher->mutex);
        if (!m_publisher->jobs.contains(key))
            return;
    }
    KLOG_INFO(m_logger, "ADX job removed: %S", key);
    m_source->removeJob(key);
    QMutexLocker lock(&m_publisher->mutex);
    m_publisher->jobs.remove(key);
}

void AdxSourceManager::onReply(const AdxSource::Reply& reply)
{
    m_publisher->publish(reply);
}

QString adxFileForEcu(const QString& ecu)
{
    const QString name = ecu.trimmed().toUpper();
    if (name.isEmpty())
        return QString();
    // A path the user configured: data, opened only by the parser.
    const QString mapped = mappedFile(name);
    if (!mapped.isEmpty())
        return mapped;
    return findAdxFile(name, adxLibraryDir());
}

void applyAdxReply(CJob& job, const AdxSource::Reply& reply)
{
    job.clearResults();
    job.endTime = reply.startMs;
    job.duration = reply.elapsedMs;
    if (!reply.ok) {
        job.errorText = (QStringLiteral("ADX ") + reply.error).toStdString();
        return;
    }
    job.errorText.clear();
    for (const AdxReading& reading : reply.readings) {
        const std::string label = reading.label.toStdString();
        CJobResult result = ExtSourceResults::real(reading.id.toStdString(), label, reading.value);
        result.comment = label;
        result.intValue = low16Bits(reading.value);
        result.unit = reading.unit.toStdString();
        result.numberFormat = QStringLiteral("4.%1").arg(reading.decimals).toStdString();
        job.addResult(result);
    }
}
