#pragma once

#include "shell/windowoptions.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QMdiSubWindow;
class WindowHost;

// One hosted window: its host, the content widget the caller handed in and the frame that holds
// it. A child of its host; every operation does nothing once the host or the frame is gone.
// GUI thread only.
class WindowHandle : public QObject
{
    Q_OBJECT
public:
    explicit WindowHandle(QObject* parent = nullptr);

    WindowHost* host() const { return m_host.data(); }
    QWidget* content() const { return m_content.data(); }
    QWidget* frame() const { return m_frame.data(); }
    const WindowOptions& options() const { return m_options; }

    void activate();
    void close();
    // Grows the window, never shrinks it; docks keep their size.
    void ensureSize(const QSize& size);
    void setTitle(const QString& title);
    // Null when the frame is a dock or gone.
    QMdiSubWindow* subWindow() const;

    // The handle of the hosted window the widget sits in, found by walking up its parents.
    static WindowHandle* forWidget(QWidget* widget);

signals:
    void closed();

private:
    friend class WindowHost;

    QPointer<WindowHost> m_host;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_frame;
    WindowOptions m_options;
};
