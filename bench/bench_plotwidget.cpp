#include "benchsupport.h"
#include "jobs/cjob.h"
#include "platform/freedmemory.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

// The plot widget beside bare QCustomPlot on the same 10^6 points: appending them (the feed's
// batch path, jobs in batches of 1,000, against QCPGraph::addData point by point; CPU time, the
// best of five turns), the memory a point takes (each measured in a process of its own), and a
// full replot with all of them in view (adaptive sampling on in both, both windows on the display
// with the same canvas; the fastest of forty frames of each, taken in turn).
// Then the frame time beside the same replot drawing every point, and one live tick.
namespace {

constexpr int kPoints = 1'000'000;
constexpr int kBatch = 1000;
constexpr int kFrames = 5;
constexpr int kBaselineFrames = 2;
constexpr int kTicks = 50;
constexpr int kTurns = 5;
constexpr int kReplotTurns = 40;
constexpr int kWidth = 1000;
constexpr int kHeight = 600;
constexpr int kExposeTimeoutMs = 10000;
const QString kMemoryOption = QStringLiteral("--memory");

double valueAt(int i)
{
    return 50.0 + 40.0 * std::sin(i / 300.0) + (i % 7);
}

// Jobs as a live feed hands them over: one result each, ending 1 ms apart.
QList<CJob> jobsFrom(qint64 start, int first, int count)
{
    QList<CJob> jobs;
    jobs.reserve(count);
    CJobResult r;
    r.name = "STAT_A_WERT";
    r.format = CJobResult::FormatReal;
    for (int i = first; i < first + count; ++i) {
        CJob& job = jobs.emplace_back("DME", "STATUS");
        job.endTime = start + i;
        r.text = QString::number(valueAt(i));
        job.addResult(r);
    }
    return jobs;
}

// ns of CPU per point of feeding the plot widget through its batch path.
double feedWidget(PlotWidget& plot, int first, int count, bool redraw)
{
    qint64 spent = 0;
    for (int at = first; at < first + count; at += kBatch) {
        const QList<CJob> jobs = jobsFrom(plot.feed()->startTime(), at, kBatch);
        const qint64 start = benchsupport::threadCpuNs();
        plot.appendJobs(jobs);
        if (redraw)
            plot.redrawAllCurves();
        spent += benchsupport::threadCpuNs() - start;
    }
    return double(spent) / count;
}

// ns of CPU per point of QCPGraph::addData, one point at a time.
double feedBare(const std::vector<std::pair<double, double>>& data)
{
    QCustomPlot bare;
    bare.addGraph();
    const qint64 start = benchsupport::threadCpuNs();
    for (const auto& [x, y] : data)
        bare.graph(0)->addData(x, y);
    return double(benchsupport::threadCpuNs() - start) / double(data.size());
}

// The same points as the widget's feed makes them (x in single precision, y read as a float).
std::vector<std::pair<double, double>> points(int count)
{
    std::vector<std::pair<double, double>> out;
    out.reserve(size_t(count));
    for (int i = 1; i <= count; ++i)
        out.emplace_back(double(float(i)), double(QString::number(valueAt(i)).toFloat()));
    return out;
}

// The same picture as the widget's: its size and its canvas behind the curve.
void setUpBare(QCustomPlot& bare, const QBrush& canvas)
{
    bare.resize(kWidth, kHeight);
    bare.axisRect()->setBackground(canvas);
    bare.addGraph();
    bare.graph(0)->setAdaptiveSampling(true);
    bare.show();
}

// A window shown is painted, and its frames reach the screen, only once the display exposes it;
// until then a replot skips both.
bool waitUntilExposed(QWidget& widget)
{
    QElapsedTimer waited;
    waited.start();
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed()) {
        if (waited.elapsed() > kExposeTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

double frameMs(QCustomPlot& plot, int frames)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        plot.replot(QCustomPlot::rpImmediateRefresh);
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

// In a process of its own: the resident bytes one point adds to the widget or to bare
// QCustomPlot.
int printMemory(const QString& which)
{
    const std::vector<std::pair<double, double>> data = points(kPoints);
    if (which == QLatin1String("bare")) {
        QCustomPlot bare;
        bare.addGraph();
        const qint64 before = benchsupport::residentBytes();
        for (const auto& [x, y] : data)
            bare.graph(0)->addData(x, y);
        releaseFreedMemory();
        std::printf("%.2f\n", double(benchsupport::residentBytes() - before) / kPoints);
        return 0;
    }
    PlotWidget plot;
    plot.setPlotAllResults(true);
    const qint64 before = benchsupport::residentBytes();
    for (int at = 1; at <= kPoints; at += kBatch)
        plot.appendJobs(jobsFrom(plot.feed()->startTime(), at, kBatch));
    // What the jobs handed in took is not the widget's.
    releaseFreedMemory();
    const qint64 after = benchsupport::residentBytes();
    std::printf("%.2f\n", double(after - before) / kPoints);
    return 0;
}

double memoryPerPoint(const QString& which)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { kMemoryOption, which });
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchsupport::BenchWork work;
    if (!work.enter())
        return 1;
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == kMemoryOption)
        return printMemory(QString::fromLocal8Bit(argv[2]));

    // Appending, without drawing, in turns; the best of each.
    const std::vector<std::pair<double, double>> data = points(kPoints);
    std::vector<double> bareNs;
    std::vector<double> widgetNs;
    for (int turn = 0; turn < kTurns; ++turn) {
        bareNs.push_back(feedBare(data));
        PlotWidget fed;
        fed.setPlotAllResults(true);
        widgetNs.push_back(feedWidget(fed, 1, kPoints, false));
    }
    const double bareAppendNs = *std::min_element(bareNs.begin(), bareNs.end());
    const double batchNs = *std::min_element(widgetNs.begin(), widgetNs.end());
    double perResultNs = 0;
    {
        PlotWidget plot;
        plot.setPlotAllResults(true);
        qint64 spent = 0;
        for (int at = 1; at <= kPoints / 10; at += kBatch) {
            const QList<CJob> jobs = jobsFrom(plot.feed()->startTime(), at, kBatch);
            const qint64 start = benchsupport::threadCpuNs();
            for (const CJob& job : jobs)
                plot.onJobResultUpdated(job.results.front(), job);
            spent += benchsupport::threadCpuNs() - start;
        }
        perResultNs = double(spent) / (kPoints / 10);
    }
    std::printf("append through the feed's batch path: %.1f ns/point (best of %d, CPU); bare "
                "QCustomPlot addData (baseline): %.1f ns/point; ratio %.2f (target at most 3)\n",
                batchNs, kTurns, bareAppendNs, batchNs / bareAppendNs);
    std::printf("append one result at a time (onJobResultUpdated): %.1f ns/point\n", perResultNs);

    PlotWidget plot;
    plot.setPlotAllResults(true);
    plot.resize(kWidth, kHeight);
    plot.show();
    plot.resizeDone();
    QCoreApplication::processEvents();
    feedWidget(plot, 1, kPoints - 1, false);
    CustomQwtCurve* curve = plot.curveAt(0);
    if (!curve) {
        std::fprintf(stderr, "no curve was made\n");
        return 1;
    }

    const double widgetBytes = memoryPerPoint(QStringLiteral("widget"));
    const double bareBytes = memoryPerPoint(QStringLiteral("bare"));
    std::printf("memory: %.1f bytes/point; bare QCustomPlot (baseline): %.1f bytes/point; ratio "
                "%.2f (target at most 2.1)\n",
                widgetBytes, bareBytes, bareBytes > 0 ? widgetBytes / bareBytes : 0.0);

    QElapsedTimer tickTimer;
    tickTimer.start();
    for (int t = 0; t < kTicks; ++t)
        feedWidget(plot, kPoints + t * kBatch, kBatch, true);
    const double tickMs = double(tickTimer.nsecsElapsed()) / 1e6 / kTicks;

    // The whole curve in view: every pixel column holds about a thousand points.
    const int shown = kPoints + kTicks * kBatch;
    plot.setAxisRange(PlotWidget::xBottom, 0, shown);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    QCustomPlot bare;
    setUpBare(bare, plot.axisRect()->backgroundBrush());
    {
        QVector<double> xs;
        QVector<double> ys;
        for (auto p = curve->data()->constBegin(); p != curve->data()->constEnd(); ++p) {
            xs.append(p->key);
            ys.append(p->value);
        }
        bare.graph(0)->setData(xs, ys, true);
    }
    bare.xAxis->setRange(0, shown);
    bare.yAxis->setRange(plot.yAxis->range());
    if (!waitUntilExposed(plot) || !waitUntilExposed(bare)) {
        std::fprintf(stderr, "the plots were not shown on the display\n");
        return 1;
    }
    bare.replot(QCustomPlot::rpImmediateRefresh);
    // Frames of the two in turn; the fastest of each, as the machine may be busy.
    double decimatedMs = 0;
    double bareMs = 0;
    for (int turn = 0; turn < kReplotTurns; ++turn) {
        const double widget = frameMs(plot, 1);
        const double baseline = frameMs(bare, 1);
        decimatedMs = turn == 0 ? widget : std::min(decimatedMs, widget);
        bareMs = turn == 0 ? baseline : std::min(bareMs, baseline);
    }
    curve->setAdaptiveSampling(false);
    const double fullMs = frameMs(plot, kBaselineFrames);

    std::printf("replot of %d points in view: %.2f ms/frame (fastest of %d); bare QCustomPlot with "
                "adaptive sampling (baseline): %.2f ms/frame; ratio %.2f (target at most 1.1)\n",
                int(curve->seriesData()->size()), decimatedMs, kReplotTurns, bareMs,
                decimatedMs / bareMs);
    std::printf("full redraw of the whole curve, decimated: %.2f ms/frame (target < 16)\n",
                decimatedMs);
    std::printf("the same replot drawing every point (baseline): %.2f ms/frame (%.1fx)\n", fullMs,
                decimatedMs > 0 ? fullMs / decimatedMs : 0.0);
    std::printf("live tick (%d new points and redrawAllCurves) at %d points: %.3f ms\n", kBatch,
                kPoints, tickMs);
    return 0;
}
