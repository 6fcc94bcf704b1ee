/*
 * Calls the frame handler of a Q14Point7Thread directly on the main thread, without starting the
 * thread, and compares its throughput with summing the same bytes. The 100,000 chunks are built
 * beforehand and reused in each of five rounds, and the fastest pass of either loop is kept. Jobs
 * are not returned to the caller; they are counted through the write counter of the shared ring.
 */
#include "extsources/q14point7thread.h"
#include "jobs/jobresultring.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <bit>
#include <cstdio>

// 14point7 SLC decoding as the reader drives it: one 21-byte frame per chunk, each decoded into a
// job and published into the process-wide ring, beside a plain loop over the same chunks.
namespace {

constexpr int kFrames = 100000;
constexpr int kRounds = 5;
constexpr int kFrameBytes = 21;

QList<QByteArray> frames()
{
    QList<QByteArray> all;
    all.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        QByteArray frame(kFrameBytes, char(0x5a));
        // Sensor values across the rich and the lean side.
        const float value = float(i % 200) - 80.0f;
        // The float's bits go into bytes 0 to 3, highest first: i = 0 gives -80.0, stored as C2 A0
        // 00 00. Values run from -80 to 119 and repeat every 200 frames.
        qToBigEndian(std::bit_cast<quint32>(value), frame.data());
        // Byte 17 takes the low eight bits of i, wrapping after 255; the bytes not set here keep
        // the 0x5a filler.
        frame[17] = char(i & 0xff);
        all.append(frame);
    }
    return all;
}

double decodeMBps(Q14Point7Thread& source, const QList<QByteArray>& chunks)
{
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& chunk : chunks)
        source.onDataRead(chunk);
    return chunks.size() * double(kFrameBytes) / 1e6 / (timer.nsecsElapsed() / 1e9);
}

double sumMBps(const QList<QByteArray>& chunks, uint64_t& sink)
{
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& chunk : chunks) {
        for (const char byte : chunk)
            sink += static_cast<unsigned char>(byte);
    }
    return chunks.size() * double(kFrameBytes) / 1e6 / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;

    const QList<QByteArray> chunks = frames();
    Q14Point7Thread source(QStringLiteral("14POINT7"));
    JobResultRing* ring = JobResultRing::instance();
    // Read before the first round, as only the growth of the counter belongs to this run.
    const uint64_t published = ring->writeCounter();
    uint64_t sink = 0;
    double best = 0;
    double baseline = 0;
    for (int round = 0; round < kRounds; ++round) {
        best = std::max(best, decodeMBps(source, chunks));
        baseline = std::max(baseline, sumMBps(chunks, sink));
    }
    const uint64_t jobs = (ring->writeCounter() - published) / kRounds;
    // Megabytes per second convert to thousands of frames through the frame size: 21 MB/s would be
    // 1,000 k frames/s.
    std::printf("14point7 SLC decode, 21-byte frames: %.1f MB/s (%.0f k frames/s, %llu jobs per "
                "round, target 10 MB/s)\n",
                best, best * 1e6 / kFrameBytes / 1e3, static_cast<unsigned long long>(jobs));
    std::printf("plain byte sum, same chunks: %.1f MB/s (checksum %llu)\n", baseline,
                static_cast<unsigned long long>(sink % 1000));
    std::printf("decode / plain: %.3f\n", best / baseline);
    return 0;
}
