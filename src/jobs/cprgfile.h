#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QMetaType>
#include <QObject>

#include <string>

// The job list of one ECU description file. Owns its jobs. Made by the job list reader on its
// caller's thread and then used by one thread at a time; copies cross threads.
class CPRGFile : public QObject
{
    Q_OBJECT
public:
    std::string ecu;
    std::string ecuDescription;
    QList<CJob*> jobs;

    CPRGFile();
    // A parentless copy owning copies of every job, so it outlives the original.
    CPRGFile(const CPRGFile& other);
    CPRGFile& operator=(const CPRGFile&) = delete;
    ~CPRGFile() override;

    void addJob(CJob* job) { jobs.append(job); }
    void insertJob(int index, CJob* job) { jobs.insert(index, job); }
    CJob* jobAt(int index) const { return jobs.at(index); }
    int jobCount() const { return static_cast<int>(jobs.size()); }
};

Q_DECLARE_METATYPE(CPRGFile)
