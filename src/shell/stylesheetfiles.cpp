/*
 * Lists the style sheets of a folder, prepares their names for a menu and loads a sheet as text.
 */
#include "shell/stylesheetfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace StyleSheetFiles {

QList<Entry> list(const QString& folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList({ QStringLiteral("*.qss") }, QDir::Files,
                                                           QDir::Name | QDir::IgnoreCase);
    QList<Entry> entries;
    entries.reserve(files.size());
    for (const QFileInfo& file : files) {
        QString name = file.fileName();
        // The name filter guarantees the four characters cut here: "dark.qss" becomes "dark".
        name.chop(4);
        entries.append({ name, file.filePath() });
    }
    return entries;
}

QString menuText(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

bool read(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = file.readAll();
    // A failure part-way through also returns false before text is assigned, so no half-read sheet
    // gets out.
    if (file.error() != QFileDevice::NoError)
        return false;
    *text = QString::fromUtf8(bytes);
    return true;
}

} // namespace StyleSheetFiles
