/*
 * Loads the interface and port settings of BMW's EDIABAS into a form, offers a detected or picked
 * serial port, and hands the form to the model when the user applies it. The data of the selected
 * combo entry steers the rest: a STD entry names the obd.ini section whose port is shown, an RPLUS
 * entry brings up the ICOM part. Refreshing fills the combo first, then the port, then the enabled
 * states, since the later steps read the current entry. Picked and detected ports stay in the edit
 * field until Apply.
 */
#include "ediabas/ui/bmwediabasconfigdialog.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/bmwediabasconfigmodel.h"
#include "ediabas/configportchoice.h"
#include "ediabas/ui/configapplymessages.h"
#include "ediabas/ui/serialportpickerdialog.h"
#include "ui_bmwediabasconfigdialog.h"

#include <QDesktopServices>
#include <QSignalBlocker>
#include <QUrl>

#include <log4cplus/logger.h>

namespace Model = BmwEdiabasConfigModel;

namespace {
constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

BmwEdiabasConfigDialog::BmwEdiabasConfigDialog(QWidget* parent,
                                               SerialPortScan::PortEnumerator enumerate)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::BmwEdiabasConfigDialog>())
    , m_enumerate(std::move(enumerate))
{
    m_ui->setupUi(this);
    m_ui->autoDetectLabel->hide();

    connect(m_ui->interfaceCombo, &QComboBox::currentIndexChanged, this,
            &BmwEdiabasConfigDialog::onInterfaceChanged);
    connect(m_ui->configurePortButton, &QPushButton::clicked, this,
            &BmwEdiabasConfigDialog::onConfigurePortClicked);
    connect(m_ui->applyButton, &QPushButton::clicked, this,
            &BmwEdiabasConfigDialog::onApplyClicked);
    connect(m_ui->openRplusButton, &QPushButton::clicked, this,
            &BmwEdiabasConfigDialog::onOpenRplusIniClicked);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Without BMW's EDIABAS no file is read and the form is locked, leaving the close button
    // usable. The ICOM widgets are hidden by hand below because updateRplusInfo does not run on
    // this path.
    if (files.isAvailable()) {
        refreshFromFiles();
        return;
    }
    m_ui->iniPathLabel->setText(
        tr("BMW EDIABAS is not currently loaded. This dialog only configures BMW's ediabas.ini / "
           "obd.ini when it is the active EDIABAS implementation."));
    m_ui->obdPathLabel->clear();
    for (QWidget* w :
         { static_cast<QWidget*>(m_ui->interfaceCombo), static_cast<QWidget*>(m_ui->portEdit),
           static_cast<QWidget*>(m_ui->configurePortButton),
           static_cast<QWidget*>(m_ui->applyButton) })
        w->setEnabled(false);
    for (QWidget* w :
         { static_cast<QWidget*>(m_ui->icomLabel), static_cast<QWidget*>(m_ui->icomInfoLabel),
           static_cast<QWidget*>(m_ui->openRplusButton) })
        w->hide();
}

// Defined here, where the generated Ui class is complete; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
BmwEdiabasConfigDialog::~BmwEdiabasConfigDialog() = default;

QString BmwEdiabasConfigDialog::currentInterface() const
{
    return m_ui->interfaceCombo->currentData().toString();
}

void BmwEdiabasConfigDialog::refreshFromFiles()
{
    m_ui->iniPathLabel->setText(tr("ediabas.ini: %1").arg(files.ediabasIniPath()));
    const QString obdPath = files.obdIniPath();
    m_ui->obdPathLabel->setText(
        obdPath.isEmpty() ? tr("obd.ini: (not found — OBD port configuration unavailable)")
                          : tr("obd.ini:     %1").arg(obdPath));
    // Must come before currentInterface is read, as that returns the data of the entry selected
    // here.
    populateInterfaces();

    const QString data = currentInterface();
    // Without obd.ini the port controls are off and nothing could save a detected port, so
    // nothing is detected and nothing is promised.
    if (Model::isStd(data) && !obdPath.isEmpty()) {
        const QString port = files.obdPort(Model::stdSection(data));
        KLOG_DEBUG(logger(), "refreshFromFiles: section='%S' current Port='%S'", data, port);
        // The stored port and the enumerator go in, and the port to show comes out. That port
        // lands in the edit field with or without the notice.
        const ConfigPortChoice choice
            = ConfigPortChoice::decide(port, QStringLiteral("refreshFromFiles"), true, m_enumerate);
        if (choice.showNotice) {
            m_ui->autoDetectLabel->setText(
                tr("ℹ Auto-detected adapter: %1 was selected based on connected USB serial "
                   "devices. Click Apply to save this change.")
                    .arg(choice.port));
            m_ui->autoDetectLabel->show();
        } else {
            m_ui->autoDetectLabel->hide();
        }
        m_ui->portEdit->setText(choice.port);
    } else {
        m_ui->autoDetectLabel->hide();
        m_ui->portEdit->clear();
    }
    updatePortState();
}

void BmwEdiabasConfigDialog::populateInterfaces()
{
    // Clearing and filling the combo changes its index, which would run onInterfaceChanged for
    // entries that are only passed through. The caller sets the port and the enabled states itself
    // afterwards.
    const QSignalBlocker blocker(m_ui->interfaceCombo);
    m_ui->interfaceCombo->clear();
    const Model::InterfaceList list = Model::interfaceItems(files);
    for (const Model::InterfaceItem& item : list.items)
        m_ui->interfaceCombo->addItem(item.text, item.data);
    m_ui->interfaceCombo->setCurrentIndex(list.current);
}

// The port can be edited only for a STD interface and with an obd.ini to hold it. The ICOM part is
// updated from here too, so callers need this one call after a change of interface.
void BmwEdiabasConfigDialog::updatePortState()
{
    const bool enabled = Model::isStd(currentInterface()) && !files.obdIniPath().isEmpty();
    m_ui->portLabel->setEnabled(enabled);
    m_ui->portEdit->setEnabled(enabled);
    m_ui->configurePortButton->setEnabled(enabled);
    updateRplusInfo();
}

void BmwEdiabasConfigDialog::updateRplusInfo()
{
    const QString data = currentInterface();
    const bool visible = Model::isRplus(data);
    m_ui->icomLabel->setVisible(visible);
    m_ui->icomInfoLabel->setVisible(visible);
    m_ui->openRplusButton->setVisible(visible);
    // The text and the button state are left as they were while hidden; they are computed again
    // when an RPLUS entry is selected.
    if (!visible)
        return;
    m_ui->openRplusButton->setEnabled(!files.rplusIniPath().isEmpty());
    m_ui->icomInfoLabel->setText(Model::rplusInfoText(files, Model::rplusSection(data)));
}

// Shows the stored port of the newly chosen section, so text typed for the previous interface and
// not applied is dropped. No detection runs here; that belongs to refreshFromFiles.
void BmwEdiabasConfigDialog::onInterfaceChanged(int)
{
    const QString data = currentInterface();
    if (Model::isStd(data))
        m_ui->portEdit->setText(files.obdPort(Model::stdSection(data)));
    else
        m_ui->portEdit->clear();
    updatePortState();
}

void BmwEdiabasConfigDialog::onConfigurePortClicked()
{
    // The typed text is normalised before it is passed as the current port: " com3 " becomes
    // "COM3".
    SerialPortPickerDialog picker(this, m_ui->portEdit->text().trimmed().toUpper(), m_enumerate);
    if (picker.exec() != QDialog::Accepted || picker.selectedPort().isEmpty())
        return;
    // The picked name goes through obdIniPortName first, so the field may differ from what the
    // picker listed.
    m_ui->portEdit->setText(ConfigPortChoice::obdIniPortName(picker.selectedPort()));
}

void BmwEdiabasConfigDialog::onApplyClicked()
{
    const ConfigApplyResult result
        = Model::apply(files, currentInterface(), m_ui->portEdit->text());
    // The dialog stays open when the result is not ok, so the entries are kept and can be
    // corrected.
    if (showConfigApplyResult(this, result))
        accept();
}

void BmwEdiabasConfigDialog::onOpenRplusIniClicked()
{
    // The path is asked for again at the click, and an empty one opens nothing.
    const QString path = files.rplusIniPath();
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
