/*
 * Copies and frees a job list; each copy duplicates the jobs, so every list deletes only its own.
 */
#include "jobs/cprgfile.h"

CPRGFile::CPRGFile() = default;

CPRGFile::CPRGFile(const CPRGFile& other)
    : QObject(nullptr)
    , ecu(other.ecu)
    , ecuDescription(other.ecuDescription)
{
    jobs.reserve(other.jobs.size());
    for (const CJob* job : other.jobs)
        jobs.append(new CJob(*job));
}

CPRGFile::~CPRGFile()
{
    qDeleteAll(jobs);
}
