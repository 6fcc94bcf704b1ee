/*
 * Implements how a job is copied, moved, compared and edited. The assignments list the fields by
 * hand, so a new field must be added to the copy, to the move and to the clearing after it, or it
 * is silently lost.
 */
#include "jobs/cjob.h"

CJob::CJob(const std::string& ecuName, const std::string& job)
    : ecu(ecuName)
    , jobName(job)
{
}

// Starts from default members and leaves the work to move assignment, so the source ends up
// cleared here too.
CJob::CJob(CJob&& other) noexcept
{
    *this = std::move(other);
}

CJob& CJob::operator=(const CJob& other)
{
    if (this == &other)
        return *this;
    ecu = other.ecu;
    ecuDescription = other.ecuDescription;
    jobName = other.jobName;
    displayName = other.displayName;
    comment = other.comment;
    results = other.results;
    endTime = other.endTime;
    duration = other.duration;
    serialWait = other.serialWait;
    status = other.status;
    // errorText stays the target's own.
    argument = other.argument;
    telegram = other.telegram;
    virtualName = other.virtualName;
    virtualDescription = other.virtualDescription;
    requestorId = other.requestorId;
    return *this;
}

CJob& CJob::operator=(CJob&& other) noexcept
{
    // Without this test a self-move would run into the clearing below and wipe the job.
    if (this == &other)
        return *this;
    ecu = std::move(other.ecu);
    ecuDescription = std::move(other.ecuDescription);
    jobName = std::move(other.jobName);
    displayName = std::move(other.displayName);
    comment = std::move(other.comment);
    results = std::move(other.results);
    endTime = other.endTime;
    duration = other.duration;
    serialWait = other.serialWait;
    status = other.status;
    errorText = std::move(other.errorText);
    argument = std::move(other.argument);
    telegram = std::move(other.telegram);
    virtualName = std::move(other.virtualName);
    virtualDescription = std::move(other.virtualDescription);
    requestorId = std::move(other.requestorId);
    // A moved-from string is only in some valid state; clearing leaves the source as a
    // default-constructed job.
    other.ecu.clear();
    other.ecuDescription.clear();
    other.jobName.clear();
    other.displayName.clear();
    other.comment.clear();
    other.results.clear();
    other.endTime = 0;
    other.duration = 0;
    other.serialWait = 0;
    other.status = 0;
    other.errorText.clear();
    other.argument.clear();
    other.telegram.clear();
    other.virtualName.clear();
    other.virtualDescription.clear();
    other.requestorId.clear();
    return *this;
}

// The virtual name wins: jobName "A" with virtualName "B" gives "B", and "A" when virtualName is
// empty.
QString CJob::key() const
{
    return QString::fromStdString(virtualName.empty() ? jobName : virtualName);
}

// Identity only: two runs of one job with different arguments or results compare equal.
bool CJob::operator==(const CJob& other) const
{
    return ecu == other.ecu && key() == other.key();
}

// The index must lie in 0 to resultCount() - 1; later results move down by one.
void CJob::removeResult(int index)
{
    results.erase(results.begin() + index);
}

void CJob::replaceResult(CJobResult result, int index)
{
    results[static_cast<size_t>(index)] = std::move(result);
}
