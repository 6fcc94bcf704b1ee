#pragma once

#include "jobservices/gaugedef.h"
#include "liveviews/gaugestate.h"
#include "liveviews/qnanowindow.h"

#include <QList>
#include <QOpenGLFunctions>

#include <memory>

class GaugeDial;

// A grid of dial gauges, repainted at every buffer swap. Gauges are only appended; a gauge's
// index is its place in the list. GUI thread.
class QNanoMultiGaugeWindow : public QNanoWindow, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit QNanoMultiGaugeWindow(QWindow* parent = nullptr);
    ~QNanoMultiGaugeWindow() override;

    int addGauge(const GaugeDef& def);
    // Null outside the list.
    GaugeState* gauge(int index);
    int gaugeCount() const { return int(m_gauges.size()); }
    // Stores value × factor and its angle; nothing outside the list. The next frame shows it.
    void setGaugeValue(int index, double value);

    // Null until the first frame's GL set-up.
    const GaugeDial* dial() const { return m_dial.get(); }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paint(QNanoPainter* painter) override;

private:
    QList<GaugeState> m_gauges;
    std::unique_ptr<GaugeDial> m_dial;
};
