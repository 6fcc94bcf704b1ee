#pragma once

#include <QString>

#include <array>

// The EDIABAS configuration names that scripts and tools may set. The session is shared by
// every view, and other names (EcuPath, TracePath, SimulationPath, Interface ...) would move its
// folders, trace files or connection, so everything off this list is refused.
namespace ScriptConfigNames {

inline constexpr std::array<const char*, 12> kAllowed = {
    "ApiTrace",       "IfhTrace",       "IfhnTrace",      "SystemTraceSys",
    "SystemTraceBip", "SystemTraceIfh", "SystemTraceNet", "BipDebugLevel",
    "TraceSize",      "TraceBuffering", "RetryComm",      "Simulation",
};

// EDIABAS takes the names in any case, so the check does too.
inline bool isAllowed(const QString& name)
{
    for (const char* allowed : kAllowed) {
        if (name.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

inline QString refusal(const QString& name)
{
    return QStringLiteral("configuration '%1' cannot be set from scripts or tools").arg(name);
}

} // namespace ScriptConfigNames
