#pragma once

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobservices/joblease.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>

class JobService;
class QWidget;

// The registry of open job views and the one way to open one. The main window installs the
// functions that make and raise views, so this class knows no window classes. GUI thread only.
class JobViews : public QObject
{
    Q_OBJECT
public:
    // A fixed type makes any int cast to a kind defined; callers check the value, not the cast.
    enum Kind : int { Graphs = 0, LineStripUnified = 1 };

    // Makes, hosts and shows a view for the job, or returns null; it registers nothing and
    // leaves the lease to JobViews.
    using CreateViewFunction = std::function<QWidget*(const CJob&, JobViews::Kind, const JobKey&)>;
    using RaiseViewFunction = std::function<void(QWidget*)>;

    struct ViewEntry
    {
        JobKey key;
        Kind kind = Graphs;
        JobLeaseMode mode = JobLeaseMode::Run;
        QPointer<QWidget> view; // live while not null
    };

    static JobViews* instance();
    static QString kindName(Kind kind);
    // What a view of the job is called in its title: the job's key; for a virtual key with a
    // virtual name "<job> (<virtual name>)".
    static QString viewName(const CJob& job, const JobKey& key);

    explicit JobViews(JobService* service, QObject* parent = nullptr);
    ~JobViews() override;

    void setViewFactories(CreateViewFunction createView, RaiseViewFunction raiseView);

    // Raises the open view of the same key, kind and mode, or makes a new one holding a fresh
    // lease. A key with an empty job part is derived from the job. Null on failure.
    QWidget* open(const CJob& job, Kind kind, JobLeaseMode mode, const JobKey& key = JobKey());
    // An empty key is taken as it is, so it finds nothing.
    QWidget* findView(const JobKey& key, Kind kind, JobLeaseMode mode) const;

private:
    JobService* m_service;
    CreateViewFunction m_createView;
    RaiseViewFunction m_raiseView;
    QList<ViewEntry> m_views;
    log4cplus::Logger m_logger;
};
