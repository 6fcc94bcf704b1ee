#pragma once

#include <QWidget>

class DockManager;
class HostDockWidget;
class QTableWidget;

// A sample widget with two tables docked above each other on a docking surface of its own.
// Creating one changes the process-wide docking configuration. GUI thread only.
class DualTableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DualTableWidget(QWidget* parent = nullptr);

    DockManager* dockManager() const { return m_dockManager; }
    QTableWidget* topTable() const { return m_topTable; }
    QTableWidget* bottomTable() const { return m_bottomTable; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DockManager* m_dockManager;
    HostDockWidget* m_topDock;
    HostDockWidget* m_bottomDock;
    QTableWidget* m_topTable;
    QTableWidget* m_bottomTable;
};
