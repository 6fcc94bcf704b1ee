/*
 * Declares a window host for tests that need windows but no docking or MDI area. Attaching,
 * activating and closing work on real widgets, while saving, restoring and arranging do nothing.
 */
#pragma once

#include "shell/ui/windowhost.h"

#include <QList>
#include <QWidget>

namespace testsupport {

// A window host whose frames are plain top-level widgets; records which frames it activated.
class FakeWindowHost : public WindowHost
{
public:
    explicit FakeWindowHost(QObject* parent = nullptr);
    ~FakeWindowHost() override;

    // In order of activation, with a frame listed again each time it is activated.
    QList<QWidget*> activated() const { return m_activated; }

    WindowHandle* activeWindow() const override;
    QByteArray saveState() const override { return {}; }
    void restoreState(const QByteArray&) override { }
    void tileWindows() override { }
    void cascadeWindows() override { }

protected:
    QWidget* attachWindow(QWidget* content, const WindowOptions& options) override;
    QWidget* detachWindow(QWidget* frame) override;
    void activateWindow(QWidget* frame) override;
    void closeWindow(QWidget* frame) override;
    void setWindowTitle(QWidget* frame, const QString& title) override;
    void ensureWindowSize(QWidget* frame, const QSize& size) override;

private:
    // Nothing takes entries out, so a pointer here can outlast its frame; compare it, but do not
    // dereference it.
    QList<QWidget*> m_activated;
};

} // namespace testsupport
