#pragma once

#include "shell/ui/windowhost.h"

#include <QPointer>

class MdiArea;

// Hosts every window, tools included, as a sub-window of the documents area. GUI thread only.
class MdiWindowHost : public WindowHost
{
    Q_OBJECT
public:
    explicit MdiWindowHost(MdiArea* area, QObject* parent = nullptr);

    MdiArea* mdiArea() const { return m_area.data(); }

    WindowHandle* activeWindow() const override;
    // The documents area has no layout worth keeping: empty, and restoring does nothing.
    QByteArray saveState() const override { return {}; }
    void restoreState(const QByteArray&) override { }
    void tileWindows() override;
    void cascadeWindows() override;

protected:
    QWidget* attachWindow(QWidget* content, const WindowOptions& options) override;
    QWidget* detachWindow(QWidget* frame) override;
    void activateWindow(QWidget* frame) override;
    void closeWindow(QWidget* frame) override;
    void setWindowTitle(QWidget* frame, const QString& title) override;
    void ensureWindowSize(QWidget* frame, const QSize& size) override;

private:
    QPointer<MdiArea> m_area;
};
