/*
 * Twenty rounds of each operation run over one in-memory buffer, and the average time per round is
 * printed. A single timer is restarted before each loop, so the phases don't overlap. Each loop
 * adds the size or sum of its result to a counter that is printed at the end, which keeps the
 * measured calls in use. The decode, model and validation figures are also set against the
 * parseIpo time, so that loop has to come first.
 */
#include "ipobenchfile.h"

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_validator.h"

#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// parseIpo of the benchmarks' 1 MB file, beside a plain loop that only decodes the same bytes into
// instruction words; then the editable model's read, write and validation of the same file, which
// the editor runs on every change.
namespace {

// Builds little-endian words and adds up the low byte, the second byte and the upper half. Bytes
// 01 02 03 04 make 0x04030201 and add 1 + 2 + 1027 = 1030. One to three bytes left at the end are
// skipped.
std::uint64_t plainDecode(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t w = std::uint32_t(bytes[i]) | (std::uint32_t(bytes[i + 1]) << 8)
            | (std::uint32_t(bytes[i + 2]) << 16) | (std::uint32_t(bytes[i + 3]) << 24);
        sum += (w & 0xFF) + ((w >> 8) & 0xFF) + (w >> 16);
    }
    return sum;
}

} // namespace

int main()
{
    const std::vector<std::uint8_t> bytes = ipobench::megabyteFile();
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    constexpr int kRounds = 20;

    QElapsedTimer timer;
    timer.start();
    std::size_t functions = 0;
    for (int i = 0; i < kRounds; ++i)
        functions += Inpa::parseIpo(bytes).functions.size();
    const double parseMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    std::uint64_t sum = 0;
    for (int i = 0; i < kRounds; ++i)
        sum += plainDecode(bytes);
    const double plainMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    std::size_t blocks = 0;
    for (int i = 0; i < kRounds; ++i)
        blocks += IpoFileModel::fromBytes(bytes).blocks.size();
    const double modelReadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    // Built before the timer restarts, so the write and validate loops measure only their own
    // work.
    const IpoFileModel model = IpoFileModel::fromBytes(bytes);
    timer.restart();
    std::size_t written = 0;
    for (int i = 0; i < kRounds; ++i)
        written += model.toBytes().size();
    const double modelWriteMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    std::size_t findings = 0;
    for (int i = 0; i < kRounds; ++i)
        findings += IpoValidator::validate(model).size();
    const double validateMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    // Megabytes per millisecond times 1e3 gives MB/s: 1 MB in 2 ms is 500 MB/s. The counters are
    // divided by kRounds because each round read the same bytes.
    std::printf("ipo parseIpo %.2f MB: %.2f ms per load (%.0f MB/s), %zu functions\n", megabytes,
                parseMs, megabytes / parseMs * 1e3, functions / kRounds);
    std::printf("plain word decode of the same bytes: %.2f ms (%.1fx faster), checksum %llu\n",
                plainMs, parseMs / plainMs, static_cast<unsigned long long>(sum % 1000));
    std::printf("ipo model fromBytes: %.2f ms (%.1fx parseIpo), %zu blocks\n", modelReadMs,
                modelReadMs / parseMs, blocks / kRounds);
    std::printf("ipo model toBytes: %.2f ms (%.1fx parseIpo), %zu bytes\n", modelWriteMs,
                modelWriteMs / parseMs, written / kRounds);
    std::printf("ipo validate: %.2f ms (%.1fx parseIpo), %zu findings\n", validateMs,
                validateMs / parseMs, findings / kRounds);
    return 0;
}
