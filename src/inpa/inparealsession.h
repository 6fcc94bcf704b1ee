#pragma once

#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class InpaRunnerThread;

namespace Inpa {
class VM;
}

// The EDIABAS session the INPA engine opens for its scripts in real mode, and the state the
// real bindings share. One per process: there is one EDIABAS session. It is opened on demand by
// the scripts' init calls and kept for the engine window's life: the scripts' end calls leave it
// open, a break marks it for recycling, and the runner thread's end closes it.
//
// The atomics are touched from the GUI thread (breakEdiabas, the runner's destructor) as well;
// everything else runs on the INPA runner thread inside the interpreter.
class InpaRealSession
{
public:
    static InpaRealSession& instance();

    InpaRealSession();
    InpaRealSession(const InpaRealSession&) = delete;
    InpaRealSession& operator=(const InpaRealSession&) = delete;

    // Binds system functions 96 to 105 and 109 to 120 of vm to this session.
    void install(Inpa::VM* vm);

    // Opens the session, or reuses the open one, closing and reopening it first when a break
    // marked it. False when apiInit failed.
    bool ensureRealSession();
    // The runner thread's end.
    void closeRealSessionIfOpen();
    // Aborts a call the runner thread is blocked in; nothing while no session is open. The one
    // EDIABAS call made from another thread than the runner's.
    void breakSession();
    // Marks a job pending and tells the active runner.
    void notifyJobIssued(const std::string& ecu, const std::string& job);
    // After an answer-reading handler: the first one after a job tells the active runner.
    void notifyAnswered();

    std::atomic_bool sessionOpen{ false };
    std::atomic_bool needsRecycle{ false };
    // The runner whose real bindings are installed; receives jobIssued and jobAnswered.
    std::atomic<InpaRunnerThread*> activeRunner{ nullptr };

    // Runner thread only.
    bool jobPending = false;
    std::string lastJobText;
    std::vector<std::uint8_t> lastBinaryResult;

private:
    log4cplus::Logger m_logger;
};

// Leading and trailing blanks and tabs removed.
std::string trimBlanks(const std::string& text);

// The value type a text result is fed with, by its EDIABAS result format.
std::uint8_t textResultType(int ediabasFormat);
