#include "app/mainwindow.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/jobqueue.h"
#include "jobservices/joblease.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdicolumnplacement.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/ecujobfixture.h"
#include "support/logcollector.h"
#include "support/standinsession.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// One job with a fixed answer, enough for the run-state test to have something to lease.
const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {
  "STATUS_DREHZAHL": { "sets": [[ { "name": "N", "format": "real", "value": 800 } ]] }
} } } })";

// Both texts are looked for at info level and must not turn up at error level.
const QString kExpressionsMissing
    = QStringLiteral("expressions config:config/customexpressions.xml not found!");
const QString kCustomJobsMissing
    = QStringLiteral("customjobs config:config/customjobs.xml not found!");

// The three texts lblRunStatus can show in these tests. The lent text takes precedence over the
// running one, even with a job queued.
const QString kPaused = QStringLiteral("Paused.");
const QString kRunning = QStringLiteral("Running.");
const QString kLent = QStringLiteral("EDIABAS in use by another tool.");

} // namespace

// What a new user meets at the first start, on a fresh kovra.ini. One process, one kovra.ini
// (fixed at first use): each test starts from an emptied file.
class TestMainWindowFirstStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    // First: its files are noted once per process.
    void absentOptionalFilesAreNoErrors();
    void sensorConfigWindowsOpenWithoutErrors();
    void statusBarShowsNoPlaceholder();
    void runStateFollowsTheRunner();
    void windowFitsTheScreenUntilAGeometryIsSaved();
    void ecuListStandsBesideTheDocumentsInMdi();

private:
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(QStringList{ QStringLiteral("Kovr0") });
    }
    // Looks the label up on every call, so QTRY_COMPARE, which evaluates its expression
    // repeatedly, sees the current text.
    QString runState(MainWindow& window) const
    {
        return window.findChild<QLabel*>(QStringLiteral("lblRunStatus"))->text();
    }

    std::unique_ptr<testsupport::StandinSession> m_session;
};

// The PRG files are written before the ECU path is resolved, so they are already in place at that
// point.
void TestMainWindowFirstStart::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    QString error;
    QVERIFY2(testsupport::ecujobfixture::writePrgFiles(&error), qPrintable(error));
    PRGUtils::resolveEcuPath();
}

// Runs before each test function. Opening with Truncate is enough to empty the file, and the QFile
// closes it on leaving the scope.
void TestMainWindowFirstStart::init()
{
    QFile ini(AppSettings::instance()->filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

void TestMainWindowFirstStart::absentOptionalFilesAreNoErrors()
{
    // A fresh install has neither file; both used to be logged as errors, the custom jobs one
    // again at every ECU selection.
    testsupport::LogCollector log(QString(), log4cplus::INFO_LOG_LEVEL);
    auto window = makeWindow();
    QTRY_VERIFY(log.contains(kExpressionsMissing, log4cplus::INFO_LOG_LEVEL));

    EcuJobListWindow* list = window->ecuJobListWindow();
    // Three selections, one ECU twice: a note written at each selection would give a count of 3
    // below instead of 1.
    for (const char* ecu : { "MOTOR", "GETRIEBE", "MOTOR" }) {
        list->selectEcu(QString::fromLatin1(ecu));
        QCOMPARE(list->selectedEcu(), QString::fromLatin1(ecu));
    }
    QCOMPARE(log.count(kCustomJobsMissing, log4cplus::INFO_LOG_LEVEL), 1);
    QCOMPARE(log.count(kExpressionsMissing, log4cplus::INFO_LOG_LEVEL), 1);
    QVERIFY2(!log.contains(kCustomJobsMissing, log4cplus::ERROR_LOG_LEVEL),
             qPrintable(log.messages(log4cplus::ERROR_LOG_LEVEL).join('\n')));
    QVERIFY(!log.contains(kExpressionsMissing, log4cplus::ERROR_LOG_LEVEL));
}

void TestMainWindowFirstStart::sensorConfigWindowsOpenWithoutErrors()
{
    // Both windows logged their absent definition and configuration files as errors.
    auto window = makeWindow();
    // Starts only after the window is built, so messages from its construction do not count
    // against the two sensor windows.
    testsupport::LogCollector log(QString(), log4cplus::INFO_LOG_LEVEL);
    for (const char* name : { "actionPLX_Config", "actionInnovate_Config" }) {
        // The count is taken anew in each round, so each action has to add exactly one window by
        // the time trigger() returns.
        const int before = window->windowHost()->windows().size();
        window->findChild<QAction*>(QString::fromLatin1(name))->trigger();
        QCOMPARE(window->windowHost()->windows().size(), before + 1);
    }
    QVERIFY2(log.messages(log4cplus::ERROR_LOG_LEVEL).isEmpty(),
             qPrintable(log.messages(log4cplus::ERROR_LOG_LEVEL).join('\n')));
    QVERIFY(log.contains(QStringLiteral("config/PLXSensors.xml"), log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("config/SensorDefs.xml"), log4cplus::INFO_LOG_LEVEL));
}

void TestMainWindowFirstStart::statusBarShowsNoPlaceholder()
{
    auto window = makeWindow();
    // isVisible() is false for every child until the window itself is shown, so the checks below
    // mean nothing before this. makeWindow() calls no show(); the wait relies on the window
    // showing itself.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The form's third label used to show its placeholder "TextLabel".
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible())
            QVERIFY(label->text() != QStringLiteral("TextLabel"));
    }
    auto* placeholder = window->findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(placeholder);
    // isHidden() tells that the label itself was hidden, whereas isVisible() would also be false
    // because of a hidden parent.
    QVERIFY(placeholder->isHidden());
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblJobsStatus"))->isVisible());
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblRunStatus"))->isVisible());
}

void TestMainWindowFirstStart::runStateFollowsTheRunner()
{
    // The label used to read "Paused." whatever the runner did.
    auto window = makeWindow();
    JobService service(JobQueue::instance()); // this window's queue
    const CJob job("D_MOTOR", "STATUS_DREHZAHL");
    QCOMPARE(runState(*window), kPaused);

    // Held in an optional so that the lease can be ended at a chosen point: holding it makes the
    // runner run, and reset() lets it pause again.
    std::optional<JobLease> lease = service.acquire(job, QStringLiteral("test"), JobLeaseMode::Run);
    QTRY_COMPARE(runState(*window), kRunning);
    lease.reset();
    QTRY_COMPARE(runState(*window), kPaused);

    std::optional<EdiabasSessionGuard> guard;
    // While the guard lives, the runner has given up its EDIABAS session, which the label reports
    // as lent.
    guard.emplace(window->runnerThread(), 5000);
    QVERIFY(guard->ok());
    QTRY_COMPARE(runState(*window), kLent);
    // Lent means no job runs, whatever the queue holds.
    lease = service.acquire(job, QStringLiteral("test"), JobLeaseMode::Run);
    // Waits until the job is really queued; otherwise the label check could pass simply because
    // nothing had arrived yet.
    QTRY_COMPARE(JobQueue::instance()->count(), 1);
    QCOMPARE(runState(*window), kLent);

    // The second lease is still held, so giving the session back must be enough to resume, without
    // a new acquire.
    guard.reset();
    QTRY_COMPARE(runState(*window), kRunning);
    lease.reset();
    QTRY_COMPARE(runState(*window), kPaused);
}

void TestMainWindowFirstStart::windowFitsTheScreenUntilAGeometryIsSaved()
{
    // The window used to open at the form's size, whatever the screen.
    const QSize saved(900, 640);
    {
        // This window has a block of its own, so it is closed and destroyed before the second one
        // is built and restores the saved size.
        auto window = makeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect available = window->screen()->availableGeometry();
        // The frame includes the title bar and borders, which must fit on the screen as well.
        const QRect frame = window->frameGeometry();
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));
        // At least 70 % of the free space: on a screen 1920 wide that is 1344. Multiplying first
        // matters, since 7 / 10 alone is 0 in integers.
        QVERIFY(frame.width() >= available.width() * 7 / 10);
        QVERIFY(frame.height() >= available.height() * 7 / 10);
        // Centred.
        QVERIFY((frame.center() - available.center()).manhattanLength() <= 2);

        window->resize(saved);
        QTRY_COMPARE(window->size(), saved);
        QVERIFY(window->close());
    }
    auto window = makeWindow();
    window->restoreWindowState();
    QTRY_COMPARE(window->size(), saved);
}

void TestMainWindowFirstStart::ecuListStandsBesideTheDocumentsInMdi()
{
    // The list used to open small at the top left, and job views opened over it.
    auto window = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Sub-windows are positioned within the viewport, so heights and positions are measured
    // against it.
    QWidget* area = window->documentsArea()->viewport();
    QMdiSubWindow* list = WindowHandle::forWidget(window->ecuJobListWindow())->subWindow();
    QVERIFY(list);
    QTRY_COMPARE(list->height(), area->height());
    QCOMPARE(list->pos(), QPoint(0, 0));
    // Wide enough for the list's own size hint, yet under half of the area, so that documents have
    // room beside it.
    QVERIFY(list->width() >= window->ecuJobListWindow()->sizeHint().width());
    QVERIFY(list->width() < area->width() / 2);

    // A list that has not been moved must follow the new height and stay in the corner.
    window->resize(window->width() - 80, window->height() - 120);
    QTRY_COMPARE(list->height(), area->height());
    QCOMPARE(list->pos(), QPoint(0, 0));

    QList<QMdiSubWindow*> views;
    for (const char* name : { "STATUS_DREHZAHL", "STATUS_TEMP" }) {
        QWidget* view = JobViews::instance()->open(CJob("D_MOTOR", name), JobViews::Graphs,
                                                   JobLeaseMode::Observe);
        QVERIFY(view);
        views << WindowHandle::forWidget(view)->subWindow();
        QVERIFY(views.last());
    }
    QTRY_VERIFY(views.last()->isVisible());
    for (const QMdiSubWindow* view : views) {
        QVERIFY(!view->geometry().intersects(list->geometry()));
        // QRect::right() is x + width - 1. With the list at 0 and 300 wide it is 299, so a view
        // may start at 300 at the earliest.
        QVERIFY(view->x() > list->geometry().right());
    }
    QCOMPARE(views.at(1)->pos() - views.at(0)->pos(),
             QPoint(MdiColumnPlacement::kCascadeStep, MdiColumnPlacement::kCascadeStep));

    // Once the user has placed the list, it stays where they put it.
    list->move(40, 30);
    window->resize(window->width() + 80, window->height() + 120);
    // Only possible if the list was not stretched: one that still followed the area would be as
    // high as the area.
    QTRY_VERIFY(area->height() > list->height() + 30);
    QCOMPARE(list->pos(), QPoint(40, 30));
}

QTEST_MAIN(TestMainWindowFirstStart)
#include "tst_mainwindowfirststart.moc"
