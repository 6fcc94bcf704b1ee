#pragma once

#include "inpaengine/src/runtime/inpa_frame.h"

#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>

class InpaRunnerThread;

// The engine window's one handle on the INPA engine: owns the runner thread, starts and stops
// scripts on it, relays its signals, and borrows EDIABAS from the application's job runner
// before the first real-mode script, giving it back only when destroyed. Lives on the GUI
// thread; everything from the runner arrives queued, so every signal is emitted there.
class InpaSessionCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStopWatchdogMs = 1500;

    explicit InpaSessionCoordinator(QObject* parent = nullptr);
    // Ends the runner thread and gives EDIABAS back, unless the thread would not end: then
    // EDIABAS stays with it, since it may still be inside a library call.
    ~InpaSessionCoordinator() override;

    // False when a real-mode start was refused because EDIABAS could not be borrowed; true for
    // every start made. A running script is replaced.
    bool startScript(const QString& ipoPath);
    // Stops the running script; a stop not honoured within kStopWatchdogMs breaks EDIABAS once.
    void stopScript();
    bool isRunning() const { return running; }
    // F-keys 1 to 20; nothing while no script runs.
    void sendFKey(int key);
    void scrollLines(int delta);
    void scrollPages(int delta);
    // For the next start.
    void setSimulation(bool simulator, const QString& simulatorJson);
    void setTextTranslator(std::function<QString(const QString&)> translator);
    // Tests shorten the waits of the runner thread's stop (InpaRunnerThread::stopThread).
    void setStopWaits(int firstWaitMs, int secondWaitMs);

    // INPA installation root for the next start; empty for a plain IPO run.
    QString inpaRoot;
    // Called before the first real-mode start: makes the application's job runner give EDIABAS
    // up for the INPA runner thread and answers whether it is free for INPA now. On false the
    // start is refused.
    std::function<bool()> beforeStart;
    // Called when the borrowed EDIABAS is given back: the job runner may use it again.
    std::function<void()> afterRelease;

signals:
    void frameReady(QString asciiFrame);
    void frameSnapshot(Inpa::InpaFrame frame);
    void statusMessage(QString msg);
    void scriptStarted();
    void scriptFinished();
    void scriptSelectRequested(QString file);
    void scriptChangeRequested(QString file);
    void cycleDone();
    void jobIssued(QString job);
    void jobAnswered();
    void scriptBoxOpen(bool open);
    void screenShown(bool cyclic);
    void scriptError(QString message);
    void stoppedFromBox();

private:
    bool borrowSession();
    void createRunner();
    void releaseSession();

    InpaRunnerThread* runner = nullptr;
    bool running = false;
    bool sessionBorrowed = false;
    int simulation = 0;
    QString simulatorJson;
    std::function<QString(const QString&)> textTranslator;
    int firstWaitMs = -1; // the runner's defaults
    int secondWaitMs = -1;
    log4cplus::Logger logger;
};
