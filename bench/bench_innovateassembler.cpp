#include "extsources/innovatemtsassembler.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>

// The MTS assembler fed byte by byte, as the stream handler feeds it, with a mixed stream of
// chain packets, replies, legacy packets and a few damaged bytes, beside a plain loop that sums
// the same bytes.
namespace {

constexpr qsizetype kStreamBytes = 4 << 20;
constexpr int kRounds = 5;

QByteArray mixedStream()
{
    // Two lambda controllers and three auxiliary inputs.
    const QByteArray chain = QByteArray::fromHex("B2884313 00474711 05100123 02340345 0456");
    const QByteArray reply = QByteArray::fromHex("A287014E 4C432D31 2020204C 4D2D3220");
    const QByteArray legacy = QByteArray::fromHex("81130047 0B7F0100 02000300 04000500");
    const QByteArray damaged = QByteArray::fromHex("B2840123 8234");
    QByteArray stream;
    for (int i = 0; stream.size() < kStreamBytes; ++i) {
        stream += chain;
        if (i % 50 == 0)
            stream += reply;
        if (i % 7 == 0)
            stream += QByteArray(1, char(0x05)) + legacy; // a quiet byte lets the legacy header in
        if (i % 97 == 0)
            stream += damaged;
    }
    return stream;
}

double assembleMBps(const QByteArray& stream, uint64_t& packets)
{
    InnovateMTSAssembler assembler;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < stream.size(); ++i)
        packets += assembler.feed(bytes[i]) ? 1 : 0;
    return stream.size() / 1e6 / (timer.nsecsElapsed() / 1e9);
}

double sumMBps(const QByteArray& stream, uint64_t& sink)
{
    const auto* bytes = reinterpret_cast<const volatile uint8_t*>(stream.constData());
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < stream.size(); ++i)
        sink += bytes[i];
    return stream.size() / 1e6 / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main()
{
    const QByteArray stream = mixedStream();
    uint64_t packets = 0;
    uint64_t sink = 0;
    double best = 0;
    double baseline = 0;
    for (int round = 0; round < kRounds; ++round) {
        best = std::max(best, assembleMBps(stream, packets));
        baseline = std::max(baseline, sumMBps(stream, sink));
    }
    const double packetsPerRound = double(packets) / kRounds;
    const double packetsPerSecond = packetsPerRound / (stream.size() / 1e6 / best);
    std::printf("innovate assembler, mixed 4 MB stream byte by byte: %.1f MB/s (target 10)\n",
                best);
    std::printf("innovate assembler packets: %.0f per stream, %.2f M packets/s\n", packetsPerRound,
                packetsPerSecond / 1e6);
    std::printf("plain byte sum, same bytes: %.1f MB/s (checksum %llu)\n", baseline,
                static_cast<unsigned long long>(sink % 1000));
    std::printf("assembler / plain: %.3f\n", best / baseline);
    return 0;
}
