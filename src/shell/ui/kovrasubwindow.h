#pragma once

#include <QList>
#include <QMdiSubWindow>

class KovraTitleBar;
class ResizeHandle;

// A documents-area sub-window drawing its own chrome: a dark title bar and eight resize grips
// in place of the platform frame. GUI thread only.
class KovraSubWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit KovraSubWindow(QWidget* parent = nullptr);
    ~KovraSubWindow() override;

    KovraTitleBar* titleBar() const { return m_titleBar; }
    // In creation order: top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
    QList<ResizeHandle*> resizeHandles() const { return m_handles; }
    ResizeHandle* resizeHandle(int edge) const;

public slots:
    void updateActiveState();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutHandles();
    void watchArea();

    KovraTitleBar* m_titleBar;
    QList<ResizeHandle*> m_handles;
};
