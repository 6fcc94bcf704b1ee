/*
 * Declares a title bar that announces the wishes to minimise, maximise and close as signals and
 * leaves acting on them to whoever connects. The mouse overrides share the drag flag and offset,
 * while the active flag belongs to setActive.
 */
#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QToolButton;

// The dark title bar of a frameless sub-window: title, minimise, maximise and close; dragging
// it moves the parent widget. GUI thread only.
class KovraTitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 28;
    static constexpr char kActiveColour[] = "#1e2330";
    static constexpr char kInactiveColour[] = "#181c23";

    explicit KovraTitleBar(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isDragging() const { return m_dragging; }
    QLabel* titleLabel() const { return m_title; }

signals:
    void minimizeRequested();
    void maximizeRequested();
    void closeRequested();

protected:
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyStyle();

    QLabel* m_title;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
    // Starts true, so isActive() already answers true before anyone has called setActive.
    bool m_active = true;
    // isDragging() exposes this flag read-only; code outside the bar cannot start or end a drag
    // through it.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
