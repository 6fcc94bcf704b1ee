#pragma once

#include <QJsonObject>
#include <QString>

#include <log4cplus/logger.h>

// One script run to its end on a runner of its own (and so on an engine thread of its own),
// waited for in a local event loop on the calling thread that leaves user input alone. Answers
// the scripting service's runScript envelope. The wait ends once the run and the async callbacks
// it left due have ended, at the limit, or, when the calling thread's script stop flag is set
// (a script engine thread's, or an MCP worker's), at that stop. Any thread with an event
// dispatcher.
class ScriptRunCall
{
public:
    // The wait of runScript; fixed, unlike the EDIABAS call time-out.
    static constexpr int kLimitMs = 30000;
    // How often a wait on a script's thread looks whether that script was stopped, as the
    // EDIABAS gateway does.
    static constexpr int kInterruptPollMs = 50;

    ScriptRunCall(int limitMs, const log4cplus::Logger& logger);

    QJsonObject run(const QString& code) const;

private:
    int m_limitMs;
    log4cplus::Logger m_logger;
};
