/*
 * Shows a window of dials with new values on each frame and measures the time between buffer
 * swaps, then does the same with a window that only issues plain lines, circles and texts. The
 * gauge window has to come first, because the baseline takes its number of draw calls per dial
 * from the scale of the last gauge. Both are driven by the frameSwapped signal: a swap records the
 * elapsed time, sets the values for the next frame and asks for another update. Without usable
 * OpenGL the program ends before it creates a window.
 */
#include "jobservices/gaugedef.h"
#include "liveviews/gaugemath.h"
#include "liveviews/openglprobe.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanowindow.h"
#include "liveviews/ui/qnanomultigaugewindow.h"
#include "plots/linearscaleengine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

// A 12-gauge window whose values change every frame, timed from swap to swap, beside a window
// that draws the same number of fills, strokes and texts per frame without any gauge arithmetic:
// the painter layer's own cost.
namespace {

constexpr int kGauges = 12;
constexpr int kFrames = 300;

struct Ops
{
    int strokes = 0;
    int fills = 0;
    int texts = 0;
};

// What one gauge of the grid draws, from its scale.
Ops opsOf(const LinearScaleDiv& div)
{
    const int majors = int(div.ticks[LinearScaleDiv::MajorTick].size());
    const int others = int(div.ticks[LinearScaleDiv::MediumTick].size()
                           + div.ticks[LinearScaleDiv::MinorTick].size());
    // In the order strokes, fills, texts. A scale with 11 major and 50 other ticks gives 1 + 4 +
    // 100 + 33 + 4 = 142 strokes, 6 fills and 55 + 5 = 60 texts.
    return { 1 + 4 + 2 * others + 3 * majors + 4, 6, 5 * majors + 3 + 1 + 1 };
}

// Repeats the draw calls counted in perGauge for each dial. Only their number and kind matter, not
// the picture.
class BareWindow : public QNanoWindow
{
public:
    Ops perGauge;
    int gauges = kGauges;
    QNanoFont font{ QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL) };

protected:
    void paint(QNanoPainter* p) override
    {
        font.setPointSize(12);
        p->setFont(font);
        for (int g = 0; g < gauges; ++g) {
            // Three dials per row in cells of 300 x 200, which fills the 900 x 800 window with 12
            // dials. Dial 7 is in column 1 of row 2, so its centre is at 450, 500.
            const float x = float(g % 3) * 300 + 150;
            const float y = float(g / 3) * 200 + 100;
            p->setLineWidth(2);
            p->setStrokeStyle(QNanoColor(255, 70, 70, 200));
            for (int i = 0; i < perGauge.strokes; ++i) {
                // A path of its own for each line, so that each one costs a separate stroke call.
                p->beginPath();
                p->moveTo(x, y);
                p->lineTo(x + 80 * std::cos(i * 0.1f), y - 80 * std::sin(i * 0.1f));
                p->stroke();
            }
            p->setFillStyle(QNanoColor(255, 70, 70, 120));
            for (int i = 0; i < perGauge.fills; ++i) {
                p->beginPath();
                p->circle(x, y, 10.0f + i);
                p->fill();
            }
            // Seven texts per row: number 16 prints 160 at 20 to the right of the centre and 24
            // below it.
            for (int i = 0; i < perGauge.texts; ++i)
                p->fillText(QStringLiteral("%1").arg(i * 10), x + float(i % 7) * 10,
                            y + float(i / 7) * 12);
        }
    }
};

// Mean and 99th percentile of the swap-to-swap times over kFrames frames, after a warm-up.
void timeFrames(QOpenGLWindow& window, const std::function<void(int)>& perFrame, double& mean,
                double& p99)
{
    std::vector<double> times;
    QElapsedTimer clock;
    int frame = 0;
    QEventLoop loop;
    QObject::connect(&window, &QOpenGLWindow::frameSwapped, &loop, [&] {
        // Swaps 0 to 9 are the warm-up and are not recorded. Swaps 10 to 309 are, which gives the
        // 300 samples.
        if (frame >= 10)
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Restarted before perFrame, so that the cost of setting the values counts towards the
        // frame that shows them.
        clock.restart();
        if (perFrame)
            perFrame(frame);
        if (++frame >= kFrames + 10)
            loop.quit();
        // Keeps the chain going: without a new update there would be no further swap, and only the
        // timeout would end the loop.
        window.update();
    });
    window.resize(900, 800);
    window.show();
    // Ends the loop after a minute if swaps are slow or never come, for instance because the
    // window is not shown; the figures then rest on fewer samples. The timer is bound to the local
    // loop and cannot fire after this function returns.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    window.close();
    std::sort(times.begin(), times.end());
    mean = 0;
    for (double t : times)
        mean += t;
    mean = times.empty() ? 0 : mean / double(times.size());
    // With 300 sorted samples this is index 297, the third largest time.
    p99 = times.empty() ? 0
                        : times[std::min(times.size() - 1, size_t(0.99 * double(times.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (!OpenGLProbe::available()) {
        std::fprintf(stderr, "%s: no figures on this machine\n",
                     qPrintable(OpenGLProbe::unavailableText()));
        return 1;
    }

    QNanoMultiGaugeWindow gauges;
    for (int i = 0; i < kGauges; ++i) {
        GaugeDef def;
        def.label = QStringLiteral("GAUGE %1").arg(i);
        def.unit = QStringLiteral("km/h");
        def.minValue = 0;
        def.maxValue = 100.0 * (i + 1);
        def.decimals = 2;
        gauges.addGauge(def);
    }
    double gaugeMean = 0, gaugeP99 = 0;
    timeFrames(
        gauges,
        [&](int frame) {
            // The remainder keeps each value inside its gauge's own range. At frame 100 gauge 0
            // gets 170 mod 100 = 70, and gauge 2 gets 196 mod 300 = 196.
            for (int i = 0; i < kGauges; ++i)
                gauges.setGaugeValue(i, std::fmod(frame * 1.7 + i * 13.0, 100.0 * (i + 1)));
        },
        gaugeMean, gaugeP99);

    BareWindow bare;
    // The scale of the last gauge, 0 to 1200, stands for all twelve, so the baseline load is close
    // to that of the gauges but not equal dial by dial.
    bare.perGauge = opsOf(gauges.gauge(kGauges - 1)->scaleDiv);
    double bareMean = 0, bareP99 = 0;
    // The empty function means nothing changes between frames; timeFrames checks for it before
    // calling.
    timeFrames(bare, {}, bareMean, bareP99);

    std::printf("gauges: %d dials, %d frames, 900 x 800\n", kGauges, kFrames);
    std::printf("  gauge window      mean %7.3f ms   p99 %7.3f ms\n", gaugeMean, gaugeP99);
    std::printf("  painter baseline  mean %7.3f ms   p99 %7.3f ms  (%d strokes, %d fills, %d texts "
                "per dial)\n",
                bareMean, bareP99, bare.perGauge.strokes, bare.perGauge.fills, bare.perGauge.texts);
    // The verdict rests on the 99th percentile, so a good mean with more than a few slow frames
    // still counts as missed.
    std::printf("  target: 60 fps, a frame at most 16.7 ms: %s\n",
                gaugeP99 <= 16.7 ? "met" : "missed");
    return 0;
}
