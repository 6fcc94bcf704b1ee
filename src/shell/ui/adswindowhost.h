#pragma once

#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QList>
#include <QPointer>

class DockManager;
class HostDockWidget;
class MdiArea;
class QAction;
class QDockWidget;

// Hosts tool windows as docks around the documents area and documents as its sub-windows;
// windows opened with dockToggle move between the two. The docks live on a docking surface of
// their own, so their saved layout never mixes with the main window's state. GUI thread only.
class AdsWindowHost : public WindowHost
{
    Q_OBJECT
public:
    static constexpr char kCentralObjectName[] = "kovra.central";
    static constexpr int kMinFloatingWidth = 320;
    static constexpr int kMinFloatingHeight = 240;
    static constexpr int kFloatingStep = 30; // pixels between staggered floating windows
    static constexpr int kFloatingPositions = 8;

    // The docking surface becomes the main window's central widget (or fills a plain widget).
    AdsWindowHost(QWidget* mainWindow, MdiArea* area, bool toolsFloating,
                  QObject* parent = nullptr);

    DockManager* dockManager() const { return m_dockManager; }
    MdiArea* mdiArea() const { return m_area.data(); }
    bool toolsFloating() const { return m_toolsFloating; }

    WindowHandle* activeWindow() const override { return m_active.data(); }
    QByteArray saveState() const override;
    // An empty state is skipped.
    void restoreState(const QByteArray& state) override;
    void tileWindows() override;
    void cascadeWindows() override;
    bool supportsDocking() const override { return true; }

protected:
    QWidget* attachWindow(QWidget* content, const WindowOptions& options) override;
    QWidget* detachWindow(QWidget* frame) override;
    void activateWindow(QWidget* frame) override;
    void closeWindow(QWidget* frame) override;
    void setWindowTitle(QWidget* frame, const QString& title) override;
    void ensureWindowSize(QWidget* frame, const QSize& size) override;

private:
    // The docks sharing one place; the place lives while one of them is still docked there.
    using DockGroup = QList<QPointer<QDockWidget>>;

    QWidget* addDockWindow(QWidget* content, const WindowOptions& options);
    void placeInSlot(HostDockWidget* dock, int slot);
    void placeFloating(HostDockWidget* dock, QWidget* content, const WindowOptions& options);
    QAction* makeDockToggleAction(QWidget* target, bool towardsDocuments);
    QDockWidget* liveMember(DockGroup& group) const;
    void setActive(WindowHandle* handle);

    QPointer<QWidget> m_mainWindow;
    bool m_toolsFloating;
    int m_floatCounter = 0;
    DockManager* m_dockManager;
    QWidget* m_central;
    QPointer<MdiArea> m_area;
    DockGroup m_slots[4];
    DockGroup m_sideArea;
    QPointer<WindowHandle> m_active;
};
