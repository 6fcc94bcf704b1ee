/*
 * Builds an ADX definition as XML in memory, parses it once and prepares a decode plan from it,
 * then times five loops over the same 256 generated replies. Each round runs plan decoding, the
 * checksum, assembly with checksum and decoding, decoding over the definition itself, and a byte
 * sum, in that order. The shortest time of each loop gives its printed rate, so one slow round
 * does not spoil a figure. The results of the timed calls flow into counters that are printed,
 * which keeps the work from being optimised away.
 */
#include "adx/adxdecoder.h"
#include "adx/adxdefinitionparser.h"
#include "adx/adxreplyassembler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

// ADX decoding as the serial runner drives it: one 64-byte reply with 50 values (both byte
// orders, signed, equations over X, links, lookups) and 8 bits, decoded again and again over the
// prepared definition, beside the XOR checksum over the same replies, a plain byte sum, and the
// decoding over the bare definition (each equation read again for every reply).
namespace {

constexpr int kDecodes = 100000;
constexpr int kReplyBytes = 64;
constexpr int kDistinctReplies = 256;
constexpr int kRounds = 3;

// The value is tied to its packet by the idhash 0x100. Its own idhash is written in decimal, 4096
// + n, and links have to name it in the same form. An empty math leaves the value without an
// equation.
QByteArray valueXml(int n, int offset, int bits, int flags, const QByteArray& math)
{
    return QByteArray("<ADXVALUE id=\"V") + QByteArray::number(n) + "\" idhash=\""
        + QByteArray::number(0x1000 + n) + "\" title=\"Value " + QByteArray::number(n)
        + "\"><units>Unit (u)</units><parentcmdidhash>0x100</parentcmdidhash><packetoffset>"
        + QByteArray::number(offset) + "</packetoffset><sizeinbits>" + QByteArray::number(bits)
        + "</sizeinbits><flags>" + QByteArray::number(flags) + "</flags>" + math + "</ADXVALUE>";
}

QByteArray definitionXml()
{
    // The header is 2 bytes and the body 62, checksum included, which makes the 64 of kReplyBytes;
    // change them together. Offsets go up to 60, and several values read the same bytes.
    QByteArray xml = "<ADXFORMAT><ADXHEADER><monitorcmd>M</monitorcmd></ADXHEADER>"
                     "<ADXCSENDCOMMAND id=\"Q\"><bytestring>01</bytestring></ADXCSENDCOMMAND>"
                     "<ADXCLISTENPACKET id=\"P\" idhash=\"0x100\"><headerstring>80 40"
                     "</headerstring><packetbodylength>62</packetbodylength></ADXCLISTENPACKET>"
                     "<ADXMACRO id=\"M\"><NODE commandID=\"Q\"/><NODE commandID=\"P\"/></ADXMACRO>"
                     "<ADXLOOKUPTABLE idhash=\"0x200\">";
    // Sixteen entries cover each result of X & 0x0F, so the lookup values below find a match for
    // any raw byte: 0x37 gives input 7, whose output is 10.5.
    for (int i = 0; i < 16; ++i)
        xml += "<tableentry input=\"" + QByteArray::number(i) + "\" output=\""
            + QByteArray::number(i * 1.5) + "\"/>";
    xml += "</ADXLOOKUPTABLE>";
    // n numbers the values across the loops and ends at 50: 20 + 10 + 10 + 4 + 3 + 3. The links
    // further down name fixed numbers, so a new group in between would shift their targets.
    int n = 0;
    for (int i = 0; i < 20; ++i, ++n) // most significant byte first, unsigned
        xml += valueXml(n, i * 2, 16, 0, "<MATH equation=\"X * 0.25\"/>");
    // Flags 3 stands for signed and the swapped byte order together, flags 1 further down for
    // signed alone. Raw bytes 2C 01 are 0x012C = 300, which gives 300 / 10 - 40 = -10.
    for (int i = 0; i < 10; ++i, ++n) // least significant first, signed
        xml += valueXml(n, 40 + i * 2, 16, 3, "<MATH equation=\"X / 10 - 40\"/>");
    for (int i = 0; i < 10; ++i, ++n)
        xml += valueXml(n, i * 3, 8, 0, "<MATH equation=\"(X * 0.5 + 3) * 2 - 1\"/>");
    for (int i = 0; i < 4; ++i, ++n) // signed, no equation
        xml += valueXml(n, 50 + i, 8, 1, "");
    // The ampersand is escaped because the equation sits in an XML attribute. The output type is
    // slipped in behind the flags element, which occurs once in the text of a value.
    for (int i = 0; i < 3; ++i, ++n) // integer output over a lookup
        xml += valueXml(n, 55 + i, 8, 0, "<MATH equation=\"X &amp; 0x0F\" lookupidhash=\"0x200\"/>")
                   .replace("</flags>", "</flags><outputtype>1</outputtype>");
    // n is 47 to 49 here. A links to V0 to V2 and B to V45 to V47, so the last value depends on
    // the first of this group, which is itself computed from links.
    for (int i = 0; i < 3; ++i, ++n) // links to values before and after them
        xml += valueXml(n, 58 + i, 8, 0,
                        "<MATH equation=\"X + A * 2 - B\"><VAR type=\"link\" varID=\"A\" "
                        "linkIDHash=\""
                            + QByteArray::number(0x1000 + i) + "\"/><VAR type=\"link\" varID=\"B\" "
                            + "linkIDHash=\"" + QByteArray::number(0x1000 + 45 + i)
                            + "\"/></MATH>");
    // Eight masks from 1 to 128 share the byte at offset 60; in each, operand and result are the
    // same single bit.
    for (int i = 0; i < 8; ++i)
        xml += "<ADXBITMASK id=\"B" + QByteArray::number(i) + "\" title=\"Bit "
            + QByteArray::number(i) + "\"><parentcmdidhash>0x100</parentcmdidhash><packetoffset>"
            + QByteArray::number(60) + "</packetoffset><operand>" + QByteArray::number(1 << i)
            + "</operand><result>" + QByteArray::number(1 << i) + "</result></ADXBITMASK>";
    return xml + "</ADXFORMAT>";
}

QList<QByteArray> replies()
{
    // The fixed seed yields the same replies in each run of the program, so the figures of two
    // runs can be compared.
    QRandomGenerator random(62);
    QList<QByteArray> out;
    for (int r = 0; r < kDistinctReplies; ++r) {
        QByteArray reply("\x80\x40");
        // Starts with both header bytes, 0x80 ^ 0x40 = 0xC0, and takes in each byte added below.
        // The final byte is thus the XOR of the 63 before it, and the XOR over the whole reply is
        // 0.
        char sum = reply[0] ^ reply[1];
        while (reply.size() < kReplyBytes - 1) {
            const char byte = char(random.bounded(256));
            reply.append(byte);
            sum ^= byte;
        }
        out.append(reply + sum);
    }
    return out;
}

double mbps(qint64 bytes, qint64 ns)
{
    // Megabytes of 10^6 bytes: the 6,400,000 bytes of one round in 100 ms are 64 MB/s.
    return bytes / 1e6 / (ns / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const AdxDefinition definition = AdxDefinitionParser::parse(definitionXml(), &error);
    if (!definition.valid) {
        std::fprintf(stderr, "benchmark definition: %s\n", qPrintable(error));
        return 1;
    }
    // Has to stay behind the test of definition.valid, as the packet is dereferenced here.
    const AdxListenPacket packet = *definition.monitorPacket();
    // Prepared outside the timed loops, so its cost is in none of the figures.
    const AdxDecodePlan plan(definition);
    const QList<QByteArray> samples = replies();

    qint64 bestDecode = 0, bestChecksum = 0, bestStream = 0, bestSum = 0, bestBare = 0;
    qsizetype readings = 0, errors = 0;
    uint64_t sink = 0;
    const qint64 bytes = qint64(kDecodes) * kReplyBytes;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kDecodes; ++i) {
            // A fresh list for each reply, so this loop also pays for collecting messages; the
            // later decode loops pass nullptr instead.
            QStringList messages;
            readings
                += AdxDecoder::decode(plan, packet, samples[i % kDistinctReplies], &messages, true)
                       .size();
            errors += messages.size();
        }
        const qint64 decodeNs = timer.nsecsElapsed();

        timer.restart();
        int good = 0;
        for (int i = 0; i < kDecodes; ++i)
            good += AdxDecoder::xorChecksumOk(samples[i % kDistinctReplies]);
        const qint64 checksumNs = timer.nsecsElapsed();
        sink += good;

        // The runner's whole path: the reply arrives in two reads, then checksum and decode.
        timer.restart();
        // 20 bytes, then the other 44, go into a new assembler for each reply, so nothing carries
        // over from one reply to the next. Decoding runs only if the checksum of the assembled
        // packet holds.
        for (int i = 0; i < kDecodes; ++i) {
            const QByteArray& reply = samples[i % kDistinctReplies];
            AdxReplyAssembler assembler(QByteArray(), kReplyBytes);
            assembler.feed(QByteArrayView(reply).first(20));
            assembler.feed(QByteArrayView(reply).sliced(20));
            const QByteArray whole = assembler.packet();
            if (AdxDecoder::xorChecksumOk(whole))
                sink += AdxDecoder::decode(plan, packet, whole, nullptr, true).size();
        }
        const qint64 streamNs = timer.nsecsElapsed();

        timer.restart();
        for (int i = 0; i < kDecodes; ++i)
            sink += AdxDecoder::decode(definition, packet, samples[i % kDistinctReplies], nullptr,
                                       true)
                        .size();
        const qint64 bareNs = timer.nsecsElapsed();

        timer.restart();
        for (int i = 0; i < kDecodes; ++i) {
            for (const char byte : samples[i % kDistinctReplies])
                sink += static_cast<unsigned char>(byte);
        }
        const qint64 sumNs = timer.nsecsElapsed();

        // Zero stands for no time yet, so the first round is taken as it is: 90, 80 and 85 ms
        // leave 80.
        const auto keep
            = [](qint64& best, qint64 ns) { best = best == 0 ? ns : std::min(best, ns); };
        keep(bestDecode, decodeNs);
        keep(bestChecksum, checksumNs);
        keep(bestStream, streamNs);
        keep(bestSum, sumNs);
        keep(bestBare, bareNs);
    }
    // Readings and errors add up over all rounds, hence the division by 300,000. It is an integer
    // division, so an average below one error per reply prints as 0.
    std::printf("adx decode, 64-byte reply with %lld values and %lld bits: %.1f MB/s, %.2f us per "
                "reply (target 10 MB/s; %lld readings, %lld errors per reply)\n",
                static_cast<long long>(definition.values.size()),
                static_cast<long long>(definition.bitmasks.size()), mbps(bytes, bestDecode),
                bestDecode / 1e3 / kDecodes,
                static_cast<long long>(readings / (qint64(kDecodes) * kRounds)),
                static_cast<long long>(errors / (qint64(kDecodes) * kRounds)));
    std::printf("adx xor checksum, same replies: %.1f MB/s, %.3f us per reply\n",
                mbps(bytes, bestChecksum), bestChecksum / 1e3 / kDecodes);
    std::printf("adx assemble + checksum + decode, same replies: %.1f MB/s, %.2f us per reply\n",
                mbps(bytes, bestStream), bestStream / 1e3 / kDecodes);
    std::printf("adx decode over the bare definition, same replies: %.1f MB/s, %.2f us per reply\n",
                mbps(bytes, bestBare), bestBare / 1e3 / kDecodes);
    std::printf("plain byte sum, same replies: %.1f MB/s (checksum %llu)\n", mbps(bytes, bestSum),
                static_cast<unsigned long long>(sink % 1000));
    // Both loops cover the same bytes, so the inverted ratio of their times is the ratio of their
    // speeds: 5 ms for the sum and 100 ms for decoding print 0.0500.
    std::printf("decode / plain: %.4f\n", double(bestSum) / double(bestDecode));
    return 0;
}
