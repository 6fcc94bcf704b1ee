#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Makes a fresh temporary folder the current directory while alive; singletons that fix their
// paths at first use ("kovra.ini", "config/") then land in it.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file below the folder, creating sub-folders; returns its full path.
    QString writeFile(const QString& relativePath, const QByteArray& content) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace testsupport
