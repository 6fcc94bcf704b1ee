#pragma once

#include <QCloseEvent>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

class CANAdapterFE;
class CJob;
class ExtSourceDataHandler;
class InnovateDataHandler;
class PlotWindow;
class Q14Point7Thread;
class QCloseEvent;
class QExtRunnerThread;
class SpartanSource;
class TechEdgeWBo2DataHandler;

// Brings an external sensor source into the job world: makes the source, gives its job an
// identity, registers the job's ECU as a free-running external source, seeds the latest-job store
// and the job queue with the job, and ends the source when its plot window closes. Keeps the
// serial runners of the PLX and AEM sources by job name and deletes them. Lives beside the views
// because it wires plot windows. Process-wide; GUI thread.
class ExtSourceManager : public QObject
{
    Q_OBJECT
public:
    static ExtSourceManager* instance();
    // Deletes the manager, if any, with the runners it holds and the sources parented to it.
    static void destroy();

    // A runner for the handler, entered under the job's name. A runner already held under that
    // name is stopped and deleted first, so its port is free again. The receiver is not used.
    QExtRunnerThread& create(CJob& job, ExtSourceDataHandler* handler, QObject* receiver);
    // The device sources: each fills the plot window's job, registers it and returns the source
    // unstarted and without parent; the window's close reaches the source's stop(), queued.
    Q14Point7Thread& create14Point7(const QString& name, QObject* receiver, PlotWindow& window);
    CANAdapterFE& createCAN(const QString& name, QObject* receiver, PlotWindow& window);
    InnovateDataHandler& createInnovate(const QString& name, QObject* receiver, PlotWindow& window);
    TechEdgeWBo2DataHandler& createWBo2(const QString& name, QObject* receiver, PlotWindow& window);
    // Parented to the manager and configured; the caller connects its signals and starts it.
    SpartanSource& createSpartan(PlotWindow& window, const QString& portName, int baudRate);

    bool hasRunner(const QString& jobName) const { return runners.contains(jobName); }
    QExtRunnerThread* runner(const QString& jobName) const { return runners.value(jobName); }
    // Ends the runner held under the name; false when there is none.
    bool stopRunner(const QString& jobName);

public slots:
    // A PLX or AEM plot window closed: its runner ends and leaves the table.
    void onCloseEvent(QCloseEvent* event);
    void onDestroyed(QObject* object);

private:
    ExtSourceManager();
    ~ExtSourceManager() override;

    // Fills empty names (the ECU always when forced), registers the ECU and seeds the stores.
    void registerJob(CJob& job, const QString& ecuName, const QString& jobName, bool forceEcu);
    void announce(const CJob& job);
    void logRegistered(const QString& ecuWord, const CJob& job, const QString& extra = {});
    // Registers the window's job for a device source and queues its close to the source's stop.
    template<typename Source>
    Source& attach(Source* source, PlotWindow& window, const QString& ecuWord, const QString& name,
                   bool forceEcu = false);

    QHash<QString, QExtRunnerThread*> runners;
    log4cplus::Logger logger;
    QMutex mutex;
};
