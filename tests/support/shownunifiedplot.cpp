/*
 * Shows the unified plot in a host widget with time and pointer taken from plain members. A test
 * changes those members, asks for a frame and grabs the picture.
 */
#include "support/shownunifiedplot.h"

#include "liveviews/ui/unifiedlineplot.h"

#include <QSignalSpy>

namespace testsupport {

ShownUnifiedPlot::ShownUnifiedPlot(QSize size)
    : plot(new DrawnFrameView<UnifiedLinePlot>)
{
    plot->setLiveMode(false);
    plot->timeOrigin = kStart;
    // Both sources read the members through this, so assigning now or pointer is enough to change
    // what the plot sees. The object must not be copied or moved, as the plot would go on reading
    // the old one.
    plot->setClock([this] { return now; });
    plot->setPointerSource([this] { return pointer; });
    plot->container = QWidget::createWindowContainer(plot, &host);
    host.resize(size);
    plot->container->resize(size);
}

bool ShownUnifiedPlot::show()
{
    QSignalSpy swapped(plot, &QOpenGLWindow::frameSwapped);
    host.show();
    return swapped.wait(5000);
}

bool ShownUnifiedPlot::nextFrame()
{
    QSignalSpy swapped(plot, &QOpenGLWindow::frameSwapped);
    plot->update();
    return swapped.wait(5000);
}

QImage ShownUnifiedPlot::grab()
{
    return plot->drawnFrame().convertToFormat(QImage::Format_RGB32);
}

void ShownUnifiedPlot::ramp(const QString& key, const QColor& color, int index, float v0, float v1)
{
    // The line has to exist before its samples. From 0 to 60, for example, it climbs 2 per second.
    plot->addLine(key, color, QStringLiteral("default"), index);
    plot->appendSample(key, 0.0f, v0);
    plot->appendSample(key, 30.0f, v1);
}

} // namespace testsupport
