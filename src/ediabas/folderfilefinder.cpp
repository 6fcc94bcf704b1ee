#include "ediabas/folderfilefinder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Folders are few (the ECU folder, now and then another); a full cache means folders came and
// went, and is simply dropped.
constexpr qsizetype kMaxFolders = 16;
// A listing taken this soon after the folder's last change may have missed a file written in the
// same instant (times are in milliseconds), so a name it lacks is looked for again.
constexpr qint64 kSettleMs = 2000;

} // namespace

QString FolderFileFinder::find(const QString& folder, const QStringList& names)
{
    if (folder.isEmpty() || names.isEmpty())
        return {};
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return {};
    const QDateTime modified = folderInfo.lastModified();
    {
        QMutexLocker lock(&m_lock);
        const auto cached = m_listings.constFind(folder);
        if (cached != m_listings.constEnd() && cached->folderModified == modified) {
            const QString path = lookUp(*cached, folder, names);
            if (!path.isEmpty() || cached->folderModified.msecsTo(cached->listedAt) > kSettleMs)
                return path;
        }
    }
    // Listed without the lock: a big folder takes a while, and other readers need not wait.
    const Listing fresh = list(folder, modified);
    const QString path = lookUp(fresh, folder, names);
    QMutexLocker lock(&m_lock);
    if (m_listings.size() >= kMaxFolders)
        m_listings.clear();
    m_listings.insert(folder, fresh);
    return path;
}

FolderFileFinder::Listing FolderFileFinder::list(const QString& folder, const QDateTime& modified)
{
    Listing listing;
    listing.folderModified = modified;
    listing.listedAt = QDateTime::currentDateTimeUtc();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString& name : files) {
        const QString lower = name.toLower();
        if (!listing.byLowerName.contains(lower))
            listing.byLowerName.insert(lower, name);
    }
    return listing;
}

QString FolderFileFinder::lookUp(const Listing& listing, const QString& folder,
                                 const QStringList& names)
{
    for (const QString& name : names) {
        const auto stored = listing.byLowerName.constFind(name.toLower());
        if (stored == listing.byLowerName.constEnd())
            continue;
        // The listing may be older than a removal made within the same millisecond.
        const QString path = folder + QLatin1Char('/') + *stored;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
