#include "app/jobcontrolpage.h"

#include <QDir>
#include <QFileInfo>

namespace JobControlPage {

QStringList candidates(const QString& programFolder, const QString& currentFolder)
{
    const QString& a = programFolder;
    const QString& c = currentFolder;
    return {
        a + QStringLiteral("/www/jobcontrol.html"),
        c + QStringLiteral("/src/www/jobcontrol.html"),
        c + QStringLiteral("/www/jobcontrol.html"),
        a + QStringLiteral("/../www/jobcontrol.html"),
        a + QStringLiteral("/../src/www/jobcontrol.html"),
        a + QStringLiteral("/../../www/jobcontrol.html"),
        a + QStringLiteral("/../../src/www/jobcontrol.html"),
    };
}

QString find(const QString& programFolder, const QString& currentFolder)
{
    for (const QString& candidate : candidates(programFolder, currentFolder)) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

} // namespace JobControlPage
