/*
 * Keeps one process-wide path behind a mutex: the setter stores it in absolute form and the query
 * puts its argument in the same form, so a relative and an absolute spelling match.
 */
#include "jobdb/openjobdatabase.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_mutex;
QString s_path; // absolute; guarded by s_mutex

} // namespace

QString openJobDatabasePath()
{
    QMutexLocker lock(&s_mutex);
    return s_path;
}

void setOpenJobDatabasePath(const QString& path)
{
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&s_mutex);
    s_path = absolute;
}

bool isOpenJobDatabase(const QString& path)
{
    const QString open = openJobDatabasePath();
    return !open.isEmpty() && !path.isEmpty() && QFileInfo(path).absoluteFilePath() == open;
}
