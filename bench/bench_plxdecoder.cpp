/*
 * Pushes about 1 MiB of made-up sensor frames through a PLXDataHandler in small blocks and reports
 * megabytes per second, then the same for a loop that only sums the bytes. The stream is built
 * once, outside the timing, and the two loops alternate over five rounds with the fastest of each
 * kept. Handler and ring outlive the rounds, so each pass continues with the state the last one
 * left.
 */
#include "extsources/plxdatahandler.h"
#include "jobs/jobresultring.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <cstdio>

// PLX decoding as the runner drives it: back-to-back frames of eight sensors handed over in
// 64-byte blocks, each completed job published into a ring, beside a plain loop over the bytes.
namespace {

constexpr qsizetype kStreamBytes = 1 << 20;
constexpr qsizetype kBlockBytes = 64;
constexpr int kRounds = 5;

QByteArray frameStream()
{
    QByteArray frame(1, char(0x80));
    for (int sensor = 0; sensor < 8; ++sensor) {
        const int address = sensor * 2; // a mix of scaled and unscaled addresses
        const int raw = 100 + sensor * 300;
        // Values are split into six-bit halves, so no data byte reaches 0x40 and none can be
        // mistaken for the 0x80 and 0x40 that enclose the frame. A raw value of 400 becomes 6 and
        // 16, as 6 * 64 + 16 = 400.
        for (const int v : { address >> 6, address & 0x3f, 0, raw >> 6, raw & 0x3f })
            frame.append(char(v));
    }
    frame.append(char(0x40));
    QByteArray stream;
    // Only whole frames of 42 bytes are added, so the stream overshoots to 1,048,614 bytes and the
    // next round starts again on a frame boundary.
    while (stream.size() < kStreamBytes)
        stream += frame;
    return stream;
}

double decodeMBps(PLXDataHandler& handler, JobResultRing& ring, const QByteArray& stream,
                  uint64_t& jobs)
{
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < stream.size(); at += kBlockBytes) {
        QByteArray block = stream.mid(at, kBlockBytes);
        CJob job;
        bool ready = false;
        handler.onDataReceived(block, job, ready);
        // One call adds at most one job, so this counts calls that reported a job, not frames:
        // bytes 64 to 127 hold two frame ends, at 83 and 125.
        if (ready) {
            ring.publish(JobPtr::create(std::move(job)), 0);
            ++jobs;
        }
    }
    return stream.size() / 1e6 / (timer.nsecsElapsed() / 1e9);
}

double sumMBps(const QByteArray& stream, uint64_t& sink)
{
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < stream.size(); at += kBlockBytes) {
        const QByteArray block = stream.mid(at, kBlockBytes);
        // The cast makes 0x80 count as 128 even where char is signed; main prints the sum, which
        // keeps the loop from being optimised away.
        for (const char byte : block)
            sink += static_cast<unsigned char>(byte);
    }
    return stream.size() / 1e6 / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;

    const QByteArray stream = frameStream();
    PLXDataHandler handler;
    JobResultRing ring;
    uint64_t jobs = 0;
    uint64_t sink = 0;
    double best = 0;
    double baseline = 0;
    for (int round = 0; round < kRounds; ++round) {
        best = std::max(best, decodeMBps(handler, ring, stream, jobs));
        baseline = std::max(baseline, sumMBps(stream, sink));
    }
    std::printf("plx decode 8 sensors/frame, 64-byte blocks: %.1f MB/s (%llu jobs, target 10)\n",
                best, static_cast<unsigned long long>(jobs / kRounds));
    std::printf("plain byte sum, same blocks: %.1f MB/s (checksum %llu)\n", baseline,
                static_cast<unsigned long long>(sink % 1000));
    std::printf("decode / plain: %.3f\n", best / baseline);
    return 0;
}
