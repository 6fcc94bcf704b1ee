/*
 * Reads a block of data in steps: the form's fields become a list of job arguments, the worker is
 * asked for a session, and the jobs go out once it reports ready. The form and the worker talk
 * through signals that cross threads, so the slots of each run on its own thread. A run begins in
 * on_pushButton_clicked(), continues in onRunReady() or stops in onRunRefused(), and closes in
 * endOfRun() when as many jobs have finished as were sent. The button is disabled in between,
 * because the job list, the file and the counters serve one run at a time.
 */
#include "jobservices/ui/jobtool.h"

#include "ui_jobtool.h"

#include "diagnostics/logformat.h"
#include "jobs/crunner.h"
#include "jobservices/jobtoolplan.h"
#include "jobservices/jobtoolworker.h"
#include "shell/ui/toolhost.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QThread>

JobTool::JobTool(QWidget* parent, ToolHost* host, int lendTimeoutMs)
    : QWidget(parent)
    , ui(std::make_unique<Ui::JobTool>())
    , m_logger(log4cplus::Logger::getInstance("jobtool"))
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a widget or such
    // a slot cuts the connection without a compile error.
    ui->setupUi(this);
    // CJob travels in queued signals, which need its type registered with the meta-object system.
    qRegisterMetaType<CJob>("CJob");
    m_runner = new CRunner();
    m_thread = new QThread();
    // The worker gets no parent: Qt does not move an object that has one to another thread.
    m_worker = new JobToolWorker(m_runner, host ? host->runnerThread() : nullptr, lendTimeoutMs);
    m_worker->moveToThread(m_thread);
    connect(this, &JobTool::emitRunJob, m_worker, &JobToolWorker::runJob);
    connect(this, &JobTool::startRunRequested, m_worker, &JobToolWorker::startRun);
    connect(this, &JobTool::endRunRequested, m_worker, &JobToolWorker::endRun);
    connect(m_worker, &JobToolWorker::jobFinished, this, &JobTool::onJobFinished);
    connect(m_worker, &JobToolWorker::runReady, this, &JobTool::onRunReady);
    connect(m_worker, &JobToolWorker::runRefused, this, &JobTool::onRunRefused);
    m_thread->start(QThread::InheritPriority);
}

JobTool::~JobTool()
{
    // The job in progress ends at its next busy check, queued jobs are skipped, and the private
    // session goes and EDIABAS returns to the main runner on the tool's thread before it ends.
    m_worker->requestStop();
    // The lambda captures this local pointer and not the tool, because after a timed-out wait it
    // may run when the tool is already gone.
    JobToolWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->endRun();
            // Quits after endRun() in the same call, so the event loop cannot end before the
            // session is given back.
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!m_thread->wait(kStopWaitMs)) {
        // Never terminated: it may be inside EDIABAS. What it uses stays until the program ends.
        KLOG_WARN(m_logger, "Job Tool thread did not stop within %d ms; left to end", kStopWaitMs);
        return;
    }
    // The thread has ended, so nothing runs in these objects any more and they can be deleted from
    // here.
    delete m_worker;
    delete m_runner;
    delete m_thread;
}

JobToolFields JobTool::fields() const
{
    JobToolFields f;
    f.args = { ui->arg1LineEdit->text(), ui->arg2LineEdit->text(), ui->arg3LineEdit->text(),
               ui->arg4LineEdit->text() };
    f.amountArg = ui->iterationAmountFieldComboBox->currentText();
    f.targetArg = ui->iterationTargetCombo->currentText();
    f.iterationCount = ui->iterationCountLineEdit->text();
    // Null when no button is checked, which counts as not total mode. The mode hangs on the object
    // name prefix, so the form's button names matter.
    const QAbstractButton* checked = ui->buttonGroup->checkedButton();
    f.totalMode = checked && checked->objectName().startsWith(QLatin1String("radTotalLen"));
    f.totalLength = ui->totalDataLengthEdit->text();
    return f;
}

void JobTool::append(const QString& line)
{
    ui->textEdit->append(line);
}

void JobTool::on_pushButton_clicked()
{
    const JobToolPlan plan = planJobToolRun(fields());
    if (!plan.error.isEmpty()) {
        append(plan.error);
        return;
    }
    // An empty plan without an error ends quietly, before any state of the last run is touched.
    if (plan.arguments.isEmpty())
        return;
    m_step = plan.step;
    m_finished = 0;
    m_started = 0;
    m_jobs.clear();
    const std::string ecu = ui->eCULineEdit->text().toStdString();
    const std::string job = ui->jobLineEdit->text().toStdString();
    for (const QString& argument : plan.arguments) {
        CJob next(ecu, job);
        next.argument = argument.toStdString();
        m_jobs.append(next);
    }
    // A second Start would mix two reads in one file.
    ui->pushButton->setEnabled(false);
    // The jobs wait in m_jobs until the worker answers with runReady or runRefused.
    emit startRunRequested(ui->checkBox->isChecked());
}

void JobTool::onRunReady()
{
    // Taken once for both parts of the name, so date and time cannot fall on two sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = ui->logFilePrefix->text() + now.toString(QStringLiteral("yyyy-MM-dd"))
        + QLatin1Char('-') + now.toString(QStringLiteral("HHmmss")) + QStringLiteral(".txt");
    m_file.setFileName(name);
    // The user must know when the dump is not being saved: then no job is sent.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        append(QStringLiteral("cannot open %1: %2").arg(name, m_file.errorString()));
        m_jobs.clear();
        // The session was already granted, so it has to be handed back although no job was sent.
        emit endRunRequested();
        ui->pushButton->setEnabled(true);
        return;
    }
    // The worker's answers arrive through this thread's event loop, so m_started is complete
    // before onJobFinished() first compares it.
    for (const CJob& job : std::as_const(m_jobs)) {
        emit emitRunJob(job, true);
        ++m_started;
    }
    m_jobs.clear();
    // Queued behind the jobs just sent, so the worker gets to it after them.
    emit endRunRequested();
}

// No file is open and no job was sent at this point, so clearing the list and enabling the button
// is enough.
void JobTool::onRunRefused(QString reason)
{
    append(reason);
    m_jobs.clear();
    ui->pushButton->setEnabled(true);
}

void JobTool::onJobFinished(CJob job, int code)
{
    Q_UNUSED(code);
    // Failed jobs count too; otherwise one error would keep the run from closing.
    ++m_finished;
    append(QStringLiteral("-----------------------------"));
    append(QStringLiteral("finished job with arg: ") + QString::fromStdString(job.argument)
           + QStringLiteral(",err:") + QString::fromStdString(job.errorText));
    const QString dataName = ui->resultFieldLineEdit->text();
    for (const CJobResult& result : job.results) {
        const QString name = QString::fromStdString(result.name);
        append(QStringLiteral("result:") + name + QLatin1Char(':') + result.text);
        // Two characters stand for one byte, so a step of 16 writes at most 32 characters and data
        // beyond the step is cut off. The lower bound of 0 matters because left() returns the
        // whole string for a negative length.
        if (name == dataName && m_file.isOpen())
            m_file.write(result.text.left(qMax(0, 2 * m_step)).toLatin1());
    }
    if (m_finished == m_started)
        endOfRun();
}

void JobTool::endOfRun()
{
    m_file.close();
    append(QStringLiteral("file closed"));
    ui->pushButton->setEnabled(true);
}

void JobTool::on_iterationAmountFieldComboBox_activated(int index)
{
    Q_UNUSED(index);
}

void JobTool::on_checkBox_clicked(bool checked)
{
    Q_UNUSED(checked);
}
