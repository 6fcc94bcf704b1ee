#include "app/mainwindow.h"
#include "customjobs/customjobseditor.h"
#include "customjobs/ui/createjobdialog.h"
#include "customjobs/ui/managecustomjobform.h"
#include "customjobs/ui/prgtabletest.h"
#include "jobdb/jobdatabase.h"
#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobkey.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "jobservices/ui/jobtool.h"
#include "jobsim/ediabasjobsimulation.h"
#include "jobsim/simenginemodel.h"
#include "liveviews/datareceiver.h"
#include "phonelink/phonelinksettings.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/mainwindowrig.h"
#include "support/modalanswerer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace {

constexpr int kLiveTimeoutMs = 30000;
const QString kEngine = QStringLiteral("MSD80");
const QString kSpeedJob = QStringLiteral("STATUS_MOTORDREHZAHL");
const QString kSpeedResult = QStringLiteral("STAT_MOTORDREHZAHL_WERT");

QString prepareRunFolder(const QString& runDir, QString* errors)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            { QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("scripts/prepare-demo.sh"),
              qEnvironmentVariable("KOVR0_BUILD_DIR"), runDir });
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *errors = QString::fromUtf8(p.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList demoUnits(const QString& runDir)
{
    QFile file(runDir + "/jobs/eculist.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList units;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            units << QString::fromUtf8(line.trimmed());
    }
    return units;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonArray demoDescriptionUnits()
{
    QFile file(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("demo/vehicle.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("ecus").toArray();
}

QString firstCommentLine(const QJsonValue& comment)
{
    if (comment.isArray())
        return comment.toArray().first().toString();
    return comment.toString().section(QLatin1Char('\n'), 0, 0);
}

// The results the unit's file lists for a job: the declared ones, a "_EINH" companion for each
// with a unit, and "JOB_STATUS" unless declared (the demo's rule).
int listedResultCount(const QJsonObject& job)
{
    int count = 0;
    bool status = false;
    for (const QJsonValue& r : job.value("results").toArray()) {
        count += r.toObject().contains("unit") ? 2 : 1;
        status = status || r.toObject().value("name").toString() == QLatin1String("JOB_STATUS");
    }
    return status ? count : count + 1;
}

QListWidgetItem* jobItem(QListWidget* list, const QString& job)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(EcuJobListWindow::JobNameRole).toString() == job)
            return list->item(i);
    }
    return nullptr;
}

template<class T> T* findWidget()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* found = qobject_cast<T*>(w))
            return found;
    }
    return nullptr;
}

// Counts the runs the ring publishes for each key, as a view's reader sees them.
class RunCounter
{
public:
    explicit RunCounter(const QList<JobKey>& keys)
        : m_keys(keys)
        , m_reader(JobResultRing::instance()->registerReader())
    {
    }

    void drain()
    {
        JobPtr job;
        int code = 0;
        while (JobResultRing::instance()->tryRead(m_reader, job, code)) {
            for (const JobKey& key : std::as_const(m_keys)) {
                if (key.matches(*job)) {
                    ++(code == 0 ? m_runs[key] : m_failed[key]);
                    m_last[key] = job;
                }
            }
        }
    }
    void restart()
    {
        drain();
        m_runs.clear();
        m_failed.clear();
    }
    // Drains while the event loop runs, for a measured span; answers its length in ms.
    qint64 runFor(int ms)
    {
        restart();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QTest::qWait(20);
            drain();
        }
        return clock.elapsed();
    }
    int runs(const JobKey& key) const { return m_runs.value(key); }
    int failed(const JobKey& key) const { return m_failed.value(key); }
    JobPtr last(const JobKey& key) const { return m_last.value(key); }

private:
    QList<JobKey> m_keys;
    JobResultRing::Cursor* m_reader;
    QHash<JobKey, int> m_runs;
    QHash<JobKey, int> m_failed;
    QHash<JobKey, JobPtr> m_last;
};

QStringList statNames(const CJob& job)
{
    QStringList names;
    for (const CJobResult& r : job.results)
        names << QString::fromStdString(r.name);
    return names;
}

// The process's processor time so far, user and system, in seconds; -1 where not known.
double cpuSeconds()
{
#if defined(Q_OS_UNIX)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
    return -1;
#endif
}

// Rows the day database holds for a job of the ECU; -1 while it cannot be read.
int databaseRows(const QString& ecu, const QString& job)
{
    const QString path = jobDatabasePath(QDate::currentDate());
    if (!QFile::exists(path))
        return 0;
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "demorun-count");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM job_executions e JOIN jobs j ON "
                                     "e.jobId = j.id WHERE j.prgName = ? AND j.name = ?"));
            q.addBindValue(ecu);
            q.addBindValue(job);
            if (q.exec() && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("demorun-count");
    return rows;
}

double rateOf(const QLabel* label)
{
    bool ok = false;
    const double rate = label->text().section(QStringLiteral("msg"), 0, 0).trimmed().toDouble(&ok);
    return ok ? rate : -1;
}

} // namespace

// The workbench on the demo run folder: the ECU list shows the demo car, and a job opened from
// it runs and delivers moving values through the job-result ring into its view.
class TestDemoRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void programStartsOnTheDemoAndQuitsInOrder();
    void ecuListShowsTheDemoCar();
    void jobListShowsTheJobDetailsOfEveryUnit();
    void openedJobDeliversMovingValues();
    void oneViewRunsAtTheRateOfACar();
    void threeViewsShareTheBusAndTheDatabaseKeepsUp();
    void simulationFollowsTheEngineModel_data();
    void simulationFollowsTheEngineModel();
    void newJobOnTheEngineStoresACustomJob();
    void jobToolDefaultRunWritesADump();

private:
    // The demo car's main window on the engine, made by the first test that needs it: the tests
    // after it go on in the same window, and each also runs on its own.
    void openWindow();
    // Opens the tool as its menu entry does; null when it does not appear.
    template<class T> T* openTool(const char* action);
    // Opens the engine's job as a double-click in the ECU job list does.
    PlotWindow* openFromJobList(const QString& job);
    void closeView(PlotWindow* view);

    QTemporaryDir m_dir;
    QString m_runDir;
    QString m_previousDir;
    std::unique_ptr<MainWindow> m_window;
};

void TestDemoRun::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("KOVR0_BUILD_DIR"), "KOVR0_BUILD_DIR not set");
    qunsetenv("KOVR0_STANDIN_CONFIG");
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    QString errors;
    m_runDir = prepareRunFolder(m_dir.filePath("run"), &errors);
    QVERIFY2(!m_runDir.isEmpty(), qPrintable(errors));
    {
        // The program itself runs here, so only its settings can keep it off the user's ports:
        // its WebSocket server on loopback at a free port, and no discovery listener, which
        // would take the phones' port on every address.
        AppSettings ini(m_runDir + "/kovra.ini");
        ini.setValue(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kBindAddressKey,
                     QStringLiteral("127.0.0.1"));
        ini.setValue(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kPortKey, 0);
        ini.setValue(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kAnswerPhoneScansKey,
                     false);
    }
    // The settings file is fixed by its first use, so the run folder must be current first.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_runDir));
}

void TestDemoRun::cleanupTestCase()
{
    m_window.reset();
    QDir::setCurrent(m_previousDir);
}

// First, while no window of this process uses the run folder's settings.
void TestDemoRun::programStartsOnTheDemoAndQuitsInOrder()
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRA_DEV_LOGGING"), QStringLiteral("main,ecujoblist"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_runDir);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(m_runDir + "/Kovr0", {});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    // The log file is flushed per line; the console may not be.
    const auto logText = [this] { return fileText(m_runDir + "/kovra.log"); };
    QTRY_VERIFY2_WITH_TIMEOUT(logText().contains("onEcuListLoaded"), qPrintable(logText()),
                              kLiveTimeoutMs);
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    const bool ended = program.waitForFinished(15000);
    if (!ended)
        program.kill();
    const QString output = QString::fromLocal8Bit(program.readAll());
    // A termination request used to kill the program before it saved its window or stopped
    // its runner.
    QVERIFY2(ended, qPrintable(output));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(logText().contains("< ~MainWindow"), qPrintable(logText()));
    QVERIFY(fileText(m_runDir + "/kovra.ini").contains("windowState="));
    QVERIFY2(!logText().contains("EdiabasLib not found"), qPrintable(logText()));
}

void TestDemoRun::openWindow()
{
    if (m_window)
        return;
    QString error;
    const QString library = m_runDir + "/ediabaslib/libapi64.so";
    QVERIFY2(ediabasApiUseLibrary(library, &error), qPrintable(error));

    m_window = testsupport::MainWindowRig::makeWindow(QStringList{ QStringLiteral("Kovr0") });
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->isEcuListLoaded(), 10000);
    list->selectEcu(kEngine);
    QTRY_COMPARE(m_window->currentEcu(), kEngine);
}

void TestDemoRun::ecuListShowsTheDemoCar()
{
    openWindow();
    QVERIFY(m_window);
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    WindowHandle* handle = WindowHandle::forWidget(list);
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.ecujobs"));
    QCOMPARE(handle->options().title, QStringLiteral("ECU Jobs"));

    auto* combo = list->findChild<QComboBox*>(QStringLiteral("comboEcu"));
    QVERIFY(combo);
    QSet<QString> listed;
    for (int i = 0; i < combo->count(); ++i)
        listed << combo->itemData(i).toString();
    const QStringList units = demoUnits(m_runDir);
    QVERIFY(units.size() >= 5);
    QCOMPARE(listed, QSet<QString>(units.begin(), units.end()));
    QVERIFY2(combo->currentText().contains(QStringLiteral(" — ")),
             qPrintable(combo->currentText()));

    // A detected ECU reaches the list, and the list's choice becomes the window's current ECU.
    const QString other = units.last() == kEngine ? units.first() : units.last();
    emit m_window->ecuDetected(other);
    QTRY_COMPARE(list->selectedEcu(), other);
    QCOMPARE(m_window->currentEcu(), other);
    list->selectEcu(kEngine);
    QTRY_COMPARE(m_window->currentEcu(), kEngine);
}

void TestDemoRun::jobListShowsTheJobDetailsOfEveryUnit()
{
    openWindow();
    QVERIFY(m_window);
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    auto* jobs = list->findChild<QListWidget*>(QStringLiteral("listJobs"));
    auto* detail = list->findChild<QTextEdit*>(QStringLiteral("detailView"));
    auto* hideArgs = list->findChild<QCheckBox*>(QStringLiteral("chkHideArgs"));
    QVERIFY(jobs && detail && hideArgs);
    const QJsonArray units = demoDescriptionUnits();
    QVERIFY(units.size() >= 5);
    // The list names "MSD80", the file is "msd80.prg": every job showed as "Custom job" with
    // "Arguments: none", and hiding jobs with arguments hid nothing.
    for (const QJsonValue& unit : units) {
        const QString ecu = unit.toObject().value("name").toString();
        list->selectEcu(ecu);
        QTRY_COMPARE(list->selectedEcu(), ecu);
        const QJsonArray described = unit.toObject().value("jobs").toArray();
        QTRY_COMPARE(jobs->count(), int(described.size()));
        for (const QJsonValue& value : described) {
            const QJsonObject job = value.toObject();
            const QString name = job.value("name").toString();
            QListWidgetItem* item = jobItem(jobs, name);
            QVERIFY2(item, qPrintable(ecu + ' ' + name));
            jobs->setCurrentItem(item);
            const QString text = detail->toPlainText();
            const qsizetype arguments = job.value("arguments").toArray().size();
            const QString context = ecu + ' ' + name + ":\n" + text;
            QVERIFY2(!text.contains(QLatin1String("Custom job")), qPrintable(context));
            QVERIFY2(text.contains(arguments
                                       ? QStringLiteral("Arguments: %1 required").arg(arguments)
                                       : QStringLiteral("Arguments: none")),
                     qPrintable(context));
            QVERIFY2(text.contains(QStringLiteral("Results: %1").arg(listedResultCount(job))),
                     qPrintable(context));
            if (job.contains("comment"))
                QVERIFY2(text.contains(firstCommentLine(job.value("comment"))),
                         qPrintable(context));

            hideArgs->setChecked(true);
            QCOMPARE(item->isHidden(), arguments > 0);
            hideArgs->setChecked(false);
            QVERIFY(!item->isHidden());
        }
    }
    list->selectEcu(kEngine);
    QTRY_COMPARE(list->selectedEcu(), kEngine);
}

PlotWindow* TestDemoRun::openFromJobList(const QString& job)
{
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    auto* jobs = list->findChild<QListWidget*>(QStringLiteral("listJobs"));
    if (list->selectedEcu() != kEngine || !jobs)
        return nullptr;
    if (!QTest::qWaitFor([&] { return jobItem(jobs, job) != nullptr; }))
        return nullptr;
    QListWidgetItem* item = jobItem(jobs, job);
    jobs->scrollToItem(item);
    const QPoint centre = jobs->visualItemRect(item).center();
    QTest::mouseClick(jobs->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(jobs->viewport(), Qt::LeftButton, {}, centre);
    const JobKey key = JobKey::forJob(CJob(kEngine.toStdString(), job.toStdString()));
    return qobject_cast<PlotWindow*>(
        JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Run));
}

template<class T> T* TestDemoRun::openTool(const char* action)
{
    auto* entry = m_window ? m_window->findChild<QAction*>(QLatin1String(action)) : nullptr;
    if (!entry)
        return nullptr;
    entry->trigger();
    return QTest::qWaitFor([] { return findWidget<T>() != nullptr; }) ? findWidget<T>() : nullptr;
}

void TestDemoRun::closeView(PlotWindow* view)
{
    QPointer<PlotWindow> guard = view;
    WindowHandle::forWidget(view)->close();
    QTRY_VERIFY(guard.isNull());
}

void TestDemoRun::openedJobDeliversMovingValues()
{
    openWindow();
    QVERIFY(m_window);
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    QCOMPARE(list->selectedEcu(), kEngine);
    auto* jobs = list->findChild<QListWidget*>(QStringLiteral("listJobs"));
    QVERIFY(jobs);

    JobResultRing* ring = JobResultRing::instance();
    JobResultRing::Cursor* reader = ring->registerReader();
    const int queuedBefore = JobQueue::instance()->count();
    auto* view = openFromJobList(kSpeedJob);
    QVERIFY(view);
    const JobKey key = JobKey::forJob(CJob(kEngine.toStdString(), kSpeedJob.toStdString()));
    const QPoint centre = jobs->visualItemRect(jobItem(jobs, kSpeedJob)).center();
    QCOMPARE(JobQueue::instance()->count(), queuedBefore + 1);
    QVERIFY(view->holdsLease());

    // The ring: the runner publishes the job again and again, and the engine speed moves.
    QSet<QString> speeds;
    const JobKey readerKey = key;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 JobPtr job;
                                 int tag = 0;
                                 while (ring->tryRead(reader, job, tag)) {
                                     if (!readerKey.matches(*job) || tag != 0)
                                         continue;
                                     for (const CJobResult& r : job->results) {
                                         if (QString::fromStdString(r.name) == kSpeedResult)
                                             speeds << QString::number(r.realValue);
                                     }
                                 }
                                 return speeds.size() >= 3;
                             }()),
                             kLiveTimeoutMs);

    // The view shows the same values as they change.
    QAbstractItemModel* table = view->tableView()->model();
    const auto cell
        = [table](int row, int column) { return table->index(row, column).data().toString(); };
    int speedRow = -1;
    QTRY_VERIFY(([&] {
        for (int row = 0; row < table->rowCount() && speedRow < 0; ++row) {
            const QModelIndex name = table->index(row, 0);
            if (name.data().toString() == kSpeedResult
                || name.data(Qt::ToolTipRole).toString().contains(kSpeedResult))
                speedRow = row;
        }
        return speedRow >= 0;
    }()));
    QTRY_VERIFY(!cell(speedRow, 2).isEmpty());
    QCOMPARE(cell(speedRow, 1), QStringLiteral("1/min"));
    const QString first = cell(speedRow, 2);
    QVERIFY(first.toDouble() >= 700 && first.toDouble() <= 6200);
    QTRY_VERIFY_WITH_TIMEOUT(cell(speedRow, 2) != first, kLiveTimeoutMs);

    // A second double-click raises the open view; closing it ends the job's run.
    QTest::mouseDClick(jobs->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Run), view);
    QCOMPARE(JobQueue::instance()->count(), queuedBefore + 1);
    closeView(view);
    QTRY_COMPARE(JobQueue::instance()->count(), queuedBefore);
}

// The unit takes as long to answer as a car's: the view used to run its job tens of thousands
// of times a second.
void TestDemoRun::oneViewRunsAtTheRateOfACar()
{
    openWindow();
    QVERIFY(m_window);
    const JobKey key = JobKey::forJob(CJob(kEngine.toStdString(), kSpeedJob.toStdString()));
    RunCounter counter({ key });
    PlotWindow* view = openFromJobList(kSpeedJob);
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT((counter.drain(), counter.runs(key) > 0), kLiveTimeoutMs);

    const double seconds = counter.runFor(3000) / 1000.0;
    const double rate = counter.runs(key) / seconds;
    QVERIFY2(rate >= 10 && rate <= 60, qPrintable(QString::number(rate)));
    QCOMPARE(counter.failed(key), 0);
    const auto* shown = view->findChild<QLabel*>(QStringLiteral("lblThroughPut"));
    QVERIFY(shown);
    QVERIFY2(rateOf(shown) >= 10 && rateOf(shown) <= 60, qPrintable(shown->text()));
    closeView(view);
}

void TestDemoRun::threeViewsShareTheBusAndTheDatabaseKeepsUp()
{
    openWindow();
    QVERIFY(m_window);
    const QStringList names{ "STATUS_UBATT", "STATUS_GESCHWINDIGKEIT", "STATUS_OELTEMPERATUR" };
    QList<JobKey> keys;
    for (const QString& name : names) {
        keys << JobKey::forJob(CJob(kEngine.toStdString(), name.toStdString()));
        QCOMPARE(databaseRows(kEngine, name), 0);
    }
    RunCounter counter(keys);
    RunCounter all(keys); // every run, from the first to the last, for the database
    QList<PlotWindow*> views;
    for (const QString& name : names) {
        views << openFromJobList(name);
        QVERIFY2(views.last(), qPrintable(name));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        (all.drain(),
         std::all_of(keys.cbegin(), keys.cend(), [&](const JobKey& k) { return all.runs(k) > 0; })),
        kLiveTimeoutMs);

    const double cpuBefore = cpuSeconds();
    const double seconds = counter.runFor(3000) / 1000.0;
    const double cpu = (cpuSeconds() - cpuBefore) / seconds;
    for (const JobKey& key : std::as_const(keys)) {
        const double rate = counter.runs(key) / seconds;
        QVERIFY2(rate >= 10 && rate <= 60,
                 qPrintable(key.toString() + ": " + QString::number(rate)));
        QCOMPARE(counter.failed(key), 0);
    }
    if (cpuBefore >= 0) {
        // The runner waits inside the library while a unit answers, as it waits for a car.
        QVERIFY2(cpu < 0.4, qPrintable(QStringLiteral("%1 s per second").arg(cpu)));
    }

    for (PlotWindow* view : std::as_const(views))
        closeView(view);
    QTRY_COMPARE(JobQueue::instance()->count(), 0);
    // The day database gains one row per run, no more: it used to grow by megabytes a second.
    for (qsizetype i = 0; i < names.size(); ++i) {
        all.drain();
        const int runs = all.runs(keys.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(databaseRows(kEngine, names.at(i)), runs, 15000);
    }
}

void TestDemoRun::simulationFollowsTheEngineModel_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("idle") << 10;
    QTest::newRow("pulling away") << 23;
    QTest::newRow("accelerating") << 30;
    QTest::newRow("cruising") << 50;
    QTest::newRow("idle again") << 80;
}

// With the shipped recording and quantities file the engine speed is the engine model's; without
// them every number wandered around 50.
void TestDemoRun::simulationFollowsTheEngineModel()
{
    QFETCH(int, seconds);
    CRunner runner;
    runner.setSimulationMode(true);
    QVERIFY(runner.simulation());
    const qint64 ms = seconds * 1000LL;
    runner.simulation()->engine().clock = [ms] { return ms; };
    const SimEngineState state = SimEngineModel(SimEngineModel::Mode::Cycle).stateAt(ms);

    const auto run = [&runner](const char* job, const char* argument = "") {
        CJob j(kEngine.toStdString(), job);
        j.argument = argument;
        runner.runJob(j);
        return j;
    };
    const auto value = [](const CJob& job, const QString& name) {
        for (const CJobResult& r : job.results) {
            if (QString::fromStdString(r.name) == name)
                return r.realValue;
        }
        return qQNaN();
    };
    const CJob speed = run("STATUS_MOTORDREHZAHL");
    QVERIFY2(
        qAbs(value(speed, kSpeedResult) - state.rpm) < 0.01,
        qPrintable(QStringLiteral("%1 against %2").arg(value(speed, kSpeedResult)).arg(state.rpm)));
    const CJob coolant = run("STATUS_KUEHLMITTELTEMPERATUR");
    QVERIFY(qAbs(value(coolant, "STAT_KUEHLMITTELTEMPERATUR_WERT") - state.coolant) <= 0.25);
    // The block job reads its unit from the table: a rule on "1/min" takes it as well.
    const CJob block = run("STATUS_MESSWERTBLOCK_LESEN", "3;0x4801");
    QVERIFY2(qAbs(value(block, kSpeedResult) - state.rpm) < 0.01,
             qPrintable(statNames(block).join(',')));

    // Boost follows the air the engine takes in: more at load than at idle.
    runner.simulation()->engine().clock = [] { return 5000LL; };
    const double idleBoost = value(run("STATUS_LADEDRUCK"), "STAT_LADEDRUCK_IST_WERT");
    runner.simulation()->engine().clock = [] { return 32000LL; };
    const double fullBoost = value(run("STATUS_LADEDRUCK"), "STAT_LADEDRUCK_IST_WERT");
    QVERIFY2(fullBoost > idleBoost + 200,
             qPrintable(QStringLiteral("%1 then %2").arg(idleBoost).arg(fullBoost)));
}

void TestDemoRun::newJobOnTheEngineStoresACustomJob()
{
    openWindow();
    auto* form = openTool<ManageCustomJobForm>("actionCustom_jobs");
    QVERIFY(form);
    testsupport::ModalAnswerer answerer([](QWidget* modal) {
        if (auto* dialog = qobject_cast<CreateJobDialog*>(modal)) {
            dialog->setEcu(kEngine);
            dialog->accept();
        }
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnNewJob")), Qt::LeftButton);
    // No ECU of the demo offered a job the custom jobs are built on.
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QList<CJob> stored = CustomJobsEditor().getCustomJobs(kEngine);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].jobName, std::string("STATUS_MESSWERTBLOCK_LESEN"));
    QCOMPARE(stored[0].argument, std::string("3"));

    // Two measured values picked from the table.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    PRGTableTest* browser = nullptr;
    QTRY_VERIFY((browser = findWidget<PRGTableTest>()) != nullptr);
    auto* rows = browser->findChild<QTableView*>(QStringLiteral("tableView"));
    QVERIFY(rows);
    QTRY_VERIFY(rows->model() && rows->model()->rowCount() >= 7);
    for (const QString& id : { QStringLiteral("0x4801"), QStringLiteral("0x4804") }) {
        const QModelIndexList found = rows->model()->match(
            rows->model()->index(0, 0), Qt::DisplayRole, id, 1, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(id));
        rows->scrollTo(found.first());
        const QPoint at = rows->visualRect(found.first()).center();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
    }
    stored = CustomJobsEditor().getCustomJobs(kEngine);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].argument, std::string("3;0x4801;0x4804"));

    // Run, it answers the chosen values, also once the runner only reads the defined block.
    const JobKey key = JobKey::forJob(stored[0]);
    RunCounter counter({ key });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pushButton_2")),
                      Qt::LeftButton);
    auto* view = qobject_cast<PlotWindow*>(
        JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Run));
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT((counter.drain(), counter.runs(key) >= 5), kLiveTimeoutMs);
    QCOMPARE(counter.failed(key), 0);
    const JobPtr last = counter.last(key);
    QCOMPARE(last->argument, std::string("2;0x4801;0x4804"));
    QCOMPARE(statNames(*last),
             (QStringList{ "STAT_MOTORDREHZAHL_WERT", "STAT_MOTORDREHZAHL_EINH",
                           "STAT_LADEDRUCK_IST_WERT", "STAT_LADEDRUCK_IST_EINH", "JOB_STATUS" }));
    QCOMPARE(last->results.back().text, QStringLiteral("OKAY"));
    closeView(view);
    browser->close();
    WindowHandle::forWidget(form)->close();
}

void TestDemoRun::jobToolDefaultRunWritesADump()
{
    openWindow();
    auto* tool = openTool<JobTool>("actionJob_Tool");
    QVERIFY(tool);
    auto* log = tool->findChild<QTextEdit*>(QStringLiteral("textEdit"));
    QVERIFY(log);
    // Its defaults, untouched: four reads of 254 bytes and one of 8 from the start of memory.
    QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QStringLiteral("file closed")),
                             kLiveTimeoutMs);
    // The default ECU was not in the demo: five "ECU OBJECT FILE NOT FOUND" and an empty file.
    QVERIFY2(!log->toPlainText().contains(QStringLiteral("NOT FOUND")),
             qPrintable(log->toPlainText()));
    QByteArray expected;
    for (int address = 0; address < 1024; ++address)
        expected.append(char(address & 0xFF));
    QCOMPARE(fileText(tool->resultFileName()).toLatin1(), expected.toHex().toUpper());
    WindowHandle::forWidget(tool)->close();
}

QTEST_MAIN(TestDemoRun)
#include "tst_demorun.moc"
