#pragma once

#include "inpa/inparunnerthread.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class InpaCallRecorder;
class InpaRingBridge;
class InpaUIProxy;

namespace Inpa {
class EdiabasSimulator;
class INpaHostImports;
class JobResultCollector;
class MainScheduler;
class VM;
struct IpoProgram;
} // namespace Inpa

// Everything one running script needs, built by doStart and torn down when the script ends, is
// stopped or is replaced. Made by InpaRunnerThread::run and living on the runner thread; other
// threads reach it only through queued calls the thread object posts.
class InpaRunnerThread::Worker : public QObject
{
    Q_OBJECT

public:
    explicit Worker(InpaRunnerThread* thread);
    ~Worker() override;

    // sequence: the number of the start request (InpaRunnerThread::startSequence).
    void doStart(const QString& ipoPath, quint64 sequence);
    void doStopScript();
    void doStop();
    // notify: "INPA stopped" before and scriptExited after.
    void teardownScript(bool notify);

    void handleFKey(int key);
    void scrollLines(int delta);
    void scrollPages(int delta);

    InpaRunnerThread* const thread;
    std::unique_ptr<Inpa::IpoProgram> program;
    std::unique_ptr<InpaUIProxy> ui;
    std::unique_ptr<Inpa::VM> vm;
    std::unique_ptr<Inpa::MainScheduler> scheduler;
    std::unique_ptr<Inpa::EdiabasSimulator> simulator;
    std::unique_ptr<Inpa::JobResultCollector> collector;
    std::unique_ptr<InpaRingBridge> bridge;
    std::unique_ptr<Inpa::INpaHostImports> hostImports;
    // Shared with the thread object, which flushes it from the GUI thread while stopping.
    std::shared_ptr<InpaCallRecorder> callRecorder;

private:
    bool loadProgram(const QString& ipoPath);
    // Under the thread's mutex: a stop or a newer start came after start request sequence.
    bool overtaken(quint64 sequence) const;
    void setUpPaths(const QString& ipoPath);
    void setUpBridge();
    void connectScript();
    void bindSimulator();
    void bindRealEdiabas();
    void bindScreenAndMenu();
    void onSchedulerError(const QString& message);
    void runScriptBox(const QString& title, const QString& text, bool info);

    // Counts script builds, so that a queued end or error of a script replaced meanwhile is
    // not taken for the new one's.
    std::uint64_t m_generation = 0;
    log4cplus::Logger m_logger;
};
