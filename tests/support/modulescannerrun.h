#pragma once

#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanengine.h"
#include "modulescan/vehicleinfo.h"
#include "modulescan/vehiclescanrecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EdiabasSessionGuard;
class ModuleScanner;
class QThread;

namespace testsupport {

// One ModuleScanner run as its window runs it: EDIABAS borrowed for the thread's whole life (a
// guard without a runner, which holds only the user lock), the scanner moved to a new QThread and
// started from its started signal. Every signal reaches the test thread queued and is recorded
// there in the order of emission. Interrupts and joins the thread when destroyed.
class ModuleScannerRun
{
public:
    struct Progress
    {
        int current = 0;
        int total = 0;
        QString grpName;
        QString status;
    };
    struct Finished
    {
        int modulesFound = 0;
        int totalScanned = 0;
        bool cancelled = false;

        bool operator==(const Finished&) const = default;
    };

    explicit ModuleScannerRun(ModuleScanEngine::Mode mode = ModuleScanEngine::Quick);
    ~ModuleScannerRun();
    ModuleScannerRun(const ModuleScannerRun&) = delete;
    ModuleScannerRun& operator=(const ModuleScannerRun&) = delete;

    // False when the EDIABAS session could not be borrowed.
    bool start();
    // Processes events until `finished` arrived and the thread has ended.
    bool waitForFinished(int timeoutMs = 30000);
    void requestInterruption();
    // Whether a progress signal's text contains `text`; for tests that act at a step of the scan.
    bool sawProgress(const QString& text) const;

    // Signal names in order of emission; consecutive repeats are kept.
    QStringList signalNames;
    QList<Progress> progress;
    QList<VehicleInfo> vehicles;
    QList<ModuleInfo> modules;
    QList<VehicleScanRecord> records;
    QStringList failures;
    std::optional<Finished> finished;

private:
    std::unique_ptr<EdiabasSessionGuard> m_guard;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_receiver; // the test-thread end of the queued connections
    ModuleScanner* m_scanner = nullptr; // deleted on its thread as that ends
    bool m_started = false;
    bool m_threadEnded = false;
};

} // namespace testsupport
