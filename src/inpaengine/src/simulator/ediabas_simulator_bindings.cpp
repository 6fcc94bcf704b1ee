/*
 * Adapts the VM's EDIABAS calls to an EdiabasSimulator through small functions with one signature.
 * A job call selects the answer that later queries read and opens a record in the VM's job
 * collector, if there is one; an end call closes it. Two families share this state: INPAapi
 * queries show a missing result only as zero, false or empty, while INP1 result queries also write
 * a flag that tells whether it was found. installSimulatorOverrides registers the functions from a
 * table whose positions determine the ids.
 */
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "inpaengine/src/simulator/job_result_collector.h"

#include <array>

// The EDIABAS system functions bound to the simulator. Each pops its arguments last first, looks
// the result up, writes its references, and only then feeds the VM's job result collector.
namespace Inpa {

namespace {

using Binding = void (*)(EdiabasSimulator& sim, ExecutionContext& c, VM& vm);

// Reads the script's bytes as UTF-8, the encoding toStdString uses on the way back; bytes that are
// not valid UTF-8 do not survive the round trip.
QString simText(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

// Turns the flag round: 0 stands for a job that was found, 1 for one that was not.
int jobOutcome(const EdiabasSimulator& sim)
{
    return sim.jobOk ? 0 : 1;
}

void feed(VM& vm, const ResultRecord& record)
{
    // The collector is optional; without one the functions still serve the script.
    if (vm.jobCollector)
        vm.jobCollector->feedResult(record);
}

// ApiSet and ApiResult, the last two arguments of every result query.
struct ResultQuery
{
    int set;
    QString name;
};

// ApiSet lies above ApiResult, so it comes off first. An argument that follows the pair, such as a
// format, must be popped before this call, and the references after it.
ResultQuery popQuery(ExecutionContext& c)
{
    ResultQuery q;
    q.set = c.popInt();
    q.name = simText(c.popString());
    return q;
}

void apiInit(EdiabasSimulator& sim, ExecutionContext&, VM&)
{
    sim.init();
}

void closeJob(EdiabasSimulator& sim, VM& vm)
{
    if (vm.jobCollector)
        vm.jobCollector->feedJobEnd(jobOutcome(sim));
}

void apiEnd(EdiabasSimulator& sim, ExecutionContext&, VM& vm)
{
    sim.end();
    // sim.end() leaves jobOk alone, so the record closes with the outcome of the last job.
    closeJob(sim, vm);
}

// INPAapiJob and INP1apiJob: the job runs first, so the record opens with its outcome.
void apiJob(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const std::string arg2 = c.popString();
    const std::string arg1 = c.popString();
    const std::string job = c.popString();
    const std::string ecu = c.popString();
    // The simulator gets converted texts, while the collector below receives the script's own
    // bytes.
    sim.job(simText(ecu), simText(job), simText(arg1), simText(arg2));
    if (vm.jobCollector)
        vm.jobCollector->feedJobStart(ecu, job, arg1, arg2, jobOutcome(sim));
}

void apiResultText(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const QString format = simText(c.popString());
    const ResultQuery q = popQuery(c);
    const StackEntry textRef = c.popReference();
    const QString text = sim.resultText(q.name, q.set, format);
    builtins::storeString(c, textRef, text.toStdString());
    // For a missing result the type name is empty, which resultTypeCode maps to String, so the
    // record still goes out, with an empty text.
    feed(vm, makeResultRecord(q.name, resultTypeCode(sim.resultType(q.name, q.set)), text, format));
}

// A null result reads as 0, so a caller that must tell a missing result from a real 0 has to test
// the pointer itself.
std::int32_t intOf(const SimResult* result)
{
    return result ? simResultToInt(*result) : 0;
}

double realOf(const SimResult* result)
{
    return result ? simResultToReal(*result) : 0.0;
}

// Used for the collector only; the script gets the full double. 0.12345678 is recorded as
// "0.123457".
QString realText(double value)
{
    return QString::number(value, 'g', 6);
}

void apiResultInt(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.popReference();
    const std::int32_t n = intOf(sim.findResult(q.name, q.set));
    builtins::storeInt(c, valueRef, n);
    // The record carries the type from the definition, not that of the call: a "real" of 3.7 read
    // through here is recorded as a real with the text "3".
    feed(vm,
         makeResultRecord(q.name, resultTypeCode(sim.resultType(q.name, q.set)), QString::number(n),
                          QString()));
}

void apiResultSets(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    const StackEntry setsRef = c.popReference();
    // The count comes from the last job or fsLesen call and is 0 after an unknown job.
    builtins::storeInt(c, setsRef, sim.resultSets);
}

void apiResultDigital(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.popReference();
    const SimResult* result = sim.findResult(q.name, q.set);
    // The null test comes first, so a missing result gives false without being dereferenced.
    const bool b = result && simResultToBool(*result);
    builtins::storeBool(c, valueRef, b);
    feed(vm,
         makeResultRecord(q.name, ValueType::Bool, b ? QStringLiteral("1") : QStringLiteral("0"),
                          QString()));
}

void apiResultAnalog(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.popReference();
    const double x = realOf(sim.findResult(q.name, q.set));
    builtins::storeReal(c, valueRef, x);
    feed(vm, makeResultRecord(q.name, ValueType::Real, realText(x), QString()));
}

// The frame of the call drops the pushed value again.
void pushText(ExecutionContext& c, std::string bytes)
{
    c.push(StackEntry(ValueType::String, std::move(bytes)));
}

void apiResultBinary(EdiabasSimulator&, ExecutionContext& c, VM&)
{
    popQuery(c);
    pushText(c, std::string());
}

void apiCheckJobStatus(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const QString expected = simText(c.popString());
    // Passes on the status text that job or fsLesen left behind, "OKAY" or "ERROR_JOB_NOT_FOUND".
    // The comparison itself is the VM's, and the label tells it which job is meant.
    vm.checkJobStatus(sim.jobStatus, expected, QStringLiteral("Job %1").arg(sim.currentJob));
}

void apiFsLesen(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    const QString fileName = simText(c.popString());
    const QString ecu = simText(c.popString());
    // Changes the simulator's current job but opens no collector record, unlike apiJob.
    sim.fsLesen(ecu, fileName);
}

void apiFsMode(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    // Five arguments in reverse: mode was pushed first and therefore comes off last.
    const QString jobName = simText(c.popString());
    const QString postInfoFile = simText(c.popString());
    const QString preInfoFile = simText(c.popString());
    const QString fileMode = simText(c.popString());
    const int mode = c.popInt();
    sim.fsMode(mode, fileMode, preInfoFile, postInfoFile, jobName);
}

void inp1Init(EdiabasSimulator&, ExecutionContext& c, VM&)
{
    // Reports success without calling sim.init(), so jobOk keeps its value.
    builtins::storeBool(c, c.popReference(), true);
}

// Closes the record INP1apiJob opened, so that INP1 results never join a stale one.
void inp1End(EdiabasSimulator& sim, ExecutionContext&, VM& vm)
{
    closeJob(sim, vm);
}

void inp1State(EdiabasSimulator&, ExecutionContext& c, VM&)
{
    // A simulated job is finished when apiJob returns, so there is no progress to track and the
    // state is constant.
    builtins::storeInt(c, c.popReference(), 2);
}

void inp1ResultText(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const QString format = simText(c.popString());
    const ResultQuery q = popQuery(c);
    const StackEntry textRef = c.popReference();
    const StackEntry rcRef = c.popReference();
    // Looks the result up directly instead of calling sim.resultText, because the flag needs to
    // know whether it exists and the text alone does not show that.
    const SimResult* result = sim.findResult(q.name, q.set);
    const QString text = result ? simResultToText(*result, format) : QString();
    builtins::storeString(c, textRef, text.toStdString());
    builtins::storeBool(c, rcRef, result != nullptr);
    feed(vm, makeResultRecord(q.name, resultTypeCode(sim.resultType(q.name, q.set)), text, format));
}

void inp1ResultInt(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.popReference();
    const StackEntry rcRef = c.popReference();
    const SimResult* result = sim.findResult(q.name, q.set);
    const std::int32_t n = intOf(result);
    builtins::storeInt(c, valueRef, n);
    // The flag tells only that the name was found. A text such as "abc" that does not convert
    // still gives true, with the value 0.
    builtins::storeBool(c, rcRef, result != nullptr);
    feed(vm,
         makeResultRecord(q.name, resultTypeCode(sim.resultType(q.name, q.set)), QString::number(n),
                          QString()));
}

void inp1ResultSets(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    const StackEntry setsRef = c.popReference();
    const StackEntry rcRef = c.popReference();
    builtins::storeInt(c, setsRef, sim.resultSets);
    // True even after an unknown job, where the count itself is 0.
    builtins::storeBool(c, rcRef, true);
}

void inp1ResultReal(EdiabasSimulator& sim, ExecutionContext& c, VM& vm)
{
    const ResultQuery q = popQuery(c);
    const StackEntry valueRef = c.popReference();
    const StackEntry rcRef = c.popReference();
    const SimResult* result = sim.findResult(q.name, q.set);
    const double x = realOf(result);
    builtins::storeReal(c, valueRef, x);
    builtins::storeBool(c, rcRef, result != nullptr);
    feed(vm, makeResultRecord(q.name, ValueType::Real, realText(x), QString()));
}

void inp1ResultBinary(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    const ResultQuery q = popQuery(c);
    const StackEntry rcRef = c.popReference();
    const SimResult* result = sim.findResult(q.name, q.set);
    // The buffer is replaced on every call and emptied when the result is missing, so
    // binaryDataString cannot return the bytes of an earlier query.
    sim.binaryBuffer = result ? simResultToBinary(*result) : QByteArray();
    builtins::storeBool(c, rcRef, result != nullptr);
    pushText(c, sim.binaryBuffer.toStdString());
}

void inp1ErrorCode(EdiabasSimulator&, ExecutionContext& c, VM&)
{
    // Constant, as is the text of inp1ErrorText: neither looks at the last job's outcome.
    builtins::storeInt(c, c.popReference(), 0);
}

void inp1ErrorText(EdiabasSimulator&, ExecutionContext& c, VM&)
{
    builtins::storeString(c, c.popReference(), "OKAY");
}

// Renders the buffer left by inp1ResultBinary, so that call has to come first. The length counts
// hexadecimal digits, not bytes: the bytes 01 AF give "01AF" and 4, and an empty buffer gives an
// empty text and 0.
void binaryDataString(EdiabasSimulator& sim, ExecutionContext& c, VM&)
{
    const StackEntry lengthRef = c.popReference();
    const StackEntry textRef = c.popReference();
    const QByteArray hex = sim.binaryBuffer.toHex().toUpper();
    builtins::storeString(c, textRef, hex.toStdString());
    builtins::storeInt(c, lengthRef, static_cast<std::int32_t>(hex.size()));
}

// The id is this number plus the position in kBindings: apiResultText at index 3 is id 99.
// Inserting or moving an entry shifts the ids after it. A function may stand twice: apiJob serves
// 98 and 111, apiFsLesen 106 and 107.
constexpr std::uint8_t kFirstId = 96;

// Ids 96 to 120 in order.
constexpr std::array<Binding, 25> kBindings{
    apiInit,        apiEnd,           apiJob,          apiResultText,   apiResultInt,
    apiResultSets,  apiResultDigital, apiResultAnalog, apiResultBinary, apiCheckJobStatus,
    apiFsLesen,     apiFsLesen,       apiFsMode,       inp1Init,        inp1End,
    apiJob,         inp1State,        inp1ResultText,  inp1ResultInt,   inp1ResultSets,
    inp1ResultReal, inp1ResultBinary, inp1ErrorCode,   inp1ErrorText,   binaryDataString,
};

} // namespace

void installSimulatorOverrides(VM* vm, EdiabasSimulator* simulator)
{
    if (!vm || !simulator)
        return;
    for (std::size_t i = 0; i < kBindings.size(); ++i) {
        // The lambda keeps its own copy of the function pointer, since it runs long after the loop
        // has ended. The simulator is held as a plain pointer and is not owned.
        const Binding binding = kBindings[i];
        vm->setSystemFunctionOverride(
            static_cast<std::uint8_t>(kFirstId + i),
            [simulator, binding](ExecutionContext* c, VM* v) { binding(*simulator, *c, *v); });
    }
}

} // namespace Inpa
