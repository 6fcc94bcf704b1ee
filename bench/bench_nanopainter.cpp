/*
 * Draws the same 300 frames twice onto one image, first through QNanoPainter and then through a
 * plain QPainter, and prints the milliseconds per frame of each and their ratio. overlay()
 * rebuilds its scale engines and axes on each call, so working out scale divisions counts in the
 * first figure, while the scroll bar and its painter are set up before the clock starts.
 * bareOverlay() has its positions written out as numbers, so a change to the geometry in one
 * function must be carried into the other to keep the ratio meaningful.
 */
#include "liveviews/nanoaxis.h"
#include "liveviews/nanoscaleengine.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoscrollbar.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

// The overlay of a line-strip frame (1000 × 600: a time axis with its grid, four band axes with
// labels, the scroll bar) drawn through the vector painter onto an image, beside the same lines
// and texts drawn with a bare QPainter: the layer's own cost per frame.
namespace {

constexpr int kFrames = 300;
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

void overlay(QNanoPainter& painter, QNanoScrollBar& bar)
{
    NanoScaleEngine timeEngine;
    timeEngine.mediumTicks = 1;
    timeEngine.minorTicks = 1;
    NanoAxis time;
    time.setRect({ 70, 545, 850, 30 });
    time.setScaleDiv(timeEngine.divideScale(30, 60, 850, 120));
    time.setLabelFormatter(formatPlotTime);
    time.drawGrid(&painter, { 70, 0, 850, 545 });
    time.draw(&painter);
    // Four bands of 136 pixels end at y = 544, just above the time axis at 545. The upper limit
    // grows with the band, from 95 to 98, so the bands do not share one range.
    for (int band = 0; band < 4; ++band) {
        NanoAxis value;
        value.setOrientation(NanoAxis::Left);
        value.setRect({ 0, band * 136.0, 70, 136 });
        value.setScaleDiv(NanoScaleEngine().divideScale(-5, 95 + band, 136, 40));
        value.setLabelFormatter(formatPlotValue);
        value.draw(&painter);
    }
    bar.paint(&painter);
}

void bareOverlay(QPainter& painter, const QFont& font)
{
    painter.setFont(font);
    painter.setPen(QColor(64, 64, 64, 128));
    // 850 / 8 = 106.25, so the ninth line lands on 70 + 850 = 920, the right edge of the time
    // axis.
    for (int i = 0; i <= 8; ++i)
        painter.drawLine(QLineF(70 + i * 106.25, 0, 70 + i * 106.25, 545));
    painter.setPen(Qt::white);
    painter.drawLine(QLineF(70, 545, 920, 545));
    for (int i = 0; i <= 32; ++i)
        painter.drawLine(QLineF(70 + i * 26.5, 545, 70 + i * 26.5, 550));
    for (int i = 0; i <= 8; ++i)
        painter.drawText(QPointF(60 + i * 106.25, 570), QStringLiteral(" 0:%1").arg(30 + i));
    for (int band = 0; band < 4; ++band) {
        painter.drawLine(QLineF(70, band * 136.0, 70, band * 136.0 + 136));
        // 136 / 40 = 3.4, so tick 40 falls on the lower edge of the band.
        for (int i = 0; i <= 40; ++i)
            painter.drawLine(QLineF(62, band * 136.0 + i * 3.4, 70, band * 136.0 + i * 3.4));
        for (int i = 0; i <= 4; ++i)
            painter.drawText(QPointF(10, band * 136.0 + i * 34 + 4),
                             QString::number(i * 25.0, 'f', 2));
    }
    painter.fillRect(QRectF(5, 575, 990, 20), QColor(40, 40, 40));
    painter.fillRect(QRectF(300, 577, 200, 16), QColor(80, 120, 200, 180));
    painter.drawText(QPointF(10, 589), QStringLiteral(" 0:00"));
    painter.drawText(QPointF(950, 589), QStringLiteral(" 1:00"));
    painter.drawText(QPointF(360, 589), QStringLiteral(" 0:30 -  1:00"));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

    QNanoScrollBar bar;
    bar.setGeometry(5, 575, 990, 20);
    bar.setRange({ 0, 60, 30, 60 });
    bar.setLabelFormatter(formatPlotTime);
    QNanoPainter painter(&image);
    QNanoFont font(QNanoFont::DEFAULT_FONT_NORMAL);
    font.setPixelSize(16);

    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Clearing the image is inside both timed loops, so it adds to both figures alike.
        image.fill(Qt::black);
        painter.beginFrame(kWidth, kHeight);
        painter.setFont(font);
        overlay(painter, bar);
        painter.endFrame();
    }
    const double nanoMs = double(timer.nsecsElapsed()) / 1e6 / kFrames;

    timer.restart();
    for (int frame = 0; frame < kFrames; ++frame) {
        image.fill(Qt::black);
        // Made anew for each frame, so starting and ending a QPainter is part of the bare figure;
        // the antialiasing hint has to be set again each time for the same reason.
        QPainter bare(&image);
        bare.setRenderHint(QPainter::Antialiasing);
        bareOverlay(bare, font.qfont());
    }
    const double bareMs = double(timer.nsecsElapsed()) / 1e6 / kFrames;

    std::printf("nanopainter line-strip overlay 1000x600: %.3f ms/frame\n", nanoMs);
    std::printf("bare QPainter, the same lines and texts: %.3f ms/frame (ratio %.2f)\n", bareMs,
                bareMs > 0 ? nanoMs / bareMs : 0.0);
    return 0;
}
