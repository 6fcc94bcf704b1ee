/*
 * Answers a script's EDIABAS and INP1 calls without doing any communication: each handler pops its
 * arguments, writes a debug line and stores fixed neutral values through the references the script
 * passed. The shared helpers popResultQuery, popJob, apiResult and inp1Result carry the common
 * argument layouts, and the table at the end ties them to built-in numbers. Arguments come off the
 * stack last one first, so the order of the pops is the contract with the script. Where an INP1
 * function has an rc reference, it gets false as well. No handler keeps state between calls.
 */
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <array>

// The EDIABAS functions where the host has bound no handler: the engine has no EDIABAS of its
// own, so each takes its arguments, logs, and answers as a failed job would.
namespace Inpa::builtins {

namespace {

// Reaches the script only through inp1ErrorText; the trace lines spell out their own wording.
constexpr char kNoConnection[] = "No EDIABAS connection";

// Carries the Int type along with the 0, because storeToRef is handed a whole entry and not a bare
// number.
StackEntry zeroInt()
{
    return { ValueType::Int, std::int32_t(0) };
}

// The Real counterpart of zeroInt, for the analog and real result queries.
StackEntry zeroReal()
{
    return { ValueType::Real, 0.0 };
}

const log4cplus::Logger& log(const VM& vm)
{
    return vm.logger();
}

// ApiSet and ApiResult, the last two arguments of the result queries.
struct ResultQuery
{
    int set;
    std::string result;
};

// Expects the set number on top and the result name beneath it. A caller with a later argument,
// such as the format text, must pop that first; the output references lie below and come
// afterwards.
ResultQuery popResultQuery(ExecutionContext& c)
{
    ResultQuery query;
    query.set = c.popInt();
    query.result = c.popString();
    return query;
}

// The members stand in the order the script passes them, which is the reverse of the order in
// which popJob takes them.
struct JobArguments
{
    std::string ecu, job, arg1, arg2;
};

// arg2 was pushed last and so comes off first. All four are strings, so a swapped pop would raise
// no type complaint and would merely mislabel the values in the trace.
JobArguments popJob(ExecutionContext& c)
{
    JobArguments a;
    a.arg2 = c.popString();
    a.arg1 = c.popString();
    a.job = c.popString();
    a.ecu = c.popString();
    return a;
}

void apiInit(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[EDIABAS][STUB] INPAapiInit() - no EDIABAS connection");
}

void apiEnd(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[EDIABAS][STUB] INPAapiEnd() - no EDIABAS connection");
}

// Serves 0x62 and 0x6F, which take the same four strings; family and name only change the trace
// line. Nothing is stored, as neither call has an output reference.
void logJob(VM& vm, ExecutionContext& c, const char* family, const char* name)
{
    const JobArguments a = popJob(c);
    KLOG_DEBUG(log(vm), "[%s][STUB] %s(ecu=%s, job=%s, arg1=%s, arg2=%s) - no EDIABAS connection",
               family, name, a.ecu, a.job, a.arg1, a.arg2);
}

// The format lies above the result query and the output reference below it, so the pops run
// format, set, result, text. The script's variable is overwritten with an empty string and does
// not keep its former value.
void apiResultText(VM& vm, ExecutionContext& c)
{
    const std::string format = c.popString();
    const ResultQuery q = popResultQuery(c);
    const StackEntry text = c.pop();
    KLOG_DEBUG(log(vm),
               "[EDIABAS][STUB] INPAapiResultText(result='%s', set=%d, format='%s') -> '' (no "
               "EDIABAS connection)",
               q.result, q.set, format);
    storeString(c, text, std::string());
}

// INPAapiResultInt, -Digital and -Analog: the line, then the neutral value.
void apiResult(VM& vm, ExecutionContext& c, const char* name, const char* shown,
               const StackEntry& neutral)
{
    const ResultQuery q = popResultQuery(c);
    const StackEntry value = c.pop();
    // The shown text goes to the trace only. It is not derived from neutral, so a caller that
    // changes one must change the other.
    KLOG_DEBUG(log(vm), "[EDIABAS][STUB] %s(result='%s', set=%d) -> %s (no EDIABAS connection)",
               name, q.result, q.set, shown);
    c.storeToRef(value, neutral);
}

// Takes no query, just the reference that receives the count. A count of 0 agrees with the empty
// and zero values the result queries give.
void apiResultSets(VM& vm, ExecutionContext& c)
{
    const StackEntry sets = c.pop();
    KLOG_DEBUG(log(vm), "[EDIABAS][STUB] INPAapiResultSets() -> 0 (no EDIABAS connection)");
    storeInt(c, sets, 0);
}

// Has no output reference, so the script gets nothing back and the query is popped just for the
// trace.
void apiResultBinary(VM& vm, ExecutionContext& c)
{
    const ResultQuery q = popResultQuery(c);
    KLOG_DEBUG(log(vm),
               "[EDIABAS][STUB] INPAapiResultBinary(result='%s', set=%d) - no EDIABAS connection",
               q.result, q.set);
}

void apiCheckJobStatus(VM& vm, ExecutionContext& c)
{
    const std::string expected = c.popString();
    KLOG_DEBUG(log(vm),
               "[EDIABAS][STUB] INPAapiCheckJobStatus(expected='%s') - no EDIABAS connection",
               expected);
}

// Both FsLesen variants pass ecu and then file, so file is popped first.
void logFsLesen(VM& vm, ExecutionContext& c, const char* name)
{
    const std::string file = c.popString();
    const std::string ecu = c.popString();
    KLOG_DEBUG(log(vm), "[EDIABAS][STUB] %s(ecu=%s, file=%s) - no EDIABAS connection", name, ecu,
               file);
}

// Takes five arguments. The two info file names are popped and dropped because fileMode and mode
// lie beneath them.
void apiFsMode(VM& vm, ExecutionContext& c)
{
    const std::string job = c.popString();
    c.popString(); // PostInfoFile
    c.popString(); // PreInfoFile
    const std::string fileMode = c.popString();
    const int mode = c.popInt();
    KLOG_DEBUG(log(vm),
               "[EDIABAS][STUB] INPAapiFsMode(mode=%d, fileMode=%s, job=%s) - no EDIABAS "
               "connection",
               mode, fileMode, job);
}

// The false in rc tells the script at once that initialisation did not succeed; INPAapiInit has no
// such reference and can only log.
void inp1Init(VM& vm, ExecutionContext& c)
{
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiInit() -> false (no EDIABAS connection)");
    storeBool(c, rc, false);
}

void inp1End(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiEnd() - no EDIABAS connection");
}

// Reports state 2, which the trace line calls an error, so a script that polls the state sees a
// finished failure and not a job still running.
void inp1State(VM& vm, ExecutionContext& c)
{
    const StackEntry state = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiState() -> 2 (error, no EDIABAS connection)");
    storeInt(c, state, 2);
}

// Of the five arguments rc was pushed first, so it is popped last: format, set, result, text, rc.
// Both outputs are stored, so neither variable keeps a value from an earlier call.
void inp1ResultText(VM& vm, ExecutionContext& c)
{
    const std::string format = c.popString();
    const ResultQuery q = popResultQuery(c);
    const StackEntry text = c.pop();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm),
               "[INP1][STUB] INP1apiResultText(result='%s', set=%d, format='%s') -> false, '' "
               "(no EDIABAS connection)",
               q.result, q.set, format);
    storeString(c, text, std::string());
    storeBool(c, rc, false);
}

// INP1apiResultInt and -Real: the line, then the neutral value and rc false.
void inp1Result(VM& vm, ExecutionContext& c, const char* name, const char* shown,
                const StackEntry& neutral)
{
    const ResultQuery q = popResultQuery(c);
    const StackEntry value = c.pop();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] %s(result='%s', set=%d) -> false, %s (no EDIABAS connection)",
               name, q.result, q.set, shown);
    // The value is replaced even though rc says false, so a script that ignores rc reads the
    // neutral value and not an old one.
    c.storeToRef(value, neutral);
    storeBool(c, rc, false);
}

// The sets reference lies above rc. A script sees the failure in rc and, if it looks only at the
// count, finds 0.
void inp1ResultSets(VM& vm, ExecutionContext& c)
{
    const StackEntry sets = c.pop();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiResultSets() -> false, 0 (no EDIABAS connection)");
    storeInt(c, sets, 0);
    storeBool(c, rc, false);
}

// Unlike the other INP1 result queries it has no value reference: rc lies directly below the
// query.
void inp1ResultBinary(VM& vm, ExecutionContext& c)
{
    const ResultQuery q = popResultQuery(c);
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm),
               "[INP1][STUB] INP1apiResultBinary(result='%s', set=%d) -> false (no EDIABAS "
               "connection)",
               q.result, q.set);
    storeBool(c, rc, false);
}

// Gives -1 and not 0, so the code does not read as success beside the error text from
// inp1ErrorText.
void inp1ErrorCode(VM& vm, ExecutionContext& c)
{
    const StackEntry code = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiErrorCode() -> -1 (no EDIABAS connection)");
    storeInt(c, code, -1);
}

void inp1ErrorText(VM& vm, ExecutionContext& c)
{
    const StackEntry text = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] INP1apiErrorText() -> '%s'", kNoConnection);
    storeString(c, text, kNoConnection);
}

// The length reference is on top and the data reference below it. Length 0 and the empty string
// must agree, as a script may use either to see that there is no data.
void binaryDataString(VM& vm, ExecutionContext& c)
{
    const StackEntry length = c.pop();
    const StackEntry data = c.pop();
    KLOG_DEBUG(log(vm), "[INP1][STUB] GetBinaryDataString() -> '', 0 (no EDIABAS connection)");
    storeInt(c, length, 0);
    storeString(c, data, std::string());
}

// Maps each built-in number to its handler. Lambdas without captures bind the name, the trace text
// and the neutral value for the shared helpers, which gives every entry the same signature and
// lets the table be constexpr.
constexpr std::array kCases{
    Case{ 0x60, apiInit },
    Case{ 0x61, apiEnd },
    Case{ 0x62, [](VM& vm, ExecutionContext& c) { logJob(vm, c, "EDIABAS", "INPAapiJob"); } },
    Case{ 0x63, apiResultText },
    Case{
        0x64,
        [](VM& vm, ExecutionContext& c) { apiResult(vm, c, "INPAapiResultInt", "0", zeroInt()); } },
    Case{ 0x65, apiResultSets },
    Case{ 0x66,
          [](VM& vm, ExecutionContext& c) {
              // Builds its Bool entry in place; the type must fit the "false" shown in the trace.
              apiResult(vm, c, "INPAapiResultDigital", "false", { ValueType::Bool, false });
          } },
    Case{ 0x67,
          [](VM& vm, ExecutionContext& c) {
              apiResult(vm, c, "INPAapiResultAnalog", "0.0", zeroReal());
          } },
    Case{ 0x68, apiResultBinary },
    Case{ 0x69, apiCheckJobStatus },
    Case{ 0x6A, [](VM& vm, ExecutionContext& c) { logFsLesen(vm, c, "INPAapiFsLesen2"); } },
    Case{ 0x6B, [](VM& vm, ExecutionContext& c) { logFsLesen(vm, c, "INPAapiFsLesen"); } },
    Case{ 0x6C, apiFsMode },
    Case{ 0x6D, inp1Init },
    Case{ 0x6E, inp1End },
    Case{ 0x6F, [](VM& vm, ExecutionContext& c) { logJob(vm, c, "INP1", "INP1apiJob"); } },
    Case{ 0x70, inp1State },
    Case{ 0x71, inp1ResultText },
    Case{ 0x72,
          [](VM& vm, ExecutionContext& c) {
              inp1Result(vm, c, "INP1apiResultInt", "0", zeroInt());
          } },
    Case{ 0x73, inp1ResultSets },
    Case{ 0x74,
          [](VM& vm, ExecutionContext& c) {
              inp1Result(vm, c, "INP1apiResultReal", "0.0", zeroReal());
          } },
    Case{ 0x75, inp1ResultBinary },
    Case{ 0x76, inp1ErrorCode },
    Case{ 0x77, inp1ErrorText },
    Case{ 0x78, binaryDataString },
};

} // namespace

// The span refers to a table with static storage, so a caller may keep it.
std::span<const Case> ediabasCases()
{
    return kCases;
}

} // namespace Inpa::builtins
