/*
 * Sets up a reader's cursor and metrics, and closes each drain pass by recording its figures and
 * the jobs lost to overwriting.
 */
#include "liveviews/ringreader.h"

#include "diagnostics/countermetric.h"
#include "diagnostics/logformat.h"
#include "diagnostics/ringdrainstats.h"

RingReader::RingReader(JobResultRing& ring, const QString& readerName, log4cplus::Logger logger)
    : m_ring(ring)
    , m_cursor(ring.registerReader())
    , m_name(readerName)
    , m_logger(std::move(logger))
    , m_stats(std::make_unique<RingDrainStats>(readerName))
    , m_lostMetric(std::make_unique<kovra::CounterMetric>(
          QStringLiteral("Ring > %1: lost jobs").arg(readerName), QStringLiteral("jobs")))
{
}

// Defined here because the header only declares the two metric types its unique_ptrs delete.
RingReader::~RingReader() = default;

RingReader::Pass RingReader::finish(quint64 taken, qint64 ns, quint64 waiting)
{
    m_stats->update(taken, ns, waiting);
    // Asked after the read loop, so losses that occur during the pass can count in it. A pass that
    // took no job still gets here and can report a loss.
    const quint64 lost = JobResultRing::takeLost(m_cursor);
    if (lost > 0) {
        m_lostMetric->record(static_cast<qint64>(lost));
        // A slow reader loses at rate: the first time is logged, the rest only counted.
        if (!m_lostReported) {
            m_lostReported = true;
            KLOG_WARN(m_logger,
                      "ring reader %S fell behind the job-result ring and lost %llu jobs; "
                      "further losses are counted in \"Ring > %S: lost jobs\"",
                      m_name, lost, m_name);
        }
    }
    return Pass{ taken, lost };
}
