#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the terminal's interrupt and the system's termination request into a Qt signal, so the
// program closes its window and shuts down in order instead of dying mid-write. A second
// request while that runs ends the process at once. Off Linux this never fires. GUI thread;
// one instance per process.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
