#pragma once

#include "jobservices/joblease.h"

// A view that keeps the lease of its job itself (and releases it when it is closed).
class JobLeaseOwner
{
public:
    virtual ~JobLeaseOwner() = default;
    virtual void adoptLease(JobLease lease) = 0;
};
