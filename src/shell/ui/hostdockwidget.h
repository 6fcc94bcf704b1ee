#pragma once

#include <QDockWidget>
#include <QList>
#include <QPointer>

class HostDockTitleBar;
class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

// A dock of the docking hosts: its content may veto its own closing, and it can carry actions
// on its title bar. GUI thread only.
class HostDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit HostDockWidget(const QString& title, QWidget* parent = nullptr);

    // When on, closing first asks the content, which can refuse by ignoring its close event.
    void setCustomCloseHandling(bool on) { m_customClose = on; }
    bool customCloseHandling() const { return m_customClose; }

    // Takes the content back out, unparented; the dock is left empty.
    QWidget* takeContent();

    // Shows the action as a button on the title bar (which then is drawn by the dock itself).
    void addTitleBarAction(QAction* action);
    QList<QAction*> titleBarActions() const { return m_titleActions; }

signals:
    // The close was asked for; emitted before the content is asked.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ensureTitleBar();

    bool m_customClose = false;
    QList<QAction*> m_titleActions;
    HostDockTitleBar* m_titleBar = nullptr;
};

// The title bar of a dock that carries actions: title, action buttons, float and close buttons.
// Mouse presses on the title pass through to the dock, so it still drags and floats. GUI thread.
class HostDockTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit HostDockTitleBar(QDockWidget* dock);

    void addAction(QAction* action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void updateButtons();

    QDockWidget* m_dock;
    QLabel* m_title;
    QHBoxLayout* m_actionsLayout;
    QToolButton* m_floatButton;
    QToolButton* m_closeButton;
};
