#pragma once

#include "jobs/cjob.h"
#include "jobservices/gaugedef.h"
#include "liveviews/frametiming.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanowindow.h"
#include "plots/linearscalediv.h"

#include <QOpenGLFunctions>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

// A stand-alone window with one dial and a frame-rate read-out. It binds to the first qualifying
// result of the first job that has one and follows that result; setValue drives it directly.
// Slots run on its own thread.
class QNanoGaugeWindow : public QNanoWindow, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit QNanoGaugeWindow(QWindow* parent = nullptr);
    ~QNanoGaugeWindow() override;

    const GaugeDef& definition() const { return m_def; }
    const LinearScaleDiv& scaleDiv() const { return m_scaleDiv; }
    double value() const { return m_value; }
    QString valueText() const { return m_valueText; }
    double angle() const { return m_angle; }
    bool isBound() const { return m_bound; }
    const FrameTiming& frameTiming() const { return m_timing; }
    // Milliseconds since the epoch; the system clock unless a test sets another.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

public slots:
    void setValue(double value);
    void onJobFinished(CJob argJob, int result);
    void onJobFinished(QSharedPointer<CJob> argJob, int result);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void showValue(double value);
    void drawDial(QNanoPainter& p);

    GaugeDef m_def;
    LinearScaleDiv m_scaleDiv;
    double m_value = 0.0;
    QString m_valueText;
    double m_angle = 0.0;
    QRectF m_square;
    QPointF m_center;
    double m_radius = 0.0;
    int m_margin = 4;
    bool m_bound = false;
    std::unique_ptr<QNanoFont> m_valueFont;
    std::unique_ptr<QNanoFont> m_unitFont;
    std::unique_ptr<QNanoFont> m_tickFont;
    std::unique_ptr<QNanoFont> m_statsFont;
    FrameTiming m_timing;
    std::function<qint64()> m_clock;
};
