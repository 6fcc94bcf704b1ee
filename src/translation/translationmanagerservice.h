#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Builds the job-text .po files of the "translations" folder in the current directory from their
// .txt sources. Lives on the thread that made it; conversions are synchronous.
class TranslationManagerService : public QObject
{
    Q_OBJECT
public:
    explicit TranslationManagerService(QObject* parent = nullptr);

    static QString translationsDir();
    // "custom_jobs*.txt" and "jobs_all*.txt", sorted by name ignoring case.
    static QStringList findTxtFiles();

    bool convertTxtToPoNow();

signals:
    void logLine(QString line);
    void progressChanged(int current, int total);
};
