#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/calle_name.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <exception>

namespace Inpa {

namespace {

// Calls into this library are common and have nothing to emulate: a line each would flood the
// trace.
constexpr char kSilentLibrary[] = "530.dll";

std::string calleNameText(const ExecutionContext& context, std::uint16_t operand)
{
    const std::vector<StackEntry>& constants = *context.constants;
    return operand < constants.size() ? constants[operand].toString() : std::string();
}

} // namespace

void VM::opCallE(std::uint16_t operand, ExecutionContext* context)
{
    const std::string name = calleNameText(*context, operand);
    // The argument listing costs more than most host functions, so it is built only for a reader.
    const bool debug = m_logger.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL);
    QString arguments;
    if (debug || callRecorder)
        arguments = describeFrameArguments(*context);
    KLOG_DEBUG(m_logger, "[CALLE] %s", name);
    KLOG_DEBUG(m_logger, "[CALLE] args:%s", arguments);

    const CalleName parsed = parseCalleName(name);
    const auto handler = calleRegistry.find(parsed.key);
    const bool found = handler != calleRegistry.end();
    if (callRecorder) {
        callRecorder->recordCall(QString::fromStdString(parsed.dll + "::" + parsed.function),
                                 arguments, found);
    }

    if (hostImports) {
        if (!found) {
            if (parsed.dll != kSilentLibrary)
                KLOG_DEBUG(m_logger, "[CALLE] no handler for %s (skipped)", parsed.key);
        } else {
            CalleArgs args(context, parsed);
            args.readStructure = [this](int handle) { return structureBytes(handle); };
            args.storeStructure
                = [this](int handle, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
                      storeStructureBytes(handle, offset, bytes);
                  };
            try {
                handler->second(args, *hostImports);
            } catch (const std::exception& e) {
                // What the handler wrote before it failed stays written.
                KLOG_WARN(m_logger, "[CALLE] handler threw for %s: %s", parsed.key, e.what());
            }
        }
    }
    // CALLE leaves no result on the stack: the frame of the call takes its arguments away.
    context->popFrame();
}

} // namespace Inpa
