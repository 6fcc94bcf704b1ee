/*
 * Ties a lease to the lifetime of a QObject child.
 */
#include "jobservices/jobleaseholder.h"

#include <utility>

JobLeaseHolder::JobLeaseHolder(JobLease lease, QObject* parent)
    : QObject(parent)
    , m_lease(std::move(lease))
{
    setObjectName(QStringLiteral("jobLease"));
}
