#pragma once

#include "ediabas/prgjobinfo.h"
#include "jobsim/simprgtable.h"

#include <QString>

#include <optional>

// What the job families read of an ECU's description file. Names are matched after trimming and
// without regard to case; answers are copies, so they outlive any lock of the implementation.
class SimPrgSource
{
public:
    virtual ~SimPrgSource() = default;

    // Empty when the ECU has no description file or it declares no such job.
    virtual std::optional<PrgJobInfo> jobInfo(const QString& ecu, const QString& job) = 0;
    // The empty table when the file has no such table or it cannot be read.
    virtual SimPrgTable table(const QString& ecu, const QString& tableName) = 0;
};
