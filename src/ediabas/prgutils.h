#pragma once

#include "ediabas/folderfilefinder.h"
#include "ediabas/prgjobentry.h"
#include "ediabas/prgjobinfo.h"
#include "ediabas/prgtable.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QProcessEnvironment>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <memory>

// The ECU folder of the active EDIABAS installation and the readers of the ECU description
// (.prg) files in it. The folder is one process-wide value, replaced on the GUI thread and read
// from any thread; every reader opens its file afresh, so all of them are safe on any thread.
// File and ECU names come from remote callers as well: only a bare file name inside the folder
// is ever opened.
class PRGUtils
{
public:
    // Everything the folder resolution looks at; current() takes them from the settings, the
    // loaded API library, the environment and the platform.
    struct EcuPathInputs
    {
        QString implementation; // setting "ediabas"/"implementation"
        QString detectedPath; // setting "ediabas"/"detectedPath"
        QString loadedLibraryPath; // the mapped API library, empty when none
        QString applicationDir; // folder of the executable
        QProcessEnvironment environment;
        QStringList bmwDefaultFolders; // tried after the environment in BMW mode
        QString lastResortFolder; // when nothing else is found

        static EcuPathInputs current();
    };

    // Which rule found the folder.
    enum class EcuFolderSource { BmwIni, EdiabasLibConfig, Fallback };

    // A copy of the process-wide folder; the first call resolves it.
    static QString ecuPath();
    // How the process-wide folder was found; resolves it on the first call as ecuPath does.
    static EcuFolderSource ecuPathSource();
    // Resolve the folder now, store it as the process-wide one and return it.
    static QString resolveEcuPath();
    static QString resolveEcuPath(const EcuPathInputs& inputs);
    // The resolution alone, storing nothing.
    static QString findEcuFolder(const EcuPathInputs& inputs);
    static QString findEcuFolder(const EcuPathInputs& inputs, EcuFolderSource* source);

    // ECU name with or without ".prg", matched without regard to case.
    static QString prgFilePath(const QString& ecuName);
    static QString prgFilePath(const QString& folder, const QString& ecuName);
    static QString readPrgDescription(const QString& ecuName);
    static QString readPrgDescription(const QString& folder, const QString& ecuName);
    // The info block's first line, LF included.
    static QString readEcuDescription(const QString& ecuName);
    static QString readEcuDescription(const QString& folder, const QString& ecuName);

    // fileName is the file's name in the folder (ECU name and ".prg"), matched without regard to
    // case like every ECU name.
    static QHash<QString, PrgJobInfo> readJobDescriptions(const QString& folder,
                                                          const QString& fileName);
    static QStringList listJobNames(const QString& folder, const QString& fileName);
    static QList<PrgJobEntry> readJobInfos(const QString& folder, const QString& fileName);
    static QStringList listTableNames(const QString& folder, const QString& fileName);
    // Null when the file or the table (name compared exactly) is missing or unreadable.
    static std::unique_ptr<PRGTable> readTable(const QString& folder, const QString& fileName,
                                               const QString& tableName);

    // Accepts only a plain file name: no folder part, no drive, no "..", no control character.
    static bool isBareFileName(const QString& name);
    // The path of the first of names in the folder, matched without regard to case (exact
    // spellings first); empty when none exists or a name is not a bare file name.
    static QString fileInFolder(const QString& folder, const QStringList& names);

private:
    static PRGUtils& instance();
    void store(const QString& folder, EcuFolderSource source);
    // Resolves the folder on the first call; the lock guards both members.
    void ensureResolved();

    mutable QReadWriteLock m_lock;
    QString m_ecuFolder;
    EcuFolderSource m_source = EcuFolderSource::Fallback;
    bool m_resolved = false;
    QMutex m_firstResolve; // one resolution when several threads ask first at once
    FolderFileFinder m_finder;
};
