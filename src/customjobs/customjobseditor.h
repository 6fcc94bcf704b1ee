#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

class CJob;

// The custom jobs of "config/customjobs.xml": virtual jobs over a real job of an ECU. Each call
// reads the file afresh, so callers keep the store on the stack. Any thread: the writers hold
// one process-wide lock across their read, change and write, so two stores never lose each
// other's change, and the file is replaced whole, so a reader sees the old or the new one.
class CustomJobsEditor
{
public:
    CustomJobsEditor();

    // The jobs whose "ecu" attribute equals the name exactly (case matters), in file order.
    QList<CJob> getCustomJobs(const QString& ecu);
    // Every custom job of the file, in file order.
    QList<CJob> getCustomJobs();

    // The writers return true only when the file was written. They never create the file, nor
    // write one without a root element; a failed write leaves the old file whole.
    // Puts the job just before the first custom job of its ECU, else first of all.
    bool addJobAndSave(const CJob& job);
    // Replaces every element of the job's ECU, job name and virtual name; only comment and
    // argument can change so.
    bool updateJobAndSave(const CJob& job);
    // Removes every element of the job's ECU, job name and virtual name.
    bool delJobAndSave(const CJob& job);

    // The "customjob" element of the job in the store's document.
    QDomElement makeJobElement(const CJob& job);

private:
    bool loadDocument(const char* missingFormat);
    // The "customjob" elements below the root; logs their number under the reader's words.
    QList<QDomElement> jobElements(const char* countFormat);
    // The loaded document's elements for a writer, or false when it has nothing to write into.
    bool loadForWriting(QList<QDomElement>& elements);
    bool save();
    // Replaces or removes every element matching the job, then saves.
    bool changeMatching(const CJob& job, bool remove);
    QList<CJob> readJobs(const QString* ecu);

    QDomDocument document;
    QString path;
    log4cplus::Logger logger;
};
