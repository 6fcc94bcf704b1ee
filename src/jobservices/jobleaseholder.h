#pragma once

#include "jobservices/joblease.h"

#include <QObject>

// Keeps the lease of a view that is not a JobLeaseOwner: made as the view's child named
// "jobLease", so the lease goes when Qt destroys the view.
class JobLeaseHolder : public QObject
{
public:
    JobLeaseHolder(JobLease lease, QObject* parent);

    const JobLease& lease() const { return m_lease; }

private:
    JobLease m_lease;
};
