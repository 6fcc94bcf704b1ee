/*
 * Turns finished jobs into dials on one GL window. A job comes in through handleJobResult or
 * onNewJob, which pass a copy through callOnOwnThread to the matching slot. There the job and
 * result names form a key, m_index maps the key to a gauge index, and the window holds the gauge
 * itself. A key not seen before first gets a gauge; then the range is grown and the value set, in
 * that order.
 */
#include "liveviews/ui/qnanogaugegrid.h"

#include "liveviews/gaugemath.h"
#include "liveviews/openglprobe.h"
#include "liveviews/ownthreadcall.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/ui/gpuviewcontainer.h"
#include "liveviews/ui/qnanomultigaugewindow.h"
#include "plots/linearscaleengine.h"

#include <QVBoxLayout>

namespace {

QString gaugeKey(const CJob& job, const CJobResult& result)
{
    // The full result name goes in, so the same result in two jobs gets two dials: "A" and
    // "X_WERT" give "A.X_WERT".
    return QString::fromStdString(job.jobName) + QLatin1Char('.')
        + QString::fromStdString(result.name);
}

} // namespace

QNanoGaugeGrid::QNanoGaugeGrid(QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color:black"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window = new QNanoMultiGaugeWindow;
    // The container owns the window from here on.
    m_container = createGpuViewContainer(m_window, this);
    m_container->setStyleSheet(OpenGLProbe::available()
                                   ? QStringLiteral("background-color:black")
                                   : QStringLiteral("background-color:black; color:white"));
    layout->addWidget(m_container);
}

QNanoGaugeGrid::~QNanoGaugeGrid()
{
    disconnect();
    // Its stopped flag is the barrier: no delivery runs on this grid once it returns, and it
    // never waits for the receiver thread, which may have stopped already.
    m_reader.reset();
    // Cleared after the reader is gone, because a delivery looks its keys up here.
    m_index.clear();
}

void QNanoGaugeGrid::ensureDataReceiver(JobResultRing* ring)
{
    // A later call changes nothing, even when it names another ring.
    if (m_reader)
        return;
    DataReceiverHandle::Options options;
    options.drainIntervalMs = 10;
    options.readerName = QStringLiteral("Gauges");
    options.ring = ring;
    m_reader = DataReceiverHandle::create(*this, options);
}

void QNanoGaugeGrid::handleJobResult(QSharedPointer<CJob> job)
{
    if (!job)
        return;
    // The lambda owns its copy, so it does not depend on the caller's pointer when it runs.
    callOnOwnThread(this, [this, copy = CJob(*job)] { handleJobResultMainThread(copy); });
}

void QNanoGaugeGrid::onNewJob(const CJob& job)
{
    callOnOwnThread(this, [this, copy = CJob(job)] { onNewJobMainThread(copy); });
}

void QNanoGaugeGrid::onNewJobMainThread(CJob argJob)
{
    for (const CJobResult& result : argJob.results) {
        if (!GaugeMath::qualifies(result))
            continue;
        const QString key = gaugeKey(argJob, result);
        if (m_index.contains(key))
            continue;
        GaugeDef def;
        def.jobName = QString::fromStdString(argJob.jobName);
        def.resultName = QString::fromStdString(result.name);
        def.label = shortResultName(def.resultName);
        def.unit = QString::fromStdString(result.unit);
        // The range starts empty, 0 to 0, and is left for growRange to open when values arrive.
        def.minValue = 0.0;
        def.maxValue = 0.0;
        def.decimals = 2;
        // The range is grown with the unscaled value while setGaugeValue multiplies by this
        // factor; 1.0 keeps the two equal.
        def.factor = 1.0;
        def.majorSteps = 10;
        def.minorSteps = 4;
        m_index.insert(key, m_window->addGauge(def));
    }
}

void QNanoGaugeGrid::handleJobResultMainThread(CJob argJob)
{
    bool madeGauges = false;
    for (const CJobResult& result : argJob.results) {
        if (!GaugeMath::qualifies(result))
            continue;
        const QString key = gaugeKey(argJob, result);
        auto found = m_index.constFind(key);
        // One call makes the gauges for the whole job, so it is not repeated for further new
        // results. The insertions invalidate the iterator, hence the second lookup.
        if (found == m_index.constEnd() && !madeGauges) {
            onNewJobMainThread(argJob);
            madeGauges = true;
            found = m_index.constFind(key);
        }
        if (found == m_index.constEnd())
            continue;
        const int index = found.value();
        GaugeState* state = m_window->gauge(index);
        if (!state)
            continue;
        const double v = result.toDouble();
        // The range must grow before setGaugeValue, which works the needle angle out from it.
        if (GaugeMath::growRange(state->def, v))
            state->scaleDiv
                = LinearScaleEngine::divideScale(state->def.minValue, state->def.maxValue, 8, 8, 0);
        m_window->setGaugeValue(index, v);
    }
}
