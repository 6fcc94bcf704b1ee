#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Watches the saved-scan file and asks for one reload 300 ms after the last of a burst of
// changes. Watches the current directory while the file's folder is missing, so the folder's
// creation is noticed. GUI thread.
class ScanFileWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 300;

    explicit ScanFileWatcher(const QString& scanPath, QObject* parent = nullptr);

    // (Re)adds the watches; a replaced file loses its watch, so this runs before each reload.
    void watch();
    // Restarts the reload delay.
    void poke();

    QStringList watchedPaths() const;

signals:
    void reloadRequested();

private:
    QString m_scanPath;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_timer = nullptr;
};
