#pragma once

#include "jobs/cjob.h"

#include <QSharedPointer>

class QObject;

// What a live view offers its ring reader. Both job calls arrive on the reader's thread (the
// shared receiver thread): a view copies what it needs and posts the work to its own thread,
// and never blocks waiting for it.
class DataReceiverJobHandler
{
public:
    // One accepted job whose run ended without error.
    virtual void handleJobResult(QSharedPointer<CJob> job) = 0;
    virtual ~DataReceiverJobHandler() = default;
    // The job's result layout differs from the last one seen for its key; called just before
    // handleJobResult for the same job.
    virtual void onNewJob(const CJob& job) { Q_UNUSED(job); }
    // The view itself.
    virtual QObject* handlerObject() = 0;
};
