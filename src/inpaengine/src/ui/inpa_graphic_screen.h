#pragma once

#include "inpaengine/src/runtime/inpa_frame.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace Inpa {

// Shows the newest frame of a running script: F-key buttons that can be clicked, wheel notches
// as scroll requests, and a magnified, draggable character area. Takes no keyboard focus; the
// host keeps it and feeds the Shift state in. GUI thread only; frames arrive by value.
class InpaGraphicScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 4.0;
    static constexpr double kZoomStep = 1.15;

    explicit InpaGraphicScreen(QWidget* parent = nullptr);
    ~InpaGraphicScreen() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setOverlay(bool visible, const QString& text);
    // The frame at the widget's size, unmagnified, without the overlay or a held key.
    QImage renderTo() const;

    const InpaFrame& frame() const { return m_frame; }
    double zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    bool shiftDown() const { return m_shiftDown; }
    int pressedKey() const { return m_pressedKey; }
    bool overlayVisible() const { return m_overlayVisible; }
    QString overlayText() const { return m_overlayText; }

signals:
    // item: F-key number 1-10, or 11-20 with Shift.
    void fKeyClicked(int item);
    // delta in lines: -1 per wheel notch up.
    void scrollRequested(int delta);
    void zoomChanged(double zoom);

public slots:
    void setFrame(const Inpa::InpaFrame& frame);
    void setShiftDown(bool down);
    void zoomIn();
    void zoomOut();
    void resetZoom();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clampPan();
    void setZoom(double factor, QPointF anchor);

    InpaFrame m_frame;
    bool m_shiftDown = false;
    int m_pressedKey = -1;
    int m_wheelRemainder = 0; // eighths of a degree not yet turned into scroll requests
    double m_zoom = 1.0;
    QPointF m_pan;
    bool m_panning = false;
    QPointF m_lastDragPosition;
    bool m_overlayVisible = false;
    QString m_overlayText;
};

} // namespace Inpa
