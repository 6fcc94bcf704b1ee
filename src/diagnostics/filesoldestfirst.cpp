/*
 * Lists the matching files of a folder by modification time, oldest first, as absolute paths.
 */
#include "diagnostics/filesoldestfirst.h"

#include <QFileInfo>

#include <algorithm>

namespace kovra {

QStringList filesOldestFirst(const QString& folder, const QString& pattern, QDir::Filters filters)
{
    QFileInfoList entries = QDir(folder).entryInfoList({ pattern }, filters);
    // Files with equal times keep the name order that QDir returned, so the result is repeatable.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    QStringList paths;
    paths.reserve(entries.size());
    for (const QFileInfo& entry : entries)
        paths << entry.absoluteFilePath();
    return paths;
}

} // namespace kovra
