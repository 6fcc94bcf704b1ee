#pragma once

#include "shell/windowoptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

class QWidget;
class WindowHandle;

// The one way the main window opens tool windows and job views: as documents or as docks,
// depending on the concrete host. Callers hand in a finished content widget and keep the handle.
// GUI thread only.
class WindowHost : public QObject
{
    Q_OBJECT
public:
    // Dynamic property on every content widget, holding its WindowHandle.
    static constexpr char kHandleProperty[] = "kovraWindowHandle";

    explicit WindowHost(QObject* parent = nullptr);
    ~WindowHost() override;

    // Null for a null content. The caller decides whether to activate the window.
    WindowHandle* openWindow(QWidget* content, const WindowOptions& options);
    WindowHandle* findHandle(QWidget* frame) const;
    QList<WindowHandle*> windows() const { return m_handles; }
    void closeAllWindows();

    bool isDocked(const WindowHandle* handle) const;
    bool canToggleDocking(const WindowHandle* handle) const;
    // Moves the window between the documents area and the docks, keeping its handle and
    // content; only windowDockedChanged is emitted. Does nothing without docking support, for a
    // handle without dockToggle or of another host, or when the state is unchanged.
    void setWindowDocked(WindowHandle* handle, bool docked);

    virtual WindowHandle* activeWindow() const = 0;
    virtual QByteArray saveState() const = 0;
    virtual void restoreState(const QByteArray& state) = 0;
    virtual void tileWindows() = 0;
    virtual void cascadeWindows() = 0;
    virtual bool supportsDocking() const { return false; }

signals:
    void windowOpened(WindowHandle* handle);
    void windowClosed(WindowHandle* handle);
    void activeWindowChanged(WindowHandle* handle);
    void windowDockedChanged(WindowHandle* handle, bool docked);

protected:
    friend class WindowHandle;

    // Puts the content into a frame of this host's kind; the content becomes the frame's child.
    virtual QWidget* attachWindow(QWidget* content, const WindowOptions& options) = 0;
    // Takes the content back out of the frame, unparented.
    virtual QWidget* detachWindow(QWidget* frame) = 0;
    virtual void activateWindow(QWidget* frame) = 0;
    virtual void closeWindow(QWidget* frame) = 0;
    virtual void setWindowTitle(QWidget* frame, const QString& title) = 0;
    virtual void ensureWindowSize(QWidget* frame, const QSize& size) = 0;

    void attachHandle(WindowHandle* handle, QWidget* content);

private:
    QList<WindowHandle*> m_handles; // in the order they were attached
};
