/*
 * Replaces the script engine's EDIABAS system functions with handlers that call the real EDIABAS
 * library. A handler pops its arguments from the interpreter stack, last one first, makes the
 * library call and writes the outcome back through the popped references. Where the VM has a job
 * collector, job calls open a record there, several result reads add to it, and the next job or
 * end call closes it. The session object decides when the library is really opened or closed, and
 * tells the active runner about a job and the first read after it.
 */
#include "inpa/inparealsession.h"

#include "diagnostics/logformat.h"
#include "inpa/inparunnerthread.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/job_result_collector.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"

#include <QByteArray>

#include <array>
#include <cstring>

using Inpa::ExecutionContext;
using Inpa::StackEntry;
using Inpa::VM;
namespace ValueType = Inpa::ValueType;
namespace store = Inpa::builtins;

namespace {

using Handler = void (*)(InpaRealSession& session, ExecutionContext& c, VM& vm);

QString decoded(const std::string& bytes)
{
    return decodeEdiabasText(bytes.data(), qsizetype(bytes.size()));
}

std::string errorTextOrNone()
{
    // Building a std::string from a null pointer is undefined, so a missing text becomes a
    // placeholder that can be logged or compared.
    const char* text = apiErrorText();
    return text ? std::string(text) : std::string("(no error text)");
}

// Hands one result to the job collector under the job opened last; without a collector the result
// goes only to the script.
void feed(VM& vm, const QString& name, std::uint8_t type, const QString& text,
          const QString& format = QString())
{
    if (vm.jobCollector)
        vm.jobCollector->feedResult(Inpa::makeResultRecord(name, type, text, format));
}

// Ends the record with the library's current error code, so it has to run while that code still
// belongs to the job being closed.
void closeOpenJob(VM& vm)
{
    if (vm.jobCollector)
        vm.jobCollector->feedJobEnd(apiErrorCode());
}

// ApiSet and ApiResult, the last in-arguments of every result call.
struct ResultQuery
{
    std::uint16_t set = 0;
    std::string name;
};

ResultQuery popQuery(ExecutionContext& c)
{
    ResultQuery q;
    // The set lies above the name on the stack, so it is popped first. The cast keeps the low 16
    // bits: 65537 becomes set 1 and -1 becomes 65535.
    q.set = static_cast<std::uint16_t>(c.popInt());
    q.name = c.popString();
    return q;
}

const log4cplus::Logger& logger()
{
    // Fetched on first use and then kept, so the engine logger is not asked for during static
    // initialization.
    static const log4cplus::Logger engine = Inpa::engineLogger();
    return engine;
}

// INP1 calls log with their family in front.
void logFailure(bool inp1, const char* call, const ResultQuery& q)
{
    KLOG_WARN(logger(), "%s%s(result=%s, set=%d) failed: %s", inp1 ? "INP1 " : "", call, q.name,
              int(q.set), errorTextOrNone());
}

// The outcome is not passed to the script here; a failed open shows in the log only. inp1Init does
// the same work and stores the outcome.
void realInit(InpaRealSession& s, ExecutionContext&, VM&)
{
    s.ensureRealSession();
}

void endCall(VM& vm, const char* text)
{
    closeOpenJob(vm);
    KLOG_DEBUG(logger(), "%s", text);
}

// Closes the job record but not the session, so the next init call of a script can reuse it
// without another apiInit.
void realEnd(InpaRealSession&, ExecutionContext&, VM& vm)
{
    endCall(vm, "apiEnd() suppressed - EDIABAS session kept open for window lifetime");
}

void sendJob(InpaRealSession& s, ExecutionContext& c, VM& vm, bool inp1)
{
    // Popped in reverse order of the script's arguments, each in its own statement: reordering
    // these lines would swap the texts. Only the ECU name is trimmed, so " ABC " addresses ABC
    // while blanks in the other three reach the library as written.
    const std::string arg2 = c.popString();
    const std::string arg1 = c.popString();
    const std::string job = c.popString();
    const std::string ecu = trimBlanks(c.popString());
    KLOG_DEBUG(logger(), "%sapiJob ecu=%s job=%s arg1=%s arg2=%s", inp1 ? "INP1 " : "", ecu, job,
               arg1, arg2);
    // Comes before apiJob because it reads the error code of the previous job, which the new call
    // may replace.
    closeOpenJob(vm);
    // Arg1 is the job's parameter text, Arg2 its result selection; the results come later.
    apiJob(ecu.c_str(), job.c_str(), arg1.c_str(), arg2.c_str());
    // realCheckJobStatus passes this text on; INP1 jobs leave it as it was.
    if (!inp1)
        s.lastJobText = ecu + ' ' + job;
    // Sets jobPending before the script can reach a result call, so the first read after this job
    // counts as its answer.
    s.notifyJobIssued(ecu, job);
    if (vm.jobCollector)
        vm.jobCollector->feedJobStart(ecu, job, arg1, arg2, 0);
}

void realJob(InpaRealSession& s, ExecutionContext& c, VM& vm)
{
    sendJob(s, c, vm, false);
}

void inp1Job(InpaRealSession& s, ExecutionContext& c, VM& vm)
{
    sendJob(s, c, vm, true);
}

// INPAapiResultText and INP1apiResultText; rc is written only for INP1.
void readText(ExecutionContext& c, VM& vm, bool inp1)
{
    // Stack order from the top is format, set, name, text reference and, for INP1 only, the rc
    // reference.
    const std::string format = c.popString();
    const ResultQuery q = popQuery(c);
    const StackEntry textRef = c.pop();
    char buffer[kApiTextBufferSize] = {};
    // The script's Format reaches the library as data.
    const bool ok = apiResultText(buffer, q.name.c_str(), q.set, format.c_str()) != 0;
    if (!ok) {
        logFailure(inp1, "apiResultText", q);
        // Whatever a failed call left in the buffer is dropped, so the script's variable becomes
        // an empty string instead of keeping its old text.
        buffer[0] = '\0';
    }
    // The length is bounded by the buffer, so a text that fills it without a terminating zero is
    // not read past its end.
    const std::string text(buffer, strnlen(buffer, sizeof buffer));
    store::storeString(c, textRef, text);
    // The rc reference lies under the text reference and is popped last. The plain family passes
    // none, so a pop there would take an entry that is not part of this call.
    if (inp1)
        store::storeBool(c, c.pop(), ok);
    // -1 matches no case in textResultType, so a result of unknown format is fed as String. It is
    // set again after a failed call, which may have written the variable. The query is skipped
    // without a collector because only the feed uses the format.
    int ediabasFormat = -1;
    if (vm.jobCollector && !apiResultFormat(&ediabasFormat, q.name.c_str(), q.set))
        ediabasFormat = -1;
    feed(vm, decoded(q.name), textResultType(ediabasFormat), decoded(text), decoded(format));
}

void realResultText(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readText(c, vm, false);
}

void inp1ResultText(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readText(c, vm, true);
}

// One numeric result; the zero value, logged, when the call fails.
template<typename T>
T readNumber(int (*read)(T*, const char*, std::uint16_t), const char* call, const ResultQuery& q,
             bool inp1, bool* ok)
{
    // T follows from the library function passed in, so the variable has exactly the width that
    // function writes.
    T value{};
    *ok = read(&value, q.name.c_str(), q.set) != 0;
    if (!*ok) {
        logFailure(inp1, call, q);
        // A failed call may have touched the value; callers rely on getting zero then.
        value = T{};
    }
    return value;
}

// After a failed read the script's variable becomes 0, and that 0 is fed to the collector as well;
// an INP1 script can tell it from a genuine 0 by the rc stored here.
void readInt(ExecutionContext& c, VM& vm, bool inp1)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.pop();
    bool ok = false;
    const std::int16_t value = readNumber(apiResultInt, "apiResultInt", q, inp1, &ok);
    store::storeInt(c, valueRef, value);
    if (inp1)
        store::storeBool(c, c.pop(), ok);
    feed(vm, decoded(q.name), ValueType::Int, QString::number(value));
}

void realResultInt(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readInt(c, vm, false);
}

void inp1ResultInt(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readInt(c, vm, true);
}

// The count concerns the whole answer, so there is no set or name to pop and nothing is fed to the
// collector. A failed call gives 0 sets and, unlike the other reads, is not logged.
void readSets(ExecutionContext& c, bool inp1)
{
    const StackEntry setsRef = c.pop();
    std::uint16_t sets = 0;
    const bool ok = apiResultSets(&sets) != 0;
    if (!ok)
        sets = 0;
    store::storeInt(c, setsRef, sets);
    if (inp1)
        store::storeBool(c, c.pop(), ok);
}

void realResultSets(InpaRealSession&, ExecutionContext& c, VM&)
{
    readSets(c, false);
}

void inp1ResultSets(InpaRealSession&, ExecutionContext& c, VM&)
{
    readSets(c, true);
}

void realResultDigital(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.pop();
    bool ok = false;
    // Any byte other than 0 counts as on: a byte of 5 stores true and is fed as "1". A failed read
    // gives 0 and therefore off.
    const bool on = readNumber(apiResultByte, "apiResultByte", q, false, &ok) != 0;
    store::storeBool(c, valueRef, on);
    feed(vm, decoded(q.name), ValueType::Bool, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void readReal(ExecutionContext& c, VM& vm, bool inp1)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.pop();
    bool ok = false;
    const double value = readNumber(apiResultReal, "apiResultReal", q, inp1, &ok);
    store::storeReal(c, valueRef, value);
    if (inp1)
        store::storeBool(c, c.pop(), ok);
    // The script received the full double above; the collector gets six significant digits, so
    // 1234.5678 is fed as "1234.57".
    feed(vm, decoded(q.name), ValueType::Real, QString::number(value, 'g', 6));
}

void realResultAnalog(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readReal(c, vm, false);
}

void inp1ResultReal(InpaRealSession&, ExecutionContext& c, VM& vm)
{
    readReal(c, vm, true);
}

// The bytes of a binary result, empty when the call failed (logged).
std::vector<std::uint8_t> readBinary(const ResultQuery& q, bool inp1, bool* ok)
{
    std::uint8_t buffer[kApiBinaryBufferSize] = {};
    std::uint16_t length = 0;
    *ok = apiResultBinary(buffer, &length, q.name.c_str(), q.set) != 0;
    if (!*ok) {
        logFailure(inp1, "apiResultBinary", q);
        return {};
    }
    // Copies just the length the library reported, not the whole buffer.
    return { buffer, buffer + length };
}

void realResultBinary(InpaRealSession&, ExecutionContext& c, VM&)
{
    const ResultQuery q = popQuery(c);
    bool ok = false;
    readBinary(q, false, &ok);
    // The call's frame drops it again.
    c.push(StackEntry(ValueType::String, std::string()));
}

// The script gets only the rc here. The bytes wait in lastBinaryResult until binaryDataString
// fetches them, and the next INP1 binary read replaces them. A failed read leaves the vector
// empty, so older bytes cannot be taken for the new result.
void inp1ResultBinary(InpaRealSession& s, ExecutionContext& c, VM&)
{
    const ResultQuery q = popQuery(c);
    const StackEntry rcRef = c.pop();
    bool ok = false;
    s.lastBinaryResult = readBinary(q, true, &ok);
    store::storeBool(c, rcRef, ok);
}

// Reads JOB_STATUS from set 1 of the last answer and hands it to the VM with the expected text and
// the last plain job. If it cannot be read, the library's error text, or the placeholder for none,
// takes the place of the status.
void realCheckJobStatus(InpaRealSession& s, ExecutionContext& c, VM& vm)
{
    const std::string expected = c.popString();
    char buffer[kApiTextBufferSize] = {};
    std::string status;
    if (apiResultText(buffer, "JOB_STATUS", 1, ""))
        status.assign(buffer, strnlen(buffer, sizeof buffer));
    else
        status = errorTextOrNone();
    vm.checkJobStatus(decoded(status), decoded(expected), decoded(s.lastJobText));
}

void inp1Init(InpaRealSession& s, ExecutionContext& c, VM&)
{
    const StackEntry rcRef = c.pop();
    // True also when an open session was reused, so rc says that a session is available, not that
    // apiInit ran.
    store::storeBool(c, rcRef, s.ensureRealSession());
}

void inp1End(InpaRealSession&, ExecutionContext&, VM& vm)
{
    endCall(vm, "INP1 apiEnd() suppressed - EDIABAS session kept open for window lifetime");
}

void inp1State(InpaRealSession&, ExecutionContext& c, VM&)
{
    const StackEntry stateRef = c.pop();
    store::storeInt(c, stateRef, apiState());
}

void inp1ErrorCode(InpaRealSession&, ExecutionContext& c, VM&)
{
    const StackEntry codeRef = c.pop();
    store::storeInt(c, codeRef, apiErrorCode());
}

void inp1ErrorText(InpaRealSession&, ExecutionContext& c, VM&)
{
    const StackEntry textRef = c.pop();
    const char* text = apiErrorText();
    // Null becomes an empty string here, not the placeholder used for logging, so a script can
    // test for no text.
    store::storeString(c, textRef, text ? std::string(text) : std::string());
}

// Gives the bytes of the last INP1 binary read to the script as upper-case hex. Reading does not
// consume them, so a second call returns the same text.
void binaryDataString(InpaRealSession& s, ExecutionContext& c, VM&)
{
    const StackEntry lengthRef = c.popReference();
    const StackEntry textRef = c.popReference();
    const QByteArray bytes(reinterpret_cast<const char*>(s.lastBinaryResult.data()),
                           qsizetype(s.lastBinaryResult.size()));
    const QByteArray hex = bytes.toHex().toUpper();
    store::storeString(c, textRef, hex.toStdString());
    // Counts hex digits, two per byte: the bytes 0A FF give "0AFF" and length 4. No bytes give an
    // empty text and 0.
    store::storeInt(c, lengthRef, static_cast<std::int32_t>(hex.size()));
}

// One row of the table install() walks: a system function number, its handler and whether calling
// it counts as reading a job's answer.
struct Binding
{
    std::uint8_t id;
    Handler handler;
    // Reads the answer of a job: the first such call after a job reports it answered.
    bool answers;
};

// 106 to 108 keep the interpreter's own handling.
constexpr std::array<Binding, 22> kBindings{ {
    { 96, realInit, false },          { 97, realEnd, false },
    { 98, realJob, false },           { 99, realResultText, true },
    { 100, realResultInt, true },     { 101, realResultSets, true },
    { 102, realResultDigital, true }, { 103, realResultAnalog, true },
    { 104, realResultBinary, true },  { 105, realCheckJobStatus, true },
    { 109, inp1Init, false },         { 110, inp1End, false },
    { 111, inp1Job, false },          { 112, inp1State, true },
    { 113, inp1ResultText, true },    { 114, inp1ResultInt, true },
    { 115, inp1ResultSets, true },    { 116, inp1ResultReal, true },
    { 117, inp1ResultBinary, true },  { 118, inp1ErrorCode, true },
    { 119, inp1ErrorText, true },     { 120, binaryDataString, true },
} };

} // namespace

// Removes spaces and tabs only; a line break at either end stays. For " A\t" begin stops at 1 and
// end at 2, which leaves "A".
std::string trimBlanks(const std::string& text)
{
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The check against end comes first, so an all-blank text stops with both positions equal and
    // gives an empty string without reading past it.
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Formats 2 and 3 share Int. Numbers without a case, among them 0, 6, 7 and the -1 that readText
// uses for unknown, give String.
std::uint8_t textResultType(int ediabasFormat)
{
    switch (ediabasFormat) {
    case 1:
        return ValueType::Byte;
    case 2:
    case 3:
        return ValueType::Int;
    case 4:
        return ValueType::Long;
    case 5:
        return ValueType::ULong;
    case 8:
        return ValueType::Real;
    default:
        return ValueType::String;
    }
}

InpaRealSession& InpaRealSession::instance()
{
    // C++ initializes a local static once even when two threads arrive together, which matters
    // because the GUI thread and the runner thread both come here.
    static InpaRealSession session;
    return session;
}

InpaRealSession::InpaRealSession()
    : m_logger(Inpa::engineLogger())
{
}

// The overrides keep a pointer to this session, so it must outlive the VM. A null vm is ignored.
void InpaRealSession::install(VM* vm)
{
    if (!vm)
        return;
    for (const Binding& binding : kBindings) {
        const Handler handler = binding.handler;
        if (binding.answers) {
            vm->setSystemFunctionOverride(binding.id, [this, handler](ExecutionContext* c, VM* v) {
                handler(*this, *c, *v);
                // Runs after the handler, so the runner hears of an answer only once the value was
                // read and stored. A failed read counts too.
                notifyAnswered();
            });
        } else {
            vm->setSystemFunctionOverride(binding.id, [this, handler](ExecutionContext* c, VM* v) {
                handler(*this, *c, *v);
            });
        }
    }
}

bool InpaRealSession::ensureRealSession()
{
    if (sessionOpen.load()) {
        // Reads and clears the mark in one step: a break that sets it after this point stays noted
        // for the next init call.
        if (!needsRecycle.exchange(false)) {
            KLOG_DEBUG(m_logger, "apiInit() skipped - EDIABAS session already open (reused)");
            return true;
        }
        KLOG_INFO(m_logger, "recycling EDIABAS session after Stop/apiBreak (apiEnd + apiInit)");
        apiEnd();
        // Cleared before apiInit, so if reopening fails the next init call tries a fresh open
        // instead of reusing a closed session.
        sessionOpen.store(false);
    }
    if (!apiInit()) {
        KLOG_WARN(m_logger, "apiInit() failed: %s", errorTextOrNone());
        return false;
    }
    sessionOpen.store(true);
    KLOG_DEBUG(m_logger, "apiInit() OK");
    return true;
}

void InpaRealSession::closeRealSessionIfOpen()
{
    // The mark concerns the session being closed; left set, it would make the next one be recycled
    // at its first reuse.
    needsRecycle.store(false);
    // The exchange lets one caller see true per opened session, so apiEnd is not called twice for
    // it.
    if (sessionOpen.exchange(false)) {
        apiEnd();
        KLOG_DEBUG(m_logger, "EDIABAS session closed on runner-thread teardown");
    }
}

void InpaRealSession::breakSession()
{
    if (!sessionOpen.load())
        return;
    KLOG_INFO(m_logger, "breakEdiabas: apiBreak() to abort wedged EDIABAS call");
    apiBreak();
    // The session stays open after the break; the mark makes the next ensureRealSession replace it
    // before a script uses it again.
    needsRecycle.store(true);
}

void InpaRealSession::notifyJobIssued(const std::string& ecu, const std::string& job)
{
    jobPending = true;
    // The pointer is loaded once, so the runner tested is the runner signalled. Without one the
    // job is still marked pending.
    if (InpaRunnerThread* const runner = activeRunner.load()) {
        const std::string text = ecu + ' ' + job;
        emit runner->jobIssued(QString::fromLatin1(text.data(), qsizetype(text.size())));
    }
}

void InpaRealSession::notifyAnswered()
{
    // After one job and three result reads, only the first read gets past this check. Two jobs
    // with no read between them give two jobIssued signals but one jobAnswered.
    if (!jobPending)
        return;
    jobPending = false;
    if (InpaRunnerThread* const runner = activeRunner.load())
        emit runner->jobAnswered();
}
