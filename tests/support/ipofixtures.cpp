/*
 * Reconstructs source text from IPO bytes and checks the line map that ties each source line to a
 * block and its instructions. reconstructIpo loads and dumps the bytes, then passes text and map
 * to lineMapFault, which compares them with an IpoFileModel built from the same bytes. Problems,
 * exceptions included, come back as a readable fault string, and an empty one means that no rule
 * was broken. annotatedLines puts the map into the text itself, for comparison with expected
 * lines.
 */
#include "support/ipofixtures.h"

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"

#include <algorithm>
#include <exception>
#include <map>
#include <sstream>
#include <utility>

namespace testsupport {

namespace {

QString entryText(const Inpa::LineMapEntry& e)
{
    return QStringLiteral("entry of line %1 (kind %2, block %3, %4-%5, offset %6)")
        .arg(e.line)
        .arg(e.kind)
        .arg(e.block)
        .arg(e.first)
        .arg(e.end)
        .arg(e.offset);
}

} // namespace

Inpa::IpoProgram assembledProgram(const QByteArray& text)
{
    return Inpa::parseIpo(IpoTextAssembler::toBytes(text.toStdString()));
}

QStringList textLines(const std::string& text)
{
    return QString::fromStdString(text).split(u'\n');
}

ReconstructedIpo reconstructIpo(const std::vector<std::uint8_t>& bytes, bool sourceTags)
{
    ReconstructedIpo result;
    try {
        const Inpa::IpoProgram program = Inpa::parseIpo(bytes);
        std::ostringstream out;
        Inpa::IpoDumper::Options options;
        options.sourceTags = sourceTags;
        result.map = Inpa::IpoDumper(program, options).reconstructSource(out);
        result.text = std::move(out).str();
    } catch (const std::exception& e) {
        // An exception leaves the text empty and skips the map check, so the fault names the real
        // cause and not a mismatch that follows from it.
        result.fault = QStringLiteral("reconstruction threw: ") + QString::fromUtf8(e.what());
        return result;
    }
    result.fault = lineMapFault(bytes, result.text, result.map);
    return result;
}

// Reports the first broken rule in map order; overlaps are looked for only once every entry has
// passed on its own.
QString lineMapFault(const std::vector<std::uint8_t>& bytes, const std::string& text,
                     const std::vector<Inpa::LineMapEntry>& map)
{
    IpoFileModel model;
    try {
        model = IpoFileModel::fromBytes(bytes);
    } catch (const std::exception& e) {
        return QStringLiteral("the model refuses the bytes: ") + QString::fromUtf8(e.what());
    }
    // Counts line feeds, so a last line without one is not included: "a\nb\n" has two lines,
    // "a\nb" has one.
    const auto lineCount = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    std::map<std::uint32_t, std::vector<std::pair<std::uint16_t, std::uint16_t>>> ranges;
    std::uint32_t previousLine = 0;
    for (const Inpa::LineMapEntry& e : map) {
        if (e.line <= previousLine)
            return entryText(e) + QStringLiteral(" does not follow line %1").arg(previousLine);
        previousLine = e.line;
        if (e.line > lineCount)
            return entryText(e) + QStringLiteral(" lies beyond the %1 lines").arg(lineCount);
        // Must come before the block is fetched, as the index is used unchecked below.
        if (e.block >= model.blocks.size())
            return entryText(e) + QStringLiteral(": the model has no such block");
        const IpoFileBlock& block = model.blocks[e.block];
        const std::size_t n = block.code.size();
        switch (e.kind) {
        case Inpa::LineMapEntry::kStatement:
            // An instruction takes 4 bytes in the file: with a payload at offset 100, a statement
            // whose first instruction is 3 must have offset 112.
            if (e.offset != block.payloadOffset + 4u * e.first)
                return entryText(e)
                    + QStringLiteral(": the block's code starts at %1").arg(block.payloadOffset);
            // The range is half-open and not empty; an end equal to n is allowed and means the
            // statement reaches the end of the block.
            if (e.first >= e.end || e.end > n)
                return entryText(e) + QStringLiteral(": not a range inside %1 instructions").arg(n);
            ranges[e.block].emplace_back(e.first, e.end);
            break;
        case Inpa::LineMapEntry::kBlockStart:
        case Inpa::LineMapEntry::kBlockEnd: {
            // Block entries carry an empty range at the edge they mark. With 5 instructions the
            // start is 0-0 and the end 5-5, and both refer to the file offset of the block, not to
            // that of its code.
            const std::size_t expected = e.kind == Inpa::LineMapEntry::kBlockStart ? 0 : n;
            if (e.offset != block.fileOffset)
                return entryText(e)
                    + QStringLiteral(": the block starts at %1").arg(block.fileOffset);
            if (e.first != expected || e.end != expected)
                return entryText(e) + QStringLiteral(": a block of %1 instructions").arg(n);
            break;
        }
        default:
            return entryText(e) + QStringLiteral(": unknown kind");
        }
    }
    // The entries come in line order, which need not be code order, hence the sort. Once sorted,
    // comparing neighbours is enough: 0-3 and 3-5 only touch, while 0-3 and 2-5 overlap.
    for (auto& [block, spans] : ranges) {
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].first < spans[i - 1].second)
                return QStringLiteral("block %1: statements %2-%3 and %4-%5 overlap")
                    .arg(block)
                    .arg(spans[i - 1].first)
                    .arg(spans[i - 1].second)
                    .arg(spans[i].first)
                    .arg(spans[i].second);
        }
    }
    return {};
}

QStringList annotatedLines(const std::string& text, const std::vector<Inpa::LineMapEntry>& map)
{
    QStringList lines = textLines(text);
    // The final line feed yields an empty element that is not a line of the source.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const Inpa::LineMapEntry& e : map) {
        // Entries outside the text are skipped, so a faulty map can still be displayed. Several
        // entries for one line are appended in map order.
        if (e.line == 0 || e.line > static_cast<std::uint32_t>(lines.size()))
            continue;
        QString& line = lines[static_cast<qsizetype>(e.line - 1)];
        switch (e.kind) {
        case Inpa::LineMapEntry::kStatement:
            line += QStringLiteral(" [%1,%2)").arg(e.first).arg(e.end);
            break;
        case Inpa::LineMapEntry::kBlockStart:
            line += QStringLiteral(" [start %1]").arg(e.block);
            break;
        default:
            line += QStringLiteral(" [end %1 %2]").arg(e.block).arg(e.end);
            break;
        }
    }
    return lines;
}

} // namespace testsupport
