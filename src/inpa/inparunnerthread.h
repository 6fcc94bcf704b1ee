#pragma once

#include "inpa/inpabridgeconfig.h"
#include "inpaengine/src/runtime/inpa_frame.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <log4cplus/logger.h>

#include <atomic>
#include <functional>
#include <memory>

class InpaCallRecorder;
class InpaScriptBoxCall;

namespace Inpa {
class VM;
}

// The thread one INPA script after another runs on, so that script code and EDIABAS waits never
// block the GUI. The object lives on the GUI thread, where all its operations are called; its
// Worker, made by run(), owns the running script on the thread. Signals are emitted on the
// runner thread unless they relay a queued one (frames, script select and change).
class InpaRunnerThread : public QThread
{
    Q_OBJECT

public:
    class Worker;

    explicit InpaRunnerThread(QObject* parent = nullptr);
    // Stops the thread through stopThread() when that has not happened yet. A thread still
    // running afterwards is waited for: owners that may face a wedged script call stopThread()
    // themselves and keep the object when it answers false.
    ~InpaRunnerThread() override;

    void setSimulation(bool simulator, const QString& simulatorJson);
    void setInpaRoot(const QString& root);
    // Starts the thread on the first call; a script that runs is replaced.
    void requestStart(const QString& ipoPath);
    // Stops the running script; the thread and its EDIABAS session stay.
    void requestStop();
    void sendFKey(int key);
    void scrollLines(int delta);
    void scrollPages(int delta);
    // Aborts an EDIABAS call the real bindings are wedged in; any thread.
    void breakEdiabas();

    // Cooperative stop: cancels the script, answers an open script box with Stop, asks the
    // thread to end and waits up to firstWaitMs, then breaks EDIABAS and waits up to
    // secondWaitMs more. True when the thread has ended. When it still runs, the object leaves
    // its parent and deletes itself once the thread ends; the caller must neither delete it nor
    // give EDIABAS back, as the thread may still be inside an EDIABAS call.
    bool stopThread();
    // Tests shorten the waits of stopThread().
    void setStopWaits(int firstWaitMs, int secondWaitMs);

    static constexpr int kDefaultFirstWaitMs = 1500;
    static constexpr int kDefaultSecondWaitMs = 3500;

    // Translates the texts of script message boxes (the English view); empty shows them as they
    // are. Set and read on the GUI thread.
    std::function<QString(const QString&)> textTranslator;

    // Where the search for an "ecu" folder starts when the EDIABAS set-up names none; the
    // application folder by default. Read at each start.
    void setApplicationFolder(const QString& folder);

signals:
    void scriptExited();
    void frameReady(QString asciiFrame);
    void frameSnapshot(Inpa::InpaFrame frame);
    void statusMessage(QString msg);
    void scriptSelectRequested(QString file);
    void scriptChangeRequested(QString file);
    void cycleDone();
    void jobIssued(QString job);
    void jobAnswered();
    void scriptBoxOpen(bool open);
    void screenShown(bool cyclic);
    void scriptError(QString message);
    void stoppedFromBox();

protected:
    void run() override;

private:
    enum StartState { NothingPending = 0, StartPending = 1, Destroying = 2 };

    // Runner thread: shows a script message box on the GUI thread and waits for its answer, an
    // F-key number 1 to 20 or one of InpaScriptBoxCall's answers.
    int askScriptBox(const QString& title, const QString& text, bool info);
    // GUI thread; defined beside the widgets.
    void showScriptBox(const std::shared_ptr<InpaScriptBoxCall>& call);
    // Under mutex.
    void cancelCurrentScript();
    // stopThread() without what it does when the thread does not end.
    bool stopCooperatively();

    std::atomic<Worker*> worker{ nullptr };
    QString ipoPath;
    QString simulatorJson;
    QString inpaRoot;
    QString applicationFolder;
    InpaBridgeConfig bridgeConfig;
    Inpa::VM* currentVm = nullptr;
    std::shared_ptr<InpaScriptBoxCall> pendingBox;
    std::shared_ptr<InpaCallRecorder> currentRecorder;
    // Numbers the start requests; a stop covers every start numbered up to stopSequence. So a
    // script whose interpreter did not exist yet when a stop or a newer start came is still
    // cancelled, even one that loops in its start block.
    quint64 startSequence = 0;
    quint64 stopSequence = 0;
    // Guards the fields above except worker and textTranslator.
    QMutex mutex;
    std::atomic_int simulation{ 0 };
    std::atomic_int startState{ NothingPending };
    int firstWaitMs = kDefaultFirstWaitMs;
    int secondWaitMs = kDefaultSecondWaitMs;
    log4cplus::Logger logger;
};
