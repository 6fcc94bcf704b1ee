#pragma once

#include "shell/ui/toolhost.h"

#include <QStringList>

namespace testsupport {

// What a tool gets of the main window in a test: a job runner (may be null) and a record of the
// job-list requests; it hosts nothing.
class TestToolHost : public ToolHost
{
public:
    explicit TestToolHost(QRunnerThread* runner = nullptr);

    QWidget* hostWidget() override { return nullptr; }
    QMdiSubWindow* openInHost(QWidget*, Qt::WindowFlags, bool) override { return nullptr; }
    QMdiSubWindow* addSubWindow(QWidget*) override { return nullptr; }
    WindowHandle* addToolWindow(QWidget*, const QString&, const QString&) override
    {
        return nullptr;
    }
    QString currentEcu() const override { return {}; }
    QRunnerThread* runnerThread() const override { return m_runner; }
    GlobalJobReceiver* globalJobReceiver() const override { return nullptr; }
    QString mainStyleSheet() const override { return {}; }
    void showEcuJobs(const QString& ecu) override { shownEcus << ecu; }

    // The ECUs showEcuJobs was asked for, in order.
    QStringList shownEcus;

private:
    QRunnerThread* m_runner;
};

} // namespace testsupport
