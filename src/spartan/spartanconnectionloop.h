#pragma once

#include "spartan/spartansession.h"
#include "spartan/spartansourceconfig.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <log4cplus/logger.h>

#include <functional>

// The connections of a Spartan 3 source, one after the other until a stop: open the port,
// identify the controller, poll it and publish every reading into the job-result ring. run()
// blocks on the one thread that calls it; the other calls may come from any thread.
class SpartanConnectionLoop
{
public:
    struct Callbacks
    {
        std::function<void(const QString& text)> statusChanged;
        std::function<void(const SpartanSession::Info& info)> identified;
    };

    // Polls failing in a row before the connection is given up.
    static constexpr int kFailuresBeforeReconnect = 5;
    // The wait of a controller too old for live data, repeated until a stop.
    static constexpr int kIdleStepMs = 60000;

    explicit SpartanConnectionLoop(Callbacks callbacks);

    void run(const SpartanSourceConfig& config);

    // Ends every wait at once.
    void requestStop();
    bool stopRequested() const;
    // Waits up to ms unless a stop comes first; true while no stop was requested.
    bool waitForStop(int ms);
    void waitUntilStopRequested();
    // No callback runs after this returns; one running meanwhile is waited for.
    void dropCallbacks();

private:
    void runSession(const SpartanSourceConfig& config);
    void pollUntilDone(SpartanSession& session, const SpartanSourceConfig& config);
    void publish(const SpartanSession::Reading& reading, const SpartanSourceConfig& config);
    void giveUp(const QString& status, int waitMs);
    void reportStatus(const QString& text);
    void reportIdentified(const SpartanSession::Info& info);

    mutable QMutex m_stopMutex;
    QWaitCondition m_stopChanged;
    bool m_stopRequested = false;
    QMutex m_callbackMutex;
    Callbacks m_callbacks;
    log4cplus::Logger m_logger;
};
