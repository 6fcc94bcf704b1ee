/*
 * Lets the user choose a serial port and makes sure a job that needs one has it before it starts.
 * The dialog scans on the global thread pool; a future watcher brings the result back to the
 * dialog's thread, where the list is filled. The functions at the end look for a port in the
 * settings, then try detection, and open the dialog only when both give nothing. A port found or
 * chosen is saved, so later jobs pass at the first check.
 */
#include "ediabas/serialportpickerdialog.h"

#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "jobs/runnersettings.h"
#include "shell/appsettings.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

SerialPortPickerDialog::SerialPortPickerDialog(QWidget* parent, const QString& currentPort,
                                               PortEnumerator enumerate)
    : QDialog(parent)
    , m_enumerate(std::move(enumerate))
    , m_currentPort(currentPort)
{
    setWindowTitle(tr("Select serial port"));
    setMinimumSize(420, 320);
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(tr("Scanning serial ports…"), this);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_list->setObjectName(QStringLiteral("listPorts"));
    layout->addWidget(m_status);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(tr("Refresh"), this);
    m_use = new QPushButton(tr("Use selected"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_refresh->setObjectName(QStringLiteral("btnRefresh"));
    m_use->setObjectName(QStringLiteral("btnUseSelected"));
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_use->setDefault(true);
    // Stays off until updateUseButton sees a current item.
    m_use->setEnabled(false);
    buttons->addWidget(m_refresh);
    buttons->addStretch();
    buttons->addWidget(m_use);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_refresh, &QPushButton::clicked, this, &SerialPortPickerDialog::onRefreshClicked);
    connect(m_use, &QPushButton::clicked, this, &SerialPortPickerDialog::onAccept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this,
            &SerialPortPickerDialog::onListItemActivated);
    connect(m_list, &QListWidget::currentItemChanged, this,
            &SerialPortPickerDialog::updateUseButton);
    // Starts the scan from the event loop, after the constructor has returned. With this as
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, &SerialPortPickerDialog::startScan);
}

SerialPortPickerDialog::~SerialPortPickerDialog()
{
    if (m_watcher) {
        // A scan still running finishes on the pool; its result is dropped.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
}

// Starts a scan and makes it the one whose result counts. Refresh stays disabled until
// onScanFinished enables it again.
void SerialPortPickerDialog::startScan()
{
    m_status->setText(tr("Scanning serial ports…"));
    m_list->clear();
    m_use->setEnabled(false);
    m_refresh->setEnabled(false);
    if (m_watcher) {
        // Cuts off the previous scan, so its late finish cannot fill the list in place of the new
        // one.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
    m_watcher = new QFutureWatcher<QList<PortInfo>>(this);
    // Connected before setFuture, so that the signal of a very quick scan is not missed.
    connect(m_watcher, &QFutureWatcher<QList<PortInfo>>::finished, this,
            &SerialPortPickerDialog::onScanFinished);
    // The pool thread gets its own copy of the enumerator.
    m_watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [enumerate = m_enumerate] {
            return SerialPortScan::scanPorts(enumerate);
        }));
}

void SerialPortPickerDialog::onScanFinished()
{
    // A scan the pool dropped (shutting down) has no result: show an empty list.
    const QFuture<QList<PortInfo>> future = m_watcher->future();
    const QList<PortInfo> ports = future.resultCount() > 0 ? future.result() : QList<PortInfo>();
    m_list->clear();
    if (ports.isEmpty())
        m_status->setText(tr("No serial ports detected."));
    else
        m_status->setText(tr("%1 port(s) detected.").arg(ports.size()));
    // Builds lines such as "COM3 — description  [manufacturer]", leaving out the parts that are
    // empty.
    for (const PortInfo& port : ports) {
        QString text = port.portName;
        if (!port.description.isEmpty())
            text += QStringLiteral(" — %1").arg(port.description);
        if (!port.manufacturer.isEmpty())
            text += QStringLiteral("  [%1]").arg(port.manufacturer);
        auto* item = new QListWidgetItem(text, m_list);
        // The bare port name is stored beside the text because onAccept reads it from here; the
        // display text could not be used as a port.
        item->setData(Qt::UserRole, port.portName);
        // Ignores case, so a current port "com3" preselects "COM3".
        if (!m_currentPort.isEmpty()
            && port.portName.compare(m_currentPort, Qt::CaseInsensitive) == 0)
            m_list->setCurrentItem(item);
    }
    // Needed even though the list signals changes: with no match in the loop there may be no
    // signal.
    updateUseButton();
    m_refresh->setEnabled(true);
}

void SerialPortPickerDialog::onRefreshClicked()
{
    startScan();
}

void SerialPortPickerDialog::onListItemActivated(QListWidgetItem*)
{
    onAccept();
}

// Without a current item the dialog stays open. The port is stored before accept, so that it is
// ready when exec returns to the caller.
void SerialPortPickerDialog::onAccept()
{
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    m_selectedPort = item->data(Qt::UserRole).toString();
    accept();
}

void SerialPortPickerDialog::updateUseButton()
{
    m_use->setEnabled(m_list->currentItem() != nullptr);
}

// Passes a default-constructed enumerator; the other function lets the caller supply one.
bool ensureSerialPortForJob(CJob& job, QWidget* parent)
{
    return ensureSerialPortForJobFrom(job, parent, SerialPortPickerDialog::PortEnumerator());
}

// Returns true when the job may start: it has no telegram, a port is already saved, one was
// detected, or the user chose one. False means that no port was chosen, and the settings are then
// unchanged.
bool ensureSerialPortForJobFrom(CJob& job, QWidget* parent,
                                const SerialPortPickerDialog::PortEnumerator& enumerate)
{
    if (!job.hasTelegram())
        return true;
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("serial");
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(RunnerSettings::kSerialGroup);
    const QString key = QLatin1String(RunnerSettings::kPortKey);
    // A value of blanks alone counts as unset. A saved port is accepted without checking that it
    // still exists.
    if (!settings->value(group, key, QString()).toString().trimmed().isEmpty())
        return true;

    KLOG_INFO(logger, "serial job needs a COM port but [serial] port is empty");
    const QString detected = SerialPortPickerDialog::tryAutoDetect(enumerate);
    if (!detected.isEmpty()) {
        KLOG_INFO(logger, "auto-detected serial port '%S', saving to [serial] port", detected);
        settings->setValue(group, key, detected);
        return true;
    }

    // The first ranked port is only a suggestion: the dialog preselects it if its own scan finds
    // it. With no ranked ports nothing is suggested.
    const QList<SerialPortPickerDialog::RankedPort> ranked
        = SerialPortPickerDialog::rankPorts(enumerate);
    SerialPortPickerDialog dialog(
        parent, ranked.isEmpty() ? QString() : ranked.first().port.portName, enumerate);
    if (dialog.exec() != QDialog::Accepted) {
        KLOG_INFO(logger, "serial port selection cancelled; serial job not started");
        return false;
    }
    const QString chosen = dialog.selectedPort();
    // Keeps an empty name out of the settings, where it would count as no port at the next start.
    if (chosen.isEmpty()) {
        KLOG_INFO(logger, "serial port dialog accepted but no port chosen; not starting");
        return false;
    }
    KLOG_INFO(logger, "user selected serial port '%S', saving to [serial] port", chosen);
    // The choice goes into the settings; the job object itself is not changed here.
    settings->setValue(group, key, chosen);
    return true;
}
