#pragma once

#include <QWidget>

class DockManager;

// A self-contained sample docking window: a job list with detail and log panes, on a docking
// surface of its own. GUI thread only.
class DockHostWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DockHostWindow(QWidget* parent = nullptr);

    DockManager* dockManager() const { return m_dockManager; }

private:
    DockManager* m_dockManager;
};
