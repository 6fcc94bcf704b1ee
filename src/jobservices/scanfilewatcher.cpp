/*
 * Turns file system notices into one delayed reload signal. The first watch() creates the watcher
 * and the timer; before that poke() does nothing and no paths are reported. Each notice restarts
 * the single-shot timer, and when it runs out the watches are renewed before the signal goes out.
 */
#include "jobservices/scanfilewatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

ScanFileWatcher::ScanFileWatcher(const QString& scanPath, QObject* parent)
    : QObject(parent)
    , m_scanPath(scanPath)
{
}

void ScanFileWatcher::watch()
{
    const QString folder = QFileInfo(m_scanPath).absolutePath();
    const QString current = QDir::current().absolutePath();
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kReloadDelayMs);
        connect(m_timer, &QTimer::timeout, this, [this] {
            watch();
            emit reloadRequested();
        });
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ScanFileWatcher::poke);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ScanFileWatcher::poke);
    }
    const QStringList directories = m_watcher->directories();
    if (QFileInfo::exists(folder)) {
        if (!directories.contains(folder))
            m_watcher->addPath(folder);
        if (current != folder && directories.contains(current))
            m_watcher->removePath(current);
    } else if (!directories.contains(current)) {
        m_watcher->addPath(current);
    }
    // QFileSystemWatcher takes only paths that exist, so a missing file waits for a later call.
    if (QFileInfo::exists(m_scanPath) && !m_watcher->files().contains(m_scanPath))
        m_watcher->addPath(m_scanPath);
}

void ScanFileWatcher::poke()
{
    if (m_timer)
        m_timer->start();
}

QStringList ScanFileWatcher::watchedPaths() const
{
    return m_watcher ? m_watcher->directories() + m_watcher->files() : QStringList();
}
