/*
 * Holds a claim identified by an id, where 0 means empty. Moving copies the fields and resets the
 * source, so one object at a time releases a given id.
 */
#include "jobservices/joblease.h"

#include "jobservices/jobservice.h"

#include <utility>

JobLease::JobLease(JobService* service, uint64_t id, const JobKey& key, JobLeaseMode mode)
    : m_service(service)
    , m_id(id)
    , m_key(key)
    , m_mode(mode)
{
}

JobLease::JobLease(JobLease&& other) noexcept
    : m_service(std::move(other.m_service))
    , m_id(other.m_id)
    , m_key(std::move(other.m_key))
    , m_mode(other.m_mode)
{
    other.reset();
}

JobLease& JobLease::operator=(JobLease&& other) noexcept
{
    if (this == &other)
        return *this;
    // The lease held so far goes back first; otherwise its id would be overwritten and not
    // released.
    release();
    m_service = std::move(other.m_service);
    m_id = other.m_id;
    m_key = std::move(other.m_key);
    m_mode = other.m_mode;
    other.reset();
    return *this;
}

JobLease::~JobLease()
{
    release();
}

void JobLease::release()
{
    if (m_id == 0)
        return;
    // The fields are emptied before the call, so a second release() during it finds id 0 and
    // returns.
    const uint64_t id = m_id;
    JobService* service = m_service.data();
    reset();
    if (service)
        service->release(id);
}

bool JobLease::setArgument(const QString& argument)
{
    if (m_id == 0 || m_mode == JobLeaseMode::Observe)
        return false;
    JobService* service = m_service.data();
    if (!service)
        return false;
    return service->setArgument(m_id, argument.toStdString());
}

void JobLease::reset()
{
    m_service.clear();
    m_id = 0;
    m_key = JobKey();
    m_mode = JobLeaseMode::Run;
}
