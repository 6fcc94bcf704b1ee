/*
 * Generates one large program image in memory and measures what it costs to read, parse, print and
 * edit it. The image goes to a temporary file for the plain read, is parsed into one program that
 * the dumpers share, and is loaded into an edit session. The plain read has to run first, because
 * later results are printed as multiples of its time. A second, small program with two very long
 * expressions tests the source reconstruction on its own. The run ends with code 1 if the file
 * cannot be written or the edit fails.
 */
#include "ipobenchfile.h"

#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_edit_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The three views of a 1 MB file (the listing with bytes, index, labels and comments, the
// pseudo-code, the reconstructed source with its line map), beside a plain read of the file into
// memory and the loader; the listing also beside a plain loop that writes one fixed-format hex
// line per instruction of the same program; and the edit session's rebuild of its view after a
// one-line edit.
namespace {

constexpr int kRounds = 5;

void plainBlock(std::string& out, const std::vector<Inpa::Instruction>& code)
{
    // The longest line fits: with a 16-digit index it has 45 characters, so n stays below the
    // buffer size and can be used as the length to append.
    char line[64];
    for (std::size_t i = 0; i < code.size(); ++i) {
        // The bytes are printed lowest first, so a raw value of 0x04030201 appears as 01 02 03 04.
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
    // Screen, line, control and menu bodies are optional; an absent one adds no text.
    const auto body = [&out](const std::optional<Inpa::FunctionBlock>& block) {
        if (block)
            plainBlock(out, block->instructions);
    };
    for (const auto& [id, function] : program.functions)
        plainBlock(out, function.instructions);
    for (const auto& [id, screen] : program.screens) {
        body(screen.screenFunction);
        for (const Inpa::MenuBlock& line : screen.lines) {
            body(line.body);
            for (const Inpa::ItemBlock& control : line.items)
                body(control.body);
        }
    }
    for (const auto& [id, menu] : program.menus) {
        body(menu.body);
        for (const Inpa::ItemBlock& item : menu.items)
            body(item.body);
    }
    return out.size();
}

// One function of two long expressions: 16,000 operands merged leaning left (screen names
// with a blank among them), then 16,000 leaning right, each stored.
std::vector<std::uint8_t> longExpressionFile()
{
    using namespace Inpa;
    constexpr int kTerms = 16000;
    IpoAssembler a;
    a.addBlock(BlockType::Screen, { 7, "odd name", 0, {}, {}, 0, {} });
    IpoAssembler::Block& f = a.addBlock(BlockType::Function, { 1, "chains", 0, {}, {}, 0, {} });
    f.load(Scope::Screen, 7);
    // Each pass adds one operand and merges it at once, so no more than two values wait at a time.
    // With the load above, this makes 16,001 operands.
    for (int i = 0; i < kTerms; ++i)
        f.load(Scope::Screen, 7).alu(AluOp::Add);
    f.pushR(Scope::Global, 1);
    // Here all operands are loaded before the first merge, so 16,000 values are waiting at the
    // peak.
    for (int i = 0; i < kTerms; ++i)
        f.load(Scope::Global, 2);
    // Starts at 1 because n operands need n - 1 merges. With three operands a, b and c, the two
    // subtractions give a - (b - c).
    for (int i = 1; i < kTerms; ++i)
        f.alu(AluOp::Sub);
    f.pushR(Scope::Global, 1);
    return a.toBytes();
}

// Milliseconds per round; work returns a size so that nothing is optimised away.
double timed(const std::function<std::size_t()>& work, std::size_t& size)
{
    // The result is the mean over the rounds, not the best round, so a slow first round counts
    // too.
    QElapsedTimer timer;
    timer.start();
    size = 0;
    for (int i = 0; i < kRounds; ++i)
        size += work();
    // Turns the sum back into the size of one round: five rounds of 200 bytes add up to 1000 and
    // give 200.
    size /= kRounds;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;
}

} // namespace

int main()
{
    const std::vector<std::uint8_t> bytes = ipobench::megabyteFile();
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bench.ipo")));
    // A short write counts as a failure too, since the read would then be measured on fewer bytes
    // than the megabytes printed.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()))
            != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write the benchmark file\n");
        return 1;
    }
    // Closing writes out buffered data and lets the timed read below open the same object again in
    // each round.
    file.close();

    std::size_t size = 0;
    // Opening and closing are part of the measured time. The file has just been written, so the
    // data will usually come from the system's cache and not from the disk.
    const double readMs = timed(
        [&file] {
            if (!file.open(QIODevice::ReadOnly))
                return std::size_t(0);
            const std::size_t n = std::size_t(file.readAll().size());
            file.close();
            return n;
        },
        size);
    std::printf("plain read of the %.2f MB file into memory: %.2f ms\n", megabytes, readMs);

    const double parseMs = timed([&bytes] { return Inpa::parseIpo(bytes).functions.size(); }, size);
    std::printf("parseIpo: %.1f ms (%.1fx the plain read)\n", parseMs, parseMs / readMs);

    // The timed parses discard their results, so the program used from here on is parsed once
    // more, outside the timer.
    const Inpa::IpoProgram program = Inpa::parseIpo(bytes);
    std::size_t instructions = 0;
    // Counts function code only; the bodies of screens and menus are not included in the printed
    // number.
    for (const auto& [id, function] : program.functions)
        instructions += function.instructions.size();
    std::printf("  %zu functions with %zu instructions, %zu constants\n", program.functions.size(),
                instructions, program.constants.entries.size());

    // The dumper is built before the timer starts, so the figure covers dump() alone.
    const Inpa::IpoDumper listing(
        program,
        { .showBytes = true, .showIndex = true, .showLabels = true, .showComments = true });
    const double listingMs = timed([&listing] { return listing.dump().size(); }, size);
    std::printf("listing: %.1f ms (target < 1000 ms, %.1fx the plain read), %.1f MB of text\n",
                listingMs, listingMs / readMs, static_cast<double>(size) / 1e6);
    const double plainMs = timed([&program] { return plainListing(program); }, size);
    std::printf("  plain snprintf hex lines of the same code: %.1f ms (%.2fx the listing's time)\n",
                plainMs, plainMs / listingMs);

    const Inpa::IpoDumper pseudo(program, { .pseudoCode = true });
    const double pseudoMs = timed([&pseudo] { return pseudo.dump().size(); }, size);
    std::printf("pseudo-code: %.1f ms (target < 1000 ms, %.1fx the plain read), %.1f MB of text\n",
                pseudoMs, pseudoMs / readMs, static_cast<double>(size) / 1e6);

    const Inpa::IpoDumper source(program, {});
    std::size_t entries = 0;
    const double sourceMs = timed(
        [&source, &entries] {
            // A new stream for each round keeps the text from piling up, so the size is that of
            // one reconstruction. The entry count is simply overwritten with the same program's
            // result.
            std::ostringstream out;
            entries = source.reconstructSource(out).size();
            return out.str().size();
        },
        size);
    std::printf("reconstructed source with line map: %.1f ms (target < 1000 ms, %.1fx the plain "
                "read), %.1f MB of text, %zu map entries\n",
                sourceMs, sourceMs / readMs, static_cast<double>(size) / 1e6, entries);

    // What every edit, undo and redo of the edit session pays: serialise, load, reconstruct
    // and count the changed lines.
    IpoEditSession session;
    session.loadBytes(bytes, "bench.ipo");
    // Stays null if the line map holds no statement, which the check below turns into an error.
    const Inpa::LineMapEntry* statement = nullptr;
    for (const Inpa::LineMapEntry& entry : session.lineMap()) {
        if (entry.kind == Inpa::LineMapEntry::kStatement) {
            statement = &entry;
            break;
        }
    }
    try {
        // Thrown inside the try block so that a missing statement and a failed edit leave through
        // the same message and exit code.
        if (!statement)
            throw std::runtime_error("no statement line");
        // The line number is read from the entry before the edit begins, and the pointer is not
        // used afterwards.
        session.applyLineEdit(static_cast<int>(statement->line), InsertBefore, "g_01 = 5;");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot edit the benchmark file: %s\n", e.what());
        return 1;
    }
    // The edit is made once, before timing. Each round rebuilds the view of the same edited
    // program, so the rounds are comparable.
    const double rebuildMs = timed(
        [&session] {
            session.rebuildView();
            return session.sourceText().size() + session.changedLines().size();
        },
        size);
    std::printf("edit session rebuild after a one-line edit: %.1f ms (target < 1000 ms, %.1fx the "
                "plain read), %zu changed lines\n",
                rebuildMs, rebuildMs / readMs, session.changedLines().size());

    // Parsed ahead of the timer, so the last figure shows reconstruction only.
    const Inpa::IpoProgram chains = Inpa::parseIpo(longExpressionFile());
    const Inpa::IpoDumper chainSource(chains, {});
    const double chainMs = timed(
        [&chainSource] {
            std::ostringstream out;
            chainSource.reconstructSource(out);
            return out.str().size();
        },
        size);
    std::printf("  one block of two 16,000-operand expressions: %.1f ms, %.2f MB of text\n",
                chainMs, static_cast<double>(size) / 1e6);
    return 0;
}
