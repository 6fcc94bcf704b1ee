#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <cstdio>
#include <string>

// A script's tight counting loop in the interpreter, beside a C++ loop doing the same
// arithmetic on an int kept in memory; then the routing of a system call to the screen model,
// beside calling the screen model directly.
namespace {

constexpr std::int32_t kIterations = 10000000;
// Instructions of one pass through the loop body, JMP back included.
constexpr std::int64_t kLoopInstructions = 11;

// Counts global 0 up to @COUNT@, running @BODY@ first in every pass.
const char* const kLoopTemplate = R"(
.global long
.const long @COUNT@
.function 0 "count"
loop:
    @BODY@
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

std::string countingLoop(std::int32_t count, const std::string& body)
{
    std::string text = kLoopTemplate;
    text.replace(text.find("@COUNT@"), 7, std::to_string(count));
    text.replace(text.find("@BODY@"), 6, body);
    return text;
}

constexpr std::int32_t kTitleCalls = 100000;

// Seconds for one run of the title loop; 0 when the loop did not run to its bound. The body is
// settitle through CALL 0x81 or, for the loop's own cost, a statement that drops the title.
double runTitleLoop(const char* body)
{
    const Inpa::IpoProgram program
        = Inpa::parseIpo(IpoTextAssembler::toBytes(countingLoop(kTitleCalls, body)));
    Inpa::UIProvider ui;
    Inpa::VM vm(&program, &ui);
    QElapsedTimer timer;
    timer.start();
    vm.execute(&program.functions.at(0), vm.rootContext.get());
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return (*vm.rootContext->globals)[0].toInt() == kTitleCalls ? seconds : 0.0;
}

int benchRouting()
{
    const double routed = runTitleLoop("frame\n    load const \"Title\"\n    call sys settitle");
    const double loopOnly = runTitleLoop("load const \"Title\"\n    move 1");
    if (routed == 0.0 || loopOnly == 0.0) {
        std::fprintf(stderr, "the title loop did not reach its bound\n");
        return 1;
    }

    Inpa::UIProvider ui;
    const QString title = QStringLiteral("Title");
    QElapsedTimer timer;
    timer.start();
    for (std::int32_t i = 0; i < kTitleCalls; ++i)
        ui.setTitle(title);
    const double direct = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const double perCall = 1e9 / kTitleCalls;
    std::printf("settitle through CALL 0x81: %.0f ns per call (%d calls, loop included)\n",
                routed * perCall, kTitleCalls);
    std::printf("the same loop without the call: %.0f ns per pass\n", loopOnly * perCall);
    std::printf("UIProvider::setTitle called directly: %.0f ns per call\n", direct * perCall);
    std::printf("routing per call (call - loop - direct): %.0f ns (target under 1000 ns)\n",
                (routed - loopOnly - direct) * perCall);
    return 0;
}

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
    const Inpa::IpoProgram program
        = Inpa::parseIpo(IpoTextAssembler::toBytes(countingLoop(kIterations, std::string())));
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
    return benchRouting();
}
