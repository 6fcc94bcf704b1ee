#include "ipobenchfile.h"

#include "inpaengine/src/ipo_dumper.h"
#include "inpaengine/src/ipo_loader.h"

#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The full disassembly listing (bytes, index, labels, comments) of a 1 MB file, beside a plain
// loop that writes one fixed-format hex line per instruction of the same program.
namespace {

void plainBlock(std::string& out, const std::vector<Inpa::Instruction>& code)
{
    char line[64];
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::uint32_t w = code[i].raw;
        const int n
            = std::snprintf(line, sizeof line, "  %04zx: [%02x %02x %02x %02x] %u\n", i, w & 0xFF,
                            (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24, unsigned(code[i].operand));
        out.append(line, static_cast<std::size_t>(n));
    }
}

std::size_t plainListing(const Inpa::IpoProgram& program)
{
    std::string out;
    for (const auto& [id, function] : program.functions)
        plainBlock(out, function.instructions);
    for (const auto& [id, screen] : program.screens) {
        for (const Inpa::MenuBlock& line : screen.lines) {
            plainBlock(out, line.body->instructions);
            for (const Inpa::ItemBlock& control : line.items)
                plainBlock(out, control.body->instructions);
        }
    }
    return out.size();
}

} // namespace

int main()
{
    const std::vector<std::uint8_t> bytes = ipobench::megabyteFile();
    const Inpa::IpoProgram program = Inpa::parseIpo(bytes);
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    constexpr int kRounds = 5;

    const Inpa::IpoDumper dumper(
        program,
        { .showBytes = true, .showIndex = true, .showLabels = true, .showComments = true });
    QElapsedTimer timer;
    timer.start();
    std::size_t listed = 0;
    for (int i = 0; i < kRounds; ++i)
        listed += dumper.dump().size();
    const double dumpMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    std::size_t plain = 0;
    for (int i = 0; i < kRounds; ++i)
        plain += plainListing(program);
    const double plainMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    for (int i = 0; i < kRounds; ++i)
        Inpa::parseIpo(bytes);
    const double parseMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    std::printf("ipo listing of %.2f MB: %.1f ms per dump (target < 1000 ms), %.1f MB of text\n",
                megabytes, dumpMs, static_cast<double>(listed) / kRounds / 1e6);
    std::printf("plain snprintf hex lines of the same code: %.1f ms (%.2fx the listing's speed), "
                "%.1f MB\n",
                plainMs, plainMs / dumpMs, static_cast<double>(plain) / kRounds / 1e6);
    std::printf("parseIpo of the same file: %.1f ms\n", parseMs);
    return 0;
}
