/*
 * Gives external sources their job identity, publishes the job and ties the end of the source to
 * its plot window. PLX and AEM go through create(), which keeps a runner in a table by job name
 * until stopRunner() takes it out, on Disconnect or when the window closes. The other sources work
 * on the plot window's own job, filled in by registerJob(), and have the window's close queued to
 * their stop(). Both paths meet in announce(), which feeds the registry, the job store and the job
 * queue.
 */
#include "extsources/ui/extsourcemanager.h"

#include "diagnostics/logformat.h"
#include "extsources/innovatedatahandler.h"
#include "extsources/q14point7thread.h"
#include "extsources/qextrunnerthread.h"
#include "extsources/techedgewbo2datahandler.h"
#include "extsources/ui/canadapterfe.h"
#include "jobs/cjob.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "spartan/spartansource.h"

namespace {
// Made by the first instance() call and reset by destroy(), so a later instance() starts with a
// new, empty manager.
ExtSourceManager* g_instance = nullptr;
}

ExtSourceManager* ExtSourceManager::instance()
{
    if (!g_instance)
        g_instance = new ExtSourceManager;
    return g_instance;
}

void ExtSourceManager::destroy()
{
    // Uses the logger by name because there may be no manager whose member could be used; deleting
    // null is then harmless.
    KLOG_DEBUG(log4cplus::Logger::getInstance("extsourcemanager"), ">destroy()");
    delete g_instance;
    g_instance = nullptr;
}

ExtSourceManager::ExtSourceManager()
    : logger(log4cplus::Logger::getInstance("extsourcemanager"))
{
    // The plot windows' close reaches the device sources queued, with the event pointer along.
    qRegisterMetaType<QCloseEvent*>("QCloseEvent*");
}

ExtSourceManager::~ExtSourceManager()
{
    KLOG_DEBUG(logger, "> ~ExtSourceManager()");
    // A copy of the keys, because take() changes the table during the loop. Objects parented to
    // the manager go later, in the QObject destructor, after the runners.
    const QStringList names = runners.keys();
    for (const QString& name : names) {
        KLOG_DEBUG(logger, "> manager deleting thread:%S", name);
        delete runners.take(name);
        KLOG_DEBUG(logger, "< manager deleting thread:%S", name);
    }
}

void ExtSourceManager::registerJob(CJob& job, const QString& ecuName, const QString& jobName,
                                   bool forceEcu)
{
    // A name already in the job wins unless forced: an empty ECU becomes "CAN" for the CAN
    // adapter, while "14P7" stays as it is.
    if (forceEcu || job.ecu.empty())
        job.ecu = ecuName.toStdString();
    if (job.jobName.empty())
        job.jobName = jobName.toStdString();
    announce(job);
}

void ExtSourceManager::announce(const CJob& job)
{
    ExternalSourceRegistry::instance()->registerName(QString::fromStdString(job.ecu),
                                                     ExternalSourceRegistry::FreeRunning);
    GlobalJobReceiver* store = GlobalJobReceiver::instance();
    // Removed first, so the store holds this job in place of an earlier one.
    store->removeJob(job);
    store->storeJob(job);
    // The queue clears the results of what it is given; the window's job keeps its own.
    CJob queued = job;
    JobQueue::instance()->addJob(queued);
}

// The extra text follows the job name without a separator, so it has to bring its own leading
// space, as " port=%1 baud=%2" does.
void ExtSourceManager::logRegistered(const QString& ecuWord, const CJob& job, const QString& extra)
{
    KLOG_INFO(logger, "registered ext job prg=%S name=%S%S", ecuWord,
              QString::fromStdString(job.jobName), extra);
}

QExtRunnerThread& ExtSourceManager::create(CJob& job, ExtSourceDataHandler* handler,
                                           QObject* receiver)
{
    Q_UNUSED(receiver);
    QMutexLocker lock(&mutex);
    const QString name = QString::fromStdString(job.jobName);
    if (QExtRunnerThread* older = runners.take(name)) {
        // Replacing it alone would leave its thread running, holding the port, for good.
        KLOG_WARN(logger, "a runner for '%S' exists; it is stopped before the new one starts",
                  name);
        older->stop();
        delete older;
    }
    // Has no parent: the table owns it, and it is deleted by stopRunner(), by a later create()
    // under the same name, or by the manager's destructor. The returned reference is valid no
    // longer than that.
    auto* runner = new QExtRunnerThread(name, nullptr);
    runner->setDataHandler(handler);
    runners.insert(name, runner);
    announce(job);
    logRegistered(QString::fromStdString(job.ecu), job);
    return *runner;
}

// Works on the job inside the window, by reference, so the names filled in are the ones the window
// itself shows. The queued connection lets the close finish before stop() runs, and it vanishes if
// the source is deleted first.
template<typename Source>
Source& ExtSourceManager::attach(Source* source, PlotWindow& window, const QString& ecuWord,
                                 const QString& name, bool forceEcu)
{
    registerJob(window.job(), ecuWord, name, forceEcu);
    logRegistered(ecuWord, window.job());
    connect(&window, &PlotWindow::closed, source, &Source::stop, Qt::QueuedConnection);
    return *source;
}

Q14Point7Thread& ExtSourceManager::create14Point7(const QString& name, QObject* receiver,
                                                  PlotWindow& window)
{
    Q_UNUSED(receiver);
    return attach(new Q14Point7Thread(name), window, QStringLiteral("14P7"), name);
}

CANAdapterFE& ExtSourceManager::createCAN(const QString& name, QObject* receiver,
                                          PlotWindow& window)
{
    Q_UNUSED(receiver);
    // The window is passed as the adapter's plot window, not as its parent; the caller sets the
    // parent.
    return attach(new CANAdapterFE(name, &window), window, QStringLiteral("CAN"), name);
}

// USB and serial sources share one ECU name and are told apart by the job name, INNOVATE_USB or
// INNOVATE, as the setup window passes it.
InnovateDataHandler& ExtSourceManager::createInnovate(const QString& name, QObject* receiver,
                                                      PlotWindow& window)
{
    Q_UNUSED(receiver);
    // The handler stamps its jobs "INNOVATE", so the window's job must say the same.
    return attach(new InnovateDataHandler(name, parent()), window,
                  QString::fromLatin1(InnovateDataHandler::kEcuName), name, true);
}

TechEdgeWBo2DataHandler& ExtSourceManager::createWBo2(const QString& name, QObject* receiver,
                                                      PlotWindow& window)
{
    Q_UNUSED(receiver);
    return attach(new TechEdgeWBo2DataHandler(name), window, QStringLiteral("WBO2"), name);
}

SpartanSource& ExtSourceManager::createSpartan(PlotWindow& window, const QString& portName,
                                               int baudRate)
{
    CJob& job = window.job();
    registerJob(job, QStringLiteral("SPARTAN3"), QStringLiteral("LAMBDA"), false);
    logRegistered(QString::fromStdString(job.ecu), job,
                  QStringLiteral(" port=%1 baud=%2").arg(portName).arg(baudRate));
    auto* source = new SpartanSource(this);
    // Taken from the job after registerJob(), so the source uses the same names as the window even
    // where the job brought its own.
    source->setJobNames(QString::fromStdString(job.ecu), QString::fromStdString(job.jobName));
    source->loadSettings();
    // Follows loadSettings(), so the caller's port and rate have the last word.
    source->setSerialPort(portName, baudRate);
    connect(&window, &PlotWindow::closed, source, &SpartanSource::stop, Qt::QueuedConnection);
    // The source deletes itself once its thread has finished, so whoever keeps a pointer to it
    // needs a QPointer, as the setup window does.
    connect(source, &QThread::finished, source, &QObject::deleteLater);
    return *source;
}

bool ExtSourceManager::stopRunner(const QString& jobName)
{
    // Taken out of the table before it is stopped, so the name is free at once; an unknown name
    // gives null and false.
    QExtRunnerThread* runner = runners.take(jobName);
    if (!runner)
        return false;
    KLOG_DEBUG(logger, ">stop and delete thread");
    runner->stop();
    delete runner;
    KLOG_DEBUG(logger, "<stop and delete thread");
    return true;
}

void ExtSourceManager::onCloseEvent(QCloseEvent* event)
{
    Q_UNUSED(event);
    // The window is known only as the signal's sender, so this slot works when called through a
    // connection and not directly.
    auto* window = qobject_cast<PlotWindow*>(sender());
    if (!window) {
        KLOG_ERROR(logger, "can not cast to PlotWindow");
        return;
    }
    const QString name = QString::fromStdString(window->job().jobName);
    KLOG_DEBUG(logger, "> onCloseEvent :%S", name);
    KLOG_DEBUG(logger, "closing window with jobname:%S", name);
    // After Disconnect the runner has already left the table; closing the window then ends here
    // with a log entry and nothing to stop.
    if (!stopRunner(name))
        KLOG_ERROR(logger, "Can not find window:%S", name);
    KLOG_DEBUG(logger, "< onCloseEvent");
}

// Only traces the event; ending the runner is the work of onCloseEvent(). By now the object is no
// longer a PlotWindow, only its QObject part remains.
void ExtSourceManager::onDestroyed(QObject* object)
{
    Q_UNUSED(object);
    KLOG_DEBUG(logger, ">onDestroyed()");
}
