/*
 * Keeps a script's stack and variables consistent for calls that do no real work here. The
 * handlers pop what they need, last argument first, log a debug line and, where the call has
 * results, write fixed values through the references they popped. kCases ties each id to its
 * handler, and outsideSystemCases hands that list to the table built in vm_internal.cpp. The order
 * of the pops is the contract: dropping or swapping one would make a handler take the wrong entry
 * as its result reference.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <array>

// Printing, PEM, DTM, SPS, FAB and ELDI: systems this engine does not have. Each takes its
// arguments, logs, and answers "not available", so that scripts that call them run on.
namespace Inpa::builtins {

namespace {

const log4cplus::Logger& log(const VM& vm)
{
    return vm.logger();
}

void printScreen(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[PRINT] printscreen - not implemented");
}

// The error code reference lies deepest, so the four arguments above it must come off first even
// though their values are not used. The script then reads 0 from it, unlike the -1 that the FAB
// and ELDI handlers store.
void printFile(VM& vm, ExecutionContext& c)
{
    c.popBool();
    c.popString(); // PrinterPort
    c.popString(); // PrinterName
    c.popString(); // FileName
    const StackEntry errorCode = c.pop();
    storeInt(c, errorCode, 0);
    KLOG_DEBUG(log(vm), "[PRINT] printfile - not implemented");
}

// Turns a missing catalog name into an empty text, so that the log format never receives a null
// pointer.
const char* nameOf(std::uint8_t id)
{
    const char* name = builtinName(id);
    return name ? name : "";
}

// The PEM functions without a result take nothing; 0x35 has no catalog name.
template<std::uint8_t id> void pemStub(VM& vm, ExecutionContext&)
{
    // A handler is not told which id it was called for, so the id is a template argument and each
    // instantiation logs its own name.
    KLOG_DEBUG(log(vm), "[PEM] %s - stub", nameOf(id));
}

// PEMProtokollKopf reads its Result argument as a text and discards it.
void pemProtocolHead(VM& vm, ExecutionContext& c)
{
    c.popString();
    KLOG_DEBUG(log(vm), "[PEM] PEMProtokollKopf - stub");
}

// Takes the name as a parameter rather than an id, so that a case can log a name of its own
// choosing, as 0x37 does.
void pemResult(VM& vm, ExecutionContext& c, const char* name)
{
    const StackEntry result = c.pop();
    storeBool(c, result, false);
    KLOG_DEBUG(log(vm), "[PEM] %s - stub", name);
}

// PEMInitialisiere and PEMPrinter_ff take the one Result their signature lists: taking more
// would eat the caller's values.
template<std::uint8_t id> void pemWithResult(VM& vm, ExecutionContext& c)
{
    pemResult(vm, c, nameOf(id));
}

// The DTM queries: the argument's text, a DEBUG line, then false or an empty text.
void dtmFindLogUnit(VM& vm, ExecutionContext& c)
{
    const std::string unit = c.popString();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[DTM][STUB] DTMFindLogUnit(logUnit=%s) -> false", unit);
    storeBool(c, rc, false);
}

// The call parameter holds the log line up to the equals sign, and the argument and closing
// bracket are added here. With "DTMGetSGVar(sgArt=" and the argument ABC the line reads
// DTMGetSGVar(sgArt=ABC) -> ''.
void dtmText(VM& vm, ExecutionContext& c, const char* call)
{
    const std::string argument = c.popString();
    const StackEntry out = c.pop();
    KLOG_DEBUG(log(vm), "[DTM][STUB] %s%s) -> ''", call, argument);
    storeString(c, out, std::string());
}

// Pops nothing and stores nothing: arguments stay on the stack and a result variable, if the call
// has one, keeps its value.
template<std::uint8_t id> void dtmNotImplemented(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[DTM][STUB] %s - not implemented", nameOf(id));
}

// VarName and VarWert stay as they are.
void dtmSetupGetNextAssoc(VM& vm, ExecutionContext& c)
{
    // Both references are popped only to reach the result reference beneath them.
    c.pop(); // VarWert
    c.pop(); // VarName
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[DTM][STUB] DTMSetupGetNextAssoc -> false (not implemented)");
    storeBool(c, rc, false);
}

void dtmLogUnitEintragen(VM& vm, ExecutionContext& c)
{
    const std::string unit = c.popString();
    KLOG_DEBUG(log(vm), "[DTM][STUB] DTMLogUnitEintragen(logUnit=%s) - not implemented", unit);
}

// The variant is the last argument and so comes off first; the log line puts the two back into
// call order.
void dtmSGEintragen(VM& vm, ExecutionContext& c)
{
    const std::string variant = c.popString();
    const std::string kind = c.popString();
    KLOG_DEBUG(log(vm), "[DTM][STUB] DTMSGEintragen(sgArt=%s, sgVar=%s) - not implemented", kind,
               variant);
}

// Value lies above variable name. There is no result reference to answer through, so the script
// gets no sign that nothing was entered.
void dtmEnterVariable(VM& vm, ExecutionContext& c, const char* name)
{
    const std::string value = c.popString();
    const std::string variable = c.popString();
    KLOG_DEBUG(log(vm), "[DTM][STUB] %s(var=%s, wert=%s) - not implemented", name, variable, value);
}

// Unlike dtmEnterVariable this call has a result reference, below the variable name, and it
// receives false.
void dtmDeleteVariable(VM& vm, ExecutionContext& c, const char* name)
{
    const std::string variable = c.popString();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[DTM][STUB] %s(var=%s) -> false", name, variable);
    storeBool(c, rc, false);
}

// The SPS functions take none of their arguments.
template<std::uint8_t id> void spsStub(VM& vm, ExecutionContext&)
{
    KLOG_DEBUG(log(vm), "[SPS][STUB] %s - not implemented", nameOf(id));
}

// All six entries are popped before the first store, so a failing pop leaves the script's
// variables untouched. Afterwards the script sees -1 in the return code and the EDIABAS error,
// "ERROR" as job status, and 0 for both counts, so a loop over the faults or records has nothing
// to visit.
void fabJob(VM& vm, ExecutionContext& c)
{
    const StackEntry records = c.pop();
    const StackEntry faults = c.pop();
    const StackEntry jobStatus = c.pop();
    const StackEntry ediabasError = c.pop();
    const std::string variant = c.popString();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[FAB][STUB] ApiJobFsLesenFAB(sgvar=%s) -> error (not implemented)",
               variant);
    storeInt(c, rc, -1);
    storeInt(c, ediabasError, -1);
    storeString(c, jobStatus, "ERROR");
    storeInt(c, faults, 0);
    storeInt(c, records, 0);
}

// The record number is read only for the log line. Whatever record is asked for, the return code
// becomes -1 and the hidden flag 0.
void fabResult(VM& vm, ExecutionContext& c)
{
    const int record = c.popInt();
    const StackEntry hidden = c.pop();
    const StackEntry rc = c.pop();
    KLOG_DEBUG(log(vm), "[FAB][STUB] ApiResultFsLesenFAB(satz=%d) -> error (not implemented)",
               record);
    storeInt(c, rc, -1);
    storeInt(c, hidden, 0);
}

// Here the result reference is the last argument and lies on top, with the command below it, the
// reverse of the DTM and FAB handlers.
void eldiStartDialog(VM& vm, ExecutionContext& c)
{
    const StackEntry result = c.pop();
    const std::string command = c.popString();
    KLOG_DEBUG(log(vm), "[ELDI][STUB] ELDIOpenStartDialog(cmd=%s) -> error (not implemented)",
               command);
    storeInt(c, result, -1);
}

// For the templated handlers the id is written twice and both must agree: the first selects the
// handler, the second only the name that is logged. The lambdas capture nothing; they just supply
// a log name to a shared handler. The array takes its size from the list, so adding a case needs
// no other change here, provided its id fits the table in vm_internal.cpp.
constexpr std::array kCases{
    Case{ 0x17, printScreen },
    Case{ 0x18, printFile },
    Case{ 0x2B, pemWithResult<0x2B> },
    Case{ 0x2C, pemProtocolHead },
    Case{ 0x2D, pemStub<0x2D> },
    Case{ 0x2E, pemStub<0x2E> },
    Case{ 0x2F, pemStub<0x2F> },
    Case{ 0x30, pemStub<0x30> },
    Case{ 0x31, pemStub<0x31> },
    Case{ 0x32, pemStub<0x32> },
    Case{ 0x33, pemStub<0x33> },
    Case{ 0x34, pemStub<0x34> },
    Case{ 0x35, pemStub<0x35> },
    Case{ 0x36, pemStub<0x36> },
    // Its line names PEMLoad_formular, as it always has.
    Case{ 0x37, [](VM& vm, ExecutionContext& c) { pemResult(vm, c, "PEMLoad_formular"); } },
    Case{ 0x38, pemWithResult<0x38> },
    Case{ 0x39, pemWithResult<0x39> },
    Case{ 0x3A, pemWithResult<0x3A> },
    Case{ 0x3B, pemWithResult<0x3B> },
    Case{ 0x3C, pemWithResult<0x3C> },
    Case{ 0x3D, pemWithResult<0x3D> },
    Case{ 0x7D, dtmFindLogUnit },
    Case{ 0x7E, [](VM& vm, ExecutionContext& c) { dtmText(vm, c, "DTMGetSGVar(sgArt="); } },
    Case{ 0x7F, [](VM& vm, ExecutionContext& c) { dtmText(vm, c, "DTMGetSGArt(sgVar="); } },
    Case{ 0x80, [](VM& vm, ExecutionContext& c) { dtmText(vm, c, "DTMGetVarWert(var="); } },
    Case{ 0x81, [](VM& vm, ExecutionContext& c) { dtmText(vm, c, "DTMSetupGetVarWert(var="); } },
    Case{ 0x82, dtmNotImplemented<0x82> },
    Case{ 0x83, dtmSetupGetNextAssoc },
    Case{ 0x84, dtmLogUnitEintragen },
    Case{ 0x85, dtmSGEintragen },
    Case{ 0x86, dtmNotImplemented<0x86> },
    Case{ 0x87,
          [](VM& vm, ExecutionContext& c) { dtmEnterVariable(vm, c, "DTMVariableEintragen"); } },
    Case{ 0x88,
          [](VM& vm, ExecutionContext& c) { dtmDeleteVariable(vm, c, "DTMVariableLoeschen"); } },
    Case{ 0x89, dtmNotImplemented<0x89> },
    Case{
        0x8A,
        [](VM& vm, ExecutionContext& c) { dtmEnterVariable(vm, c, "DTMSetupVariableEintragen"); } },
    Case{
        0x8B,
        [](VM& vm, ExecutionContext& c) { dtmDeleteVariable(vm, c, "DTMSetupVariableLoeschen"); } },
    Case{ 0x92, spsStub<0x92> },
    Case{ 0x93, spsStub<0x93> },
    Case{ 0x94, spsStub<0x94> },
    Case{ 0x95, spsStub<0x95> },
    Case{ 0x96, spsStub<0x96> },
    Case{ 0x97, fabJob },
    Case{ 0x98, fabResult },
    Case{ 0x99, eldiStartDialog },
};

} // namespace

// The span refers to a namespace-scope constant, so it stays valid after the return and copies
// nothing.
std::span<const Case> outsideSystemCases()
{
    return kCases;
}

} // namespace Inpa::builtins
