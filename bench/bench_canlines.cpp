/*
 * Generates 100,000 adapter lines in memory and runs them through a decoder, a job builder and a
 * result ring, then splits the same text for comparison. Decoded frames arrive in a callback,
 * which builds and publishes the job inside the timed section. Both ways run five times and the
 * fastest round of each is printed. The exit code is 0 only if the last round published as many
 * jobs as there are lines.
 */
#include "extsources/canjobbuilder.h"
#include "extsources/canlinedecoder.h"
#include "jobs/jobresultring.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

// The CAN adapter's read path: frame lines of its three identifiers fed to the line decoder in
// 256-byte reads, each frame built into a job and published into a ring, beside splitting the
// same text at its carriage returns.
namespace {

constexpr int kLines = 100'000;
constexpr qsizetype kReadBytes = 256;
constexpr int kRounds = 5;

QByteArray frameText()
{
    const char* const lines[] = {
        "t0CE81000200030004000", // followed by the time stamp
        "t0AA800000064401F0000",
        "t1A0234F1",
    };
    QByteArray text;
    for (int i = 0; i < kLines; ++i) {
        text += lines[i % 3];
        text += QByteArray::number(i % 0x10000, 16).rightJustified(4, '0');
        text += '\r';
    }
    return text;
}

struct Figures
{
    double mbps = 0;
    double linesPerSecond = 0;
};

Figures figuresOf(const QByteArray& text, qint64 lines, qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    return { double(text.size()) / 1e6 / seconds, double(lines) / seconds };
}

Figures decodeAndPublish(const QByteArray& text, JobResultRing& ring, qint64& jobs)
{
    CANJobBuilder builder(QStringLiteral("CAN"));
    qint64 published = 0;
    CANLineDecoder decoder([&](const CANFrame& frame) {
        ring.publish(builder.build(frame, 1'700'000'000'000), 0);
        ++published;
    });
    QElapsedTimer timer;
    timer.start();
    // With stamp and carriage return the lines are 26, 26 and 14 bytes long, so reads of 256 bytes
    // cut through lines and the decoder has to keep the start of a line for the next feed. The
    // last read may be shorter.
    for (qsizetype at = 0; at < text.size(); at += kReadBytes)
        decoder.feed(text.mid(at, kReadBytes));
    const qint64 elapsed = timer.nsecsElapsed();
    jobs = published;
    return figuresOf(text, published, elapsed);
}

Figures splitAtCarriageReturns(const QByteArray& text, qint64& lines)
{
    QElapsedTimer timer;
    timer.start();
    const QList<QByteArray> parts = text.split('\r');
    const qint64 elapsed = timer.nsecsElapsed();
    // Two lines split into three parts, the last one empty, so 3 - 1 = 2.
    lines = parts.size() - 1; // the text ends with one
    return figuresOf(text, lines, elapsed);
}

Figures best(const Figures& a, const Figures& b)
{
    // A default Figures holds 0, so the first round replaces it.
    return a.mbps >= b.mbps ? a : b;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;

    const QByteArray text = frameText();
    JobResultRing ring;
    Figures decoded;
    Figures split;
    qint64 jobs = 0;
    qint64 lines = 0;
    for (int round = 0; round < kRounds; ++round) {
        decoded = best(decoded, decodeAndPublish(text, ring, jobs));
        split = best(split, splitAtCarriageReturns(text, lines));
    }
    std::printf("can lines decode+build+publish, %lld-byte reads: %.1f MB/s, %.0f k lines/s "
                "(%lld jobs, target 10 MB/s)\n",
                static_cast<long long>(kReadBytes), decoded.mbps, decoded.linesPerSecond / 1e3,
                static_cast<long long>(jobs));
    std::printf("QByteArray::split at CR, same text: %.1f MB/s, %.0f k lines/s (%lld lines)\n",
                split.mbps, split.linesPerSecond / 1e3, static_cast<long long>(lines));
    std::printf("decode / split: %.3f\n", decoded.mbps / split.mbps);
    return jobs == kLines ? 0 : 1;
}
