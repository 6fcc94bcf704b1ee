#pragma once

#include <QMainWindow>
#include <QPointer>

class HostDockWidget;

// A docking surface of its own, built on QMainWindow docking and used as a plain child widget:
// its layout state is saved apart from any enclosing main window's. Given a QMainWindow parent
// it becomes that window's central widget. GUI thread only.
class DockManager : public QMainWindow
{
    Q_OBJECT
public:
    explicit DockManager(QWidget* parent = nullptr);

    HostDockWidget* createDockWidget(const QString& title);
    // Docks in the manager, floating ones included.
    QList<HostDockWidget*> dockWidgets() const;

    void addDockAtEdge(Qt::DockWidgetArea edge, QDockWidget* dock);
    void addDockAsTab(QDockWidget* existing, QDockWidget* dock);
    // Splits the existing dock's place; the new dock goes below it.
    void addDockBelow(QDockWidget* existing, QDockWidget* dock);
    // The rectangle is the floating window's geometry in global coordinates.
    void addDockFloating(QDockWidget* dock, const QRect& geometry);
    void removeDock(QDockWidget* dock);
    // Makes the dock the current tab, raises it, gives it the focus and reports it.
    void setDockWidgetFocused(QDockWidget* dock);

    // The dock, or the central widget, that last held the focus; null when none or gone.
    QWidget* focusedDockWidget() const { return m_focused.data(); }

signals:
    // now is one of the docks or the central widget.
    void focusedDockWidgetChanged(QWidget* old, QWidget* now);

private:
    void onFocusChanged(QWidget* now);
    void reportFocused(QWidget* now);
    void equalizeWith(QDockWidget* existing, QDockWidget* dock, Qt::Orientation orientation);

    QPointer<QWidget> m_focused;
};
