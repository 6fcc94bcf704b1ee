#include "translation/translationmanagerservice.h"

#include "ediabas/bivtopoconverter.h"
#include "translation/translationsettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TranslationManagerService::TranslationManagerService(QObject* parent)
    : QObject(parent)
{
}

QString TranslationManagerService::translationsDir()
{
    return QDir::current().absoluteFilePath(
        QString::fromLatin1(TranslationSettings::kCatalogueFolder));
}

QStringList TranslationManagerService::findTxtFiles()
{
    QStringList files
        = QDir(translationsDir())
              .entryList({ QStringLiteral("custom_jobs*.txt"), QStringLiteral("jobs_all*.txt") },
                         QDir::Files);
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

bool TranslationManagerService::convertTxtToPoNow()
{
    emit logLine(QStringLiteral("=== txt -> po conversion ==="));
    const QString dirPath = translationsDir();
    const QDir dir(dirPath);
    if (!dir.exists()) {
        emit logLine(QStringLiteral("ERROR: translations dir not found: %1").arg(dirPath));
        return false;
    }
    const QStringList files = findTxtFiles();
    if (files.isEmpty()) {
        emit logLine(QStringLiteral("No source .txt files found in %1").arg(dirPath));
        return false;
    }
    BivToPoConverter converter;
    bool allWritten = true;
    int n = 0;
    for (const QString& file : files) {
        const QString poName = QFileInfo(file).baseName() + QStringLiteral(".po");
        emit logLine(QStringLiteral("%1 -> %2").arg(file, poName));
        if (!converter.convert(dir.filePath(file), dir.filePath(poName))) {
            emit logLine(QStringLiteral("ERROR: cannot convert %1 to %2").arg(file, poName));
            allWritten = false;
        }
        emit progressChanged(++n, static_cast<int>(files.size()));
    }
    emit logLine(QStringLiteral("txt -> po done (%1 files)").arg(files.size()));
    return allWritten;
}
