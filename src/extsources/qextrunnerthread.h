#pragma once

#include "extsources/extrunnerloop.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <log4cplus/logger.h>

#include <memory>

class ExtSourceDataHandler;
class QThread;

// A serial sensor source: reads the port its data handler names, in raw blocks or in lines ended
// by a carriage return, and publishes each job the handler completes into the job-result ring.
// The object lives on the GUI thread (which calls every method); the read loop runs on a worker
// thread that the runner starts at construction and owns outside its QObject tree.
class QExtRunnerThread : public QObject
{
    Q_OBJECT
public:
    explicit QExtRunnerThread(const QString& jobName, QObject* parent = nullptr,
                              const ExtRunnerLimits& limits = {});
    // Stops the loop like stop(); a worker that did not finish in time is left running.
    ~QExtRunnerThread() override;

    // Not owned; it must outlive the worker thread (see stop()).
    void setDataHandler(ExtSourceDataHandler* handler);
    void setReadLine(bool on);
    bool isFinished() const;
    QString jobName() const { return m_jobName; }

public slots:
    // Ends the loop and waits for the worker thread, checking every 100 ms. True once it has
    // finished; false when it did not within the stop budget: it is then left to finish on its
    // own (or at process exit) and may still call the data handler.
    bool stop();
    // The worker thread's started() runs it; it returns when the loop ends.
    void runLoop();

private:
    void abandonWorker();

    const QString m_jobName;
    log4cplus::Logger logger;
    std::shared_ptr<ExtRunnerLoop> m_loop;
    QPointer<QThread> m_workerThread;
    bool m_abandoned = false; // the worker outlived a stop budget and deletes itself when done
};
