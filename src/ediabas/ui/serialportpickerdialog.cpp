/*
 * Lists the serial ports found by a scan on the global thread pool and hands back the one the user
 * takes. startScan puts the widgets into a scanning state and watches the pool job; when that
 * finishes, onScanFinished fills the list on the GUI thread. Refresh goes through the same path
 * again. The "Use selected" button and an activated row both end in onAccept, which stores the
 * port name before closing the dialog, so that ask can return it once the modal loop has ended.
 */
#include "ediabas/ui/serialportpickerdialog.h"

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
    QTimer::singleShot(0, this, &SerialPortPickerDialog::startScan);
}

SerialPortPickerDialog::~SerialPortPickerDialog()
{
    // Still null when the dialog goes away before the first scan was started.
    if (m_watcher) {
        // A scan still running finishes on the pool; its result is dropped.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
}

// Resets the list and both buttons, then starts one scan. Refresh stays disabled until
// onScanFinished, so the user cannot start a second scan over a running one.
void SerialPortPickerDialog::startScan()
{
    m_status->setText(tr("Scanning serial ports…"));
    m_list->clear();
    m_use->setEnabled(false);
    m_refresh->setEnabled(false);
    if (m_watcher) {
        // onScanFinished reads whatever m_watcher points at, so the old watcher must not signal
        // any more once it is replaced.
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
    for (const PortInfo& port : ports) {
        QString text = port.portName;
        if (!port.description.isEmpty())
            text += QStringLiteral(" — %1").arg(port.description);
        if (!port.manufacturer.isEmpty())
            text += QStringLiteral("  [%1]").arg(port.manufacturer);
        auto* item = new QListWidgetItem(text, m_list);
        // The row text may also carry description and manufacturer, so the bare name is kept
        // beside it: a row "COM5 — USB Serial" still yields "COM5" in onAccept.
        item->setData(Qt::UserRole, port.portName);
        // Selects the port that was set before, ignoring case: "com5" finds "COM5".
        if (!m_currentPort.isEmpty()
            && port.portName.compare(m_currentPort, Qt::CaseInsensitive) == 0)
            m_list->setCurrentItem(item);
    }
    // Without a preselected row the current item may not change, and then no signal would bring
    // the button up to date.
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

void SerialPortPickerDialog::onAccept()
{
    // With no current row the dialog simply stays open.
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

// Blocks in a nested event loop, which also lets the scan start and report. Every way out other
// than accepting gives nullopt, which keeps a cancel distinct from an empty port name.
std::optional<QString> SerialPortPickerDialog::ask(QWidget* parent, const QString& currentPort,
                                                   const PortEnumerator& enumerate)
{
    SerialPortPickerDialog dialog(parent, currentPort, enumerate);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedPort();
}
