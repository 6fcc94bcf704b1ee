/*
 * Runs a ModuleScanner on a thread of its own and records what it emits. The receiver object stays
 * on the constructing thread, so the lambdas run there and the public lists need no lock. The
 * scanner's finished signal quits the thread, and the thread's end destroys the scanner.
 */
#include "support/modulescannerrun.h"

#include "jobs/ediabassessionguard.h"
#include "modulescan/modulescanner.h"

#include <QTest>
#include <QThread>

#include <algorithm>

namespace testsupport {

namespace {

constexpr int kGuardTimeoutMs = 3000;

} // namespace

ModuleScannerRun::ModuleScannerRun(ModuleScanEngine::Mode mode)
    : m_thread(std::make_unique<QThread>())
    , m_receiver(std::make_unique<QObject>())
    , m_scanner(new ModuleScanner(mode))
{
    m_scanner->moveToThread(m_thread.get());
    // The scanner already belongs to the new thread, so detect() runs there and not on the test
    // thread.
    QObject::connect(m_thread.get(), &QThread::started, m_scanner, &ModuleScanner::detect);
    // A finishing QThread still carries out deferred deletes, so the scanner is destroyed on its
    // own thread.
    QObject::connect(m_thread.get(), &QThread::finished, m_scanner, &QObject::deleteLater);
    // Queued behind the scanner's own signals to the same receiver, so whatever it emitted earlier
    // is recorded before this flag is set.
    QObject::connect(m_thread.get(), &QThread::finished, m_receiver.get(),
                     [this] { m_threadEnded = true; });

    QObject* receiver = m_receiver.get();
    QObject::connect(m_scanner, &ModuleScanner::started, receiver,
                     [this] { signalNames << QStringLiteral("started"); });
    QObject::connect(m_scanner, &ModuleScanner::progress, receiver,
                     [this](int current, int total, const QString& grpName, const QString& status) {
                         signalNames << QStringLiteral("progress");
                         progress.append({ current, total, grpName, status });
                     });
    QObject::connect(m_scanner, &ModuleScanner::vehicleIdentified, receiver,
                     [this](const VehicleInfo& vehicle) {
                         signalNames << QStringLiteral("vehicleIdentified");
                         vehicles << vehicle;
                     });
    QObject::connect(m_scanner, &ModuleScanner::moduleFound, receiver,
                     [this](const ModuleInfo& module) {
                         signalNames << QStringLiteral("moduleFound");
                         modules << module;
                     });
    QObject::connect(m_scanner, &ModuleScanner::recordReady, receiver,
                     [this](const VehicleScanRecord& record) {
                         signalNames << QStringLiteral("recordReady");
                         records << record;
                     });
    QObject::connect(m_scanner, &ModuleScanner::failed, receiver, [this](const QString& error) {
        signalNames << QStringLiteral("failed");
        failures << error;
    });
    QObject::connect(m_scanner, &ModuleScanner::finished, receiver,
                     [this](int modulesFound, int totalScanned, bool cancelled) {
                         signalNames << QStringLiteral("finished");
                         finished = Finished{ modulesFound, totalScanned, cancelled };
                         // detect() returning does not end the thread's event loop; without this
                         // quit waitForFinished() would run into its timeout.
                         m_thread->quit();
                     });
}

ModuleScannerRun::~ModuleScannerRun()
{
    // A thread that never ran emits no finished signal, so the deleteLater connection would not
    // fire. This also covers a start() that returned false.
    if (!m_started) {
        delete m_scanner;
        return;
    }
    // The owner's order: interrupt, quit, wait; the scanner goes with its thread.
    m_thread->requestInterruption();
    // wait() blocks the thread on which the `finished` lambda would call quit(), so the quit has
    // to be given here first.
    m_thread->quit();
    // After the join the members go in reverse order of declaration, the guard last, so the
    // session stays borrowed until the thread has ended.
    m_thread->wait();
}

bool ModuleScannerRun::start()
{
    m_guard = std::make_unique<EdiabasSessionGuard>(nullptr, kGuardTimeoutMs);
    if (!m_guard->ok())
        return false;
    m_started = true;
    m_thread->start();
    return true;
}

bool ModuleScannerRun::waitForFinished(int timeoutMs)
{
    // `finished` alone is set while the worker's event loop is still running; the second flag
    // makes sure the thread is over too.
    return QTest::qWaitFor([this] { return finished && m_threadEnded; }, timeoutMs);
}

void ModuleScannerRun::requestInterruption()
{
    m_thread->requestInterruption();
}

bool ModuleScannerRun::sawProgress(const QString& text) const
{
    // Searches the group name, not the status, and only in signals already delivered to this
    // thread.
    return std::any_of(progress.cbegin(), progress.cend(),
                       [&](const Progress& p) { return p.grpName.contains(text); });
}

} // namespace testsupport
