#include "inpaengine/src/engine_logger.h"
#include "inpaengine/src/ipo_loader.h"
#include "inpaengine/src/ipo_text_assembler.h"
#include "inpaengine/src/vm.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <cstdio>
#include <string>

// A script's tight counting loop in the interpreter, beside a C++ loop doing the same
// arithmetic on an int kept in memory.
namespace {

constexpr std::int32_t kIterations = 10000000;
// Instructions of one pass through the loop body, JMP back included.
constexpr std::int64_t kLoopInstructions = 11;

const char* const kScript = R"(
.global long
.const long 10000000
.function 0 "count"
loop:
    load global 0
    pushimm int 1
    alu add
    pushr global 0
    move 1
    load global 0
    load const 0
    alu lt
    move 1
    jmpnz done
    jmp loop
done:
    ret
)";

volatile std::int32_t g_counter = 0;
volatile std::int32_t g_bound = kIterations;

std::int32_t plainLoop()
{
    g_counter = 0;
    for (;;) {
        g_counter = g_counter + 1;
        if (!(g_counter < g_bound))
            break;
    }
    return g_counter;
}

} // namespace

int main()
{
    Inpa::engineLogger().setLogLevel(log4cplus::INFO_LOG_LEVEL);
    const Inpa::IpoProgram program = Inpa::parseIpo(IpoTextAssembler::toBytes(kScript));
    Inpa::VM vm(&program, nullptr);
    QString failure;
    QObject::connect(&vm, &Inpa::VM::error, [&failure](const QString& text) { failure = text; });

    QElapsedTimer timer;
    timer.start();
    vm.execute(&program.functions.at(0), vm.rootContext.get());
    const double vmSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const std::int32_t counted = (*vm.rootContext->globals)[0].toInt();
    if (!failure.isEmpty() || counted != kIterations) {
        std::fprintf(stderr, "the script did not count to the bound: %d %s\n", counted,
                     qPrintable(failure));
        return 1;
    }

    timer.restart();
    const std::int32_t plainCount = plainLoop();
    const double plainSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // The last pass leaves through JMPNZ and RET instead of JMP.
    const std::int64_t instructions = std::int64_t(kIterations) * kLoopInstructions + 1;
    const double perSecond = static_cast<double>(instructions) / vmSeconds;
    std::printf("inpa vm tight loop: %.1f M instructions/s (%lld instructions in %.3f s, %.1f ns "
                "each)\n",
                perSecond / 1e6, static_cast<long long>(instructions), vmSeconds,
                vmSeconds * 1e9 / static_cast<double>(instructions));
    std::printf("c++ loop, same arithmetic on a volatile int: %.3f s for %d passes (%.1f ns per "
                "pass)\n",
                plainSeconds, plainCount, plainSeconds * 1e9 / plainCount);
    std::printf("interpreter / c++ time per pass: %.1fx\n", vmSeconds / plainSeconds);
    return 0;
}
