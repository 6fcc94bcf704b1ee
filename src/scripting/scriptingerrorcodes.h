#pragma once

// Every text code the scripting service puts into "error"."code". Callers (scripts, MCP tools,
// the AI chat) branch on them, so they never change. Answers that report EDIABAS in its error
// state carry the integer EDIABAS code instead.
namespace ScriptingErrorCodes {
inline constexpr char kInvalidArgs[] = "INVALID_ARGS";
inline constexpr char kBadArgument[] = "BAD_ARGUMENT";
inline constexpr char kEdiabasError[] = "EDIABAS_ERROR";
inline constexpr char kRunnerUnavailable[] = "RUNNER_UNAVAILABLE";
inline constexpr char kFaultReadFailed[] = "FAULT_READ_FAILED";
inline constexpr char kFaultClearFailed[] = "FAULT_CLEAR_FAILED";
inline constexpr char kTableNotFound[] = "TABLE_NOT_FOUND";
inline constexpr char kJobNotFound[] = "JOB_NOT_FOUND";
inline constexpr char kSessionNotFound[] = "SESSION_NOT_FOUND";
inline constexpr char kDbOpenFailed[] = "DB_OPEN_FAILED";
inline constexpr char kFieldNotFound[] = "FIELD_NOT_FOUND";
inline constexpr char kBadTime[] = "BAD_TIME";
inline constexpr char kFileNotFound[] = "FILE_NOT_FOUND";
inline constexpr char kCustomJobsWriteFailed[] = "CUSTOM_JOBS_WRITE_FAILED";
} // namespace ScriptingErrorCodes
