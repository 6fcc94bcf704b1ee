#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <memory>

class CJob;
class CPRGFile;
class QRegularExpression;

// Reads job lists from the job-info text of ECU description files, from BIV job-info files
// with their custom-job files and from comma job lists, and keeps the ECU list with its
// one-line descriptions. Not locked: the ECU-map fillers and queries must not overlap, and the
// job-list calls only read the translation table, fixed at construction. All files are looked
// up relative to the current directory unless a folder is given.
class JobListFileReader
{
public:
    JobListFileReader();
    virtual ~JobListFileReader();

    JobListFileReader(const JobListFileReader&) = delete;
    JobListFileReader& operator=(const JobListFileReader&) = delete;

    // The jobs of prgName + ".prg" in the ECU folder. Never null; the caller owns the result.
    CPRGFile* createPrgFromPrg(QString prgName, bool filter);
    // The custom jobs, then the jobs of directory/fileName. Null when that file cannot be
    // opened; otherwise the caller owns the result.
    CPRGFile* createPrgFromCustomJobBIV(QString fileName, bool filter, QString directory);
    // One job from one job block; never null, the caller owns it.
    CJob* parseJob(QString& block);

    // biv true: the ECU line of every "*.biv" file goes into the ECU map. biv false: every
    // "*.txt" file is read as a comma job list into prgFiles().
    void readBIVsFromdir(QString directory, bool biv);
    // Stores the ECU line of every PRG named in the list file.
    void readFromPrg(const QString& listFile);

    QStringList ecuNames() const;
    QString ecuDescription(QString name) const;

    // What the comma job lists gave; owned by the reader and deleted with it.
    const QList<CPRGFile*>& prgFiles() const { return m_prgFiles; }
    QString lastEcuName() const { return m_lastEcuName; }
    QString lastEcuDescription() const { return m_lastEcuDescription; }

    // A non-empty translation of a job name, else an empty text.
    QString translation(const QString& jobName) const;

    static constexpr char kTranslationsFile[] = "translations.txt";
    static constexpr char kIncludeFilterFile[] = "job_filter_include.txt";
    static constexpr char kCustomJobsFolder[] = "jobs/customjobs";
    static constexpr char kCustomJobsSuffix[] = "_CUSTOMJOBS.BIV";

    // The job blocks of a job-info text, each starting at a line whose key is "JOBNAME"; text
    // before the first one belongs to no job.
    static QStringList splitJobBlocks(const QString& text);

private:
    bool loadTranslations(QHash<QString, QString>& table, const QString& path);
    void readTxtJobList(QString path);
    // Takes the job: filtered out, it is deleted.
    void addPrgJob(CPRGFile& prg, CJob* job, bool filter, const QRegularExpression& includeFilter);
    void addCustomJobs(CPRGFile& prg, const QString& base);

    QList<CPRGFile*> m_prgFiles;
    QString m_lastEcuName;
    QString m_lastEcuDescription;
    log4cplus::Logger m_logger;
    std::unique_ptr<QHash<QString, QString>> m_translations;
    QMap<QString, QString> m_ecuMap;
};
