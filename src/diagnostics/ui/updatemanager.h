#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// One update check from start to end, made per check; it deletes itself once it has emitted
// finished(). Its parent is the application object and it only watches the window that asked,
// so closing that window does not cut the check short. GUI thread.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    // An automatic check (manual false) returns null and checks nothing while
    // "updates"/"checkAtStartup" is off. The check starts from the event loop, so the caller can
    // connect to finished() first.
    static UpdateManager* checkForUpdates(bool manual, QWidget* parentWindow);

    UpdateManager(bool manual, QWidget* parentWindow);

    bool isManual() const { return m_manual; }
    // Null once the window that asked is gone.
    QWidget* parentWindow() const { return m_parentWindow; }

signals:
    void finished();

private:
    void check();
    void checkFailed(const QString& reason);
    void end();
    QWidget* dialogParent() const;

    bool m_manual = false;
    QPointer<QWidget> m_parentWindow;
    bool m_ended = false;
};
