/*
 * Switches the process to a temporary current folder, writes files below it, and returns to the
 * previous folder at the end.
 */
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

TempWorkDir::TempWorkDir()
    : m_previous(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    // Runs before m_dir is destroyed, so the folder is no longer current when it is deleted.
    QDir::setCurrent(m_previous);
}

QString TempWorkDir::writeFile(const QString& relativePath, const QByteArray& content) const
{
    const QString full = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return full;
}

} // namespace testsupport
