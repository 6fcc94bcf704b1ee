#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class MdiWindowHost;
class QMdiArea;
class QMdiSubWindow;
class WindowHandle;

// Keeps one sub-window of the MDI host as a column along the left edge of the documents area:
// full height and the width of its size hint, following the area's size until the user moves
// the column or changes its height. While it stands there, documents opened afterwards cascade
// to its right instead of covering it. The MDI host keeps no layout of its sub-windows, so this
// is the placement of every start. GUI thread.
class MdiColumnPlacement : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCascadeStep = 30; // pixels between cascaded documents
    static constexpr int kCascadePositions = 8;

    MdiColumnPlacement(MdiWindowHost* host, WindowHandle* column, QObject* parent = nullptr);

    // The column still stands where this placed it.
    bool isPinned() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMdiSubWindow* columnWindow() const;
    void fitColumn();
    void placeDocument(WindowHandle* handle);

    QPointer<MdiWindowHost> m_host;
    QPointer<QMdiArea> m_area;
    QPointer<WindowHandle> m_column;
    QRect m_placed; // the column's geometry as last set here
    bool m_released = false;
    int m_cascade = 0;
};
