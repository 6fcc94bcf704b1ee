#pragma once

#include <QString>

// The fixed sentences with which the runner, the gateway and scripts refuse EDIABAS access.
// Users and scripts see them as they are, so they stay in English and in one place.
namespace EdiabasRefusals {
inline constexpr char kInUse[]
    = "EDIABAS is in use by another tool (INPA, ADX logging, Module Scan or ECU detect). "
      "Close it and run the script again.";
inline constexpr char kHandedOver[]
    = "EDIABAS was handed over to another tool (INPA, ADX logging, Module Scan or ECU detect). "
      "Close it and run the script again.";
inline constexpr char kRunnerStopped[] = "The job runner has stopped (Kovr0 is closing).";
inline constexpr char kCallOnRunnerThread[] = "callOnRunner() called on the runner thread";
inline constexpr char kScriptStopped[] = "The script was stopped before its EDIABAS call finished.";
inline constexpr char kEcuNameNotBare[]
    = "The ECU name must be a plain name: no folder, no \"..\" and no control characters.";

// "No answer from the job runner within 30 s." (2500 ms gives 2.5).
inline QString noAnswerText(int timeoutMs)
{
    return QStringLiteral("No answer from the job runner within %1 s.")
        .arg(QString::number(timeoutMs / 1000.0, 'g', 6));
}
} // namespace EdiabasRefusals
