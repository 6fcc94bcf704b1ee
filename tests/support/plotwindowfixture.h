#pragma once

#include "jobs/cjob.h"
#include "jobs/jobkey.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class CredentialStore;
class PlotWindow;

namespace testsupport {

class TempWorkDir;

// The plot windows of one test: opened parentless, shown settled when asked, and destroyed with
// every queued job by closeAll (from cleanup). GUI thread.
class PlotWindowFixture
{
public:
    PlotWindowFixture();
    ~PlotWindowFixture();

    // Makes a fresh working folder current, with a job-text catalogue that names
    // "STAT_RPM_WERT" "Engine speed", and an empty in-memory credential store the process-wide
    // one until the fixture goes; call it before anything reads settings, secrets or
    // translations.
    bool makeWorkDir(QString* error);
    const TempWorkDir* work() const { return m_work.get(); }
    CredentialStore* credentials() const { return m_credentials.get(); }

    // Shown windows are 900 x 500 and settled: showing is a resize, and the window's signals stay
    // blocked until it has settled. Null when it never did.
    PlotWindow* open(const CJob& job, const JobKey& key = JobKey(), bool show = true);
    // Opens the window shown and has its table built from the job, published as ended at
    // endTime; null when the table never came.
    PlotWindow* openWithTable(const CJob& job, qint64 endTime);
    void closeAll();

private:
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<CredentialStore> m_credentials;
    QList<QPointer<PlotWindow>> m_windows;
};

} // namespace testsupport
