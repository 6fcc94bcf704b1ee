/*
 * Keeps a list of opened job views and gives out windows from it. open() settles the key, looks
 * for a live view with the same key, kind and mode, and otherwise takes a lease and has the
 * installed factory build a window, which then carries the lease. Entries hold QPointers, so a
 * destroyed window empties its entry by itself. setViewFactories() has to come before the first
 * open() that needs a new window.
 */
#include "jobservices/jobviews.h"

#include "diagnostics/logformat.h"
#include "jobservices/jobleaseholder.h"
#include "jobservices/jobleaseowner.h"
#include "jobservices/jobservice.h"

#include <QWidget>

#include <utility>

namespace {
constexpr char kLoggerName[] = "JobViews";
}

JobViews* JobViews::instance()
{
    // Created on first use and never deleted, so no destructor runs at program exit.
    static JobViews* const s_instance = new JobViews(JobService::instance());
    return s_instance;
}

QString JobViews::kindName(Kind kind)
{
    switch (kind) {
    case Graphs:
        return QStringLiteral("Graphs");
    case LineStripUnified:
        return QStringLiteral("LineStripUnified");
    }
    return QString();
}

QString JobViews::viewName(const CJob& job, const JobKey& key)
{
    // A virtual job's key is its virtual name already; the job it runs goes in front of it.
    if (key.isVirtual && !job.virtualName.empty())
        return QStringLiteral("%1 (%2)").arg(QString::fromStdString(job.jobName),
                                             QString::fromStdString(job.virtualName));
    return job.key();
}

JobViews::JobViews(JobService* service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

JobViews::~JobViews() = default;

void JobViews::setViewFactories(CreateViewFunction createView, RaiseViewFunction raiseView)
{
    m_createView = std::move(createView);
    m_raiseView = std::move(raiseView);
}

QWidget* JobViews::open(const CJob& job, Kind kind, JobLeaseMode mode, const JobKey& key)
{
    const JobKey k = key.job.isEmpty() ? JobKey::forJob(job) : key;
    if (k.job.isEmpty()) {
        KLOG_WARN(m_logger, "open: job without a name");
        return nullptr;
    }
    // A view registered under another job's key would later be raised for that other job.
    if (!k.matches(job)) {
        KLOG_WARN(m_logger, "open: key %S is not this job's", k.toString());
        return nullptr;
    }

    if (QWidget* open = findView(k, kind, mode)) {
        KLOG_DEBUG(m_logger, "raise %S %S", k.toString(), kindName(kind));
        // Raising is optional: without a raise function the existing view is still returned and no
        // second one is made.
        if (m_raiseView)
            m_raiseView(open);
        return open;
    }

    if (!m_createView) {
        KLOG_WARN(m_logger, "open: no window host");
        return nullptr;
    }

    // A Run lease taken here queues the job before the view exists.
    JobLease lease = m_service->acquire(job, QStringLiteral("view:") + kindName(kind), mode);
    if (!lease.isValid())
        return nullptr;

    QWidget* view = m_createView(job, kind, k);
    if (!view) {
        KLOG_WARN(m_logger, "open: host made no window for %S", k.toString());
        return nullptr; // the lease goes with this scope
    }

    // The lease has to outlast this call, so it moves into the view itself or into a holder made
    // for the view.
    if (auto* owner = dynamic_cast<JobLeaseOwner*>(view))
        owner->adoptLease(std::move(lease));
    else
        new JobLeaseHolder(std::move(lease), view);

    // Entries of destroyed views are dropped here, when a new one is added; until then findView()
    // passes over them.
    m_views.removeIf([](const ViewEntry& entry) { return entry.view.isNull(); });
    m_views.append(ViewEntry{ k, kind, mode, QPointer<QWidget>(view) });
    KLOG_DEBUG(m_logger, "opened %S %S", k.toString(), kindName(kind));
    return view;
}

QWidget* JobViews::findView(const JobKey& key, Kind kind, JobLeaseMode mode) const
{
    for (const ViewEntry& entry : m_views) {
        if (!entry.view.isNull() && entry.kind == kind && entry.mode == mode && entry.key == key)
            return entry.view.data();
    }
    return nullptr;
}
