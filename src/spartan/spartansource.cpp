#include "spartan/spartansource.h"

#include "diagnostics/logformat.h"
#include "shell/appsettings.h"
#include "spartan/spartanconnectionloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <utility>

namespace {
constexpr char kLoggerName[] = "spartan";
}

SpartanSource::SpartanSource(QObject* parent, int stopBudgetMs)
    : QThread(parent)
    , m_stopBudgetMs(stopBudgetMs)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
{
    SpartanConnectionLoop::Callbacks callbacks;
    callbacks.statusChanged = [this](const QString& text) { emit statusChanged(text); };
    callbacks.identified = [this](const SpartanSession::Info& info) {
        emit identified(info.firmware, info.hardware, info.sensorType, info.afrMultiplier);
    };
    m_loop = std::make_shared<SpartanConnectionLoop>(std::move(callbacks));
}

SpartanSource::~SpartanSource()
{
    stop();
    // Bounded: run() leaves a connection that outlasts the stop budget to process exit.
    wait();
    m_loop->dropCallbacks();
}

void SpartanSource::setJobNames(const QString& ecuName, const QString& jobName)
{
    m_config.ecuName = ecuName;
    m_config.jobName = jobName;
}

void SpartanSource::loadSettings()
{
    m_config.loadSettings(*AppSettings::instance());
}

void SpartanSource::setSerialPort(const QString& portName, int baud)
{
    m_config.portFactory = SpartanSourceConfig::serialPort(portName, baud);
}

void SpartanSource::setPortFactory(SpartanSourceConfig::PortFactory factory)
{
    m_config.portFactory = std::move(factory);
}

void SpartanSource::stop()
{
    m_loop->requestStop();
}

bool SpartanSource::waitForStop(int ms)
{
    return m_loop->waitForStop(ms);
}

void SpartanSource::run()
{
    KLOG_INFO(logger, "Spartan 3 source started");
    // The connections run on a thread of their own, so that one stuck past the stop budget can
    // be left running: a running QThread must never be destroyed, and this one is destroyed
    // with the source.
    QThread* carrier = QThread::create([loop = m_loop, config = m_config] { loop->run(config); });
    carrier->setObjectName(QStringLiteral("Spartan 3 connection"));
    carrier->start(QThread::InheritPriority);
    m_loop->waitUntilStopRequested();
    if (carrier->wait(QDeadlineTimer(m_stopBudgetMs)))
        delete carrier;
    else
        abandonCarrier(carrier);
    KLOG_INFO(logger, "Spartan 3 source stopped");
}

void SpartanSource::abandonCarrier(QThread* carrier)
{
    KLOG_WARN(logger,
              "Spartan 3: the connection did not end within %d ms of the stop; it is left "
              "running with its port, to end on its own or at process exit",
              m_stopBudgetMs);
    // The source may be destroyed from now on; the connection must not signal through it.
    m_loop->dropCallbacks();
    // Deleted on the GUI thread once it ends; this thread has no event loop left.
    carrier->moveToThread(QCoreApplication::instance()->thread());
    connect(carrier, &QThread::finished, carrier, &QObject::deleteLater);
    if (carrier->isFinished())
        carrier->deleteLater();
}
