/*
 * Finds the on-disk spelling of a path and keeps relative names below a folder. matchPathCase()
 * goes through the components from left to right and lists a folder only where the written name
 * doesn't exist; on Windows it does nothing. joinInside() relies on stripLeadingClimbs() after
 * cleaning the path.
 */
#include "inpaengine/src/base/path_case.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Inpa {

#if defined(Q_OS_WIN)

QString matchPathCase(const QString& path)
{
    return path;
}

#else

namespace {

// The entry of folder whose name equals name ignoring case; the first in name order when several
// do, so the answer never depends on the listing order.
QString findIgnoringCase(const QString& folder, const QString& name)
{
    const QStringList entries
        = QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

} // namespace

QString matchPathCase(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done = absolute ? QStringLiteral("/") : QString();
    auto join = [](const QString& folder, const QString& name) {
        if (folder.isEmpty())
            return name;
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const QString asWritten = join(done, part);
        // "." and ".." are never looked up, because the listing leaves them out and the search
        // would fail.
        if (part == QLatin1String(".") || part == QLatin1String("..")
            || QFileInfo::exists(asWritten)) {
            done = asWritten;
            continue;
        }
        const QString found = findIgnoringCase(done, part);
        if (found.isEmpty()) {
            // Nothing below a missing component can exist: the rest stays as written.
            QString rest = asWritten;
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                rest = join(rest, parts.at(j));
            return rest;
        }
        // Later components are looked up below the corrected name: with CFGDAT on disk,
        // "cfgdat/inpa.ini" continues in CFGDAT.
        done = join(done, found);
    }
    return done;
}

#endif

QString stripLeadingClimbs(QString path)
{
    // Repeats because removing one prefix can expose another: "/../../a" becomes "../../a", then
    // "../a", then "a". A name such as "..a" is kept.
    for (;;) {
        if (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        else if (path == QLatin1String(".."))
            path.clear();
        else if (path.startsWith(QLatin1String("../")))
            path.remove(0, 3);
        else
            return path;
    }
}

QString joinInside(const QString& folder, const QString& path)
{
    // Cleaning first moves every climb to the front, where it can be stripped: "a/../../b" becomes
    // "../b" and ends up as folder + "/b".
    return QDir::cleanPath(folder + QLatin1Char('/') + stripLeadingClimbs(QDir::cleanPath(path)));
}

} // namespace Inpa
