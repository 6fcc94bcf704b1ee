#pragma once

#include "jobs/jobkey.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class JobService;

enum class JobLeaseMode : int { Run = 0, Observe = 1 };

// A claim on a job held by a view, a logging session or a remote client. It releases itself when
// destroyed. Not safe to use from two threads at once: it belongs to one holder.
class JobLease
{
public:
    JobLease() = default;
    JobLease(JobLease&& other) noexcept;
    // Releases the lease this object held before taking over the other one.
    JobLease& operator=(JobLease&& other) noexcept;
    JobLease(const JobLease&) = delete;
    JobLease& operator=(const JobLease&) = delete;
    ~JobLease();

    bool isValid() const { return m_id != 0; }
    const JobKey& key() const { return m_key; }
    JobLeaseMode mode() const { return m_mode; }

    void release();
    // Changes the argument that every holder of the key shares; false for an empty or Observe
    // lease, or once the service is gone.
    bool setArgument(const QString& argument);

private:
    friend class JobService;
    JobLease(JobService* service, uint64_t id, const JobKey& key, JobLeaseMode mode);
    void reset();

    QPointer<JobService> m_service;
    uint64_t m_id = 0;
    JobKey m_key;
    JobLeaseMode m_mode = JobLeaseMode::Run;
};
