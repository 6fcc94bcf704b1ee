#include "benchsupport.h"
#include "jobs/cjob.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetdata.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

// A live plot with one curve fed 10^6 points through its feed in batches of 1,000. Prints the
// frame time of a full redraw of the whole curve with per-pixel decimation beside the same
// replot drawing every point, and the time of one live tick (1,000 new points and a redraw).
namespace {

constexpr int kPoints = 1'000'000;
constexpr int kBatch = 1000;
constexpr int kFrames = 5;
constexpr int kBaselineFrames = 2;
constexpr int kTicks = 50;

void feedBatch(PlotWidget& plot, int first)
{
    CJob job("DME", "STATUS");
    CJobResult r;
    r.name = "STAT_A_WERT";
    r.format = CJobResult::FormatReal;
    for (int i = first; i < first + kBatch; ++i) {
        job.endTime = plot.feed()->startTime() + i;
        r.text = QString::number(50.0 + 40.0 * std::sin(i / 300.0) + (i % 7));
        plot.onJobResultUpdated(r, job);
    }
}

double frameMs(PlotWidget& plot, int frames)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        plot.replot(QCustomPlot::rpImmediateRefresh);
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchsupport::BenchWork work;
    if (!work.enter())
        return 1;

    PlotWidget plot;
    plot.setPlotAllResults(true);
    plot.resize(1000, 600);
    plot.show();
    plot.resizeDone();
    QCoreApplication::processEvents();

    QElapsedTimer feedTimer;
    feedTimer.start();
    for (int first = 1; first < kPoints; first += kBatch) {
        feedBatch(plot, first);
        plot.redrawAllCurves();
    }
    const double feedMs = double(feedTimer.nsecsElapsed()) / 1e6;
    CustomQwtCurve* curve = plot.curveAt(0);
    if (!curve) {
        std::fprintf(stderr, "no curve was made\n");
        return 1;
    }

    QElapsedTimer tickTimer;
    tickTimer.start();
    for (int t = 0; t < kTicks; ++t) {
        feedBatch(plot, kPoints + t * kBatch);
        plot.redrawAllCurves();
    }
    const double tickMs = double(tickTimer.nsecsElapsed()) / 1e6 / kTicks;

    // The whole curve in view: every pixel column holds about a thousand points.
    plot.setAxisRange(PlotWidget::xBottom, 0, kPoints + kTicks * kBatch);
    const double decimatedMs = frameMs(plot, kFrames);
    curve->setAdaptiveSampling(false);
    const double fullMs = frameMs(plot, kBaselineFrames);

    std::printf("feed: %d points in batches of %d with a redraw each: %.1f ms\n",
                int(curve->seriesData()->size()), kBatch, feedMs);
    std::printf("full redraw of the whole curve, decimated: %.2f ms/frame (target < 16)\n",
                decimatedMs);
    std::printf("the same replot drawing every point (baseline): %.2f ms/frame (%.1fx)\n", fullMs,
                decimatedMs > 0 ? fullMs / decimatedMs : 0.0);
    std::printf("live tick (%d new points and redrawAllCurves) at %d points: %.3f ms\n", kBatch,
                kPoints, tickMs);
    return 0;
}
