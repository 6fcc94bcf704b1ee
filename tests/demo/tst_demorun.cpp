#include "app/mainwindow.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobkey.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "liveviews/datareceiver.h"
#include "phonelink/phonelinksettings.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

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

private:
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
        // The program's WebSocket server: on loopback only, on a free port.
        AppSettings ini(m_runDir + "/kovra.ini");
        ini.setValue(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kBindAddressKey,
                     QStringLiteral("127.0.0.1"));
        ini.setValue(PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kPortKey, 0);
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

void TestDemoRun::ecuListShowsTheDemoCar()
{
    QString error;
    const QString library = m_runDir + "/ediabaslib/libapi64.so";
    QVERIFY2(ediabasApiUseLibrary(library, &error), qPrintable(error));

    m_window = std::make_unique<MainWindow>(QStringList{ QStringLiteral("Kovr0") });
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    QVERIFY(list);
    WindowHandle* handle = WindowHandle::forWidget(list);
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.ecujobs"));
    QCOMPARE(handle->options().title, QStringLiteral("ECU Jobs"));

    QTRY_VERIFY_WITH_TIMEOUT(list->isEcuListLoaded(), 10000);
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

void TestDemoRun::openedJobDeliversMovingValues()
{
    QVERIFY(m_window);
    EcuJobListWindow* list = m_window->ecuJobListWindow();
    QCOMPARE(list->selectedEcu(), kEngine);
    auto* jobs = list->findChild<QListWidget*>(QStringLiteral("listJobs"));
    QVERIFY(jobs);
    QListWidgetItem* item = nullptr;
    QTRY_VERIFY(([&] {
        for (int i = 0; i < jobs->count() && !item; ++i) {
            if (jobs->item(i)->data(EcuJobListWindow::JobNameRole).toString() == kSpeedJob)
                item = jobs->item(i);
        }
        return item != nullptr;
    }()));

    JobResultRing* ring = JobResultRing::instance();
    JobResultRing::Cursor* reader = ring->registerReader();
    const int queuedBefore = JobQueue::instance()->count();
    jobs->scrollToItem(item);
    const QPoint centre = jobs->visualItemRect(item).center();
    QTest::mouseClick(jobs->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(jobs->viewport(), Qt::LeftButton, {}, centre);

    const JobKey key = JobKey::forJob(CJob(kEngine.toStdString(), kSpeedJob.toStdString()));
    auto* view = qobject_cast<PlotWindow*>(
        JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Run));
    QVERIFY(view);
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
    QPointer<PlotWindow> guard = view;
    WindowHandle::forWidget(view)->close();
    QTRY_VERIFY(guard.isNull());
    QTRY_COMPARE(JobQueue::instance()->count(), queuedBefore);
}

QTEST_MAIN(TestDemoRun)
#include "tst_demorun.moc"
