#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// Finds files in a folder by name without regard to case, as Windows does: ECU lists and the
// ECU description files of an installation often differ in case ("MSD80" and "msd80.prg"). An
// exact spelling is tried first; otherwise the folder's listing is used, kept until the folder
// changes. Thread-safe.
class FolderFileFinder
{
public:
    // folder + "/" + the stored name of the first of names that exists (exact spellings before
    // any case-blind match), or empty. Names must be bare file names; the caller checks them.
    QString find(const QString& folder, const QStringList& names);

private:
    struct Listing
    {
        QDateTime folderModified;
        QDateTime listedAt;
        QHash<QString, QString> byLowerName; // first stored name of each lower-cased name
    };

    static Listing list(const QString& folder, const QDateTime& modified);
    static QString lookUp(const Listing& listing, const QString& folder, const QStringList& names);

    QMutex m_lock;
    QHash<QString, Listing> m_listings;
};
