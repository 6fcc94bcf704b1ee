#pragma once

#include "ediabas/prgjobinfo.h"

#include <QHash>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>

class CJob;
class CPRGFile;
class JobListFileReader;
class PerfTimer;

// One row of the job lists: what the list shows and where its job sits in the job list.
struct EcuJobEntry
{
    QString text;
    QString jobName; // upper-cased
    int prgIndex = -1;
    QString translated; // the German display name; empty without a translation
    bool highlight = false; // custom jobs
};

// The job list of the ECU selected in the job list window: its jobs with the ECU's custom jobs
// in front, the job descriptions and the names of the table-argument values. GUI thread.
class EcuJobSet
{
public:
    // Job name (upper-cased) to its display text; empty when there is none.
    using JobNameTranslation = std::function<QString(const QString&)>;

    EcuJobSet();
    ~EcuJobSet();
    EcuJobSet(const EcuJobSet&) = delete;
    EcuJobSet& operator=(const EcuJobSet&) = delete;

    // Replaces the loaded list. Names ending in "_SERIAL" come from "jobs/serialjobs"; others
    // from the ECU's .prg. Uses only the reader's job-list calls, never its ECU map.
    void load(JobListFileReader& reader, const QString& ecuName,
              const JobNameTranslation& translate);

    // Null while nothing is loaded, and for a serial ECU without a BIV file.
    CPRGFile* prgFile() const { return m_prgFile.get(); }
    int jobCount() const;
    // Null when the index is outside the list.
    const CJob* jobAt(int index) const;
    int customJobCount() const { return static_cast<int>(m_customJobs.size()); }
    const QList<EcuJobEntry>& ecuJobs() const { return m_ecuJobs; }
    const QList<EcuJobEntry>& customJobs() const { return m_customJobs; }
    const QHash<QString, PrgJobInfo>& jobInfos() const { return m_jobInfos; }
    const QHash<QString, QString>& tableArgNames() const { return m_tableArgNames; }

    // True when the SGBD job behind the entry at the index takes arguments; jobs without a
    // description never count as taking any.
    bool takesArguments(int index) const;

    // Lower-cased argument value (with and without "0x") to result name, from a table's text.
    static QHash<QString, QString> parseTableArgNames(const QString& tableText);
    // The trimmed pattern taken literally, ignoring case, anywhere in one of the texts.
    static bool matchesFilter(const QString& pattern, const QStringList& texts);

private:
    void readDescriptions(const QString& ecuName);

    std::unique_ptr<CPRGFile> m_prgFile;
    QList<EcuJobEntry> m_ecuJobs;
    QList<EcuJobEntry> m_customJobs;
    QHash<QString, PrgJobInfo> m_jobInfos;
    QHash<QString, QString> m_tableArgNames;
    std::unique_ptr<PerfTimer> m_createPrgTimer;
    std::unique_ptr<PerfTimer> m_readDescriptionsTimer;
    std::unique_ptr<PerfTimer> m_readTableTimer;
    log4cplus::Logger m_logger;
};
