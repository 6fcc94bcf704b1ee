/*
 * Edits the settings of EdiabasLib.config in one form for several interface types, and can test an
 * ELM327 adapter from it. The model reads the file into a Form that refreshFromFile spreads over
 * the widgets; form gathers it again and Apply passes it back. The chosen interface decides which
 * fields are enabled, but not which are gathered. The adapter test runs on a pool thread and needs
 * the COM port for itself, so a running bridge is stopped first and restarted when the test ends
 * or the dialog is destroyed. The bridge state and the test's text share one label.
 */
#include "ediabas/ui/ediabaslibconfigdialog.h"

#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/ui/configapplymessages.h"
#include "ediabas/ui/serialportpickerdialog.h"
#include "elm/elmbridgeconfig.h"
#include "elm/elmbridgeservice.h"
#include "ui_ediabaslibconfigdialog.h"

#include <QFutureWatcher>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Model = EdiabasLibConfigModel;

namespace {
// Passed to the adapter test as its time-out, in milliseconds.
constexpr int kProbeTimeoutMs = 3000;
}

EdiabasLibConfigDialog::EdiabasLibConfigDialog(QWidget* parent,
                                               SerialPortScan::PortEnumerator enumerate)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::EdiabasLibConfigDialog>())
    , m_enumerate(std::move(enumerate))
{
    m_ui->setupUi(this);
    m_ui->autoDetectLabel->hide();

    // The entries are added before the signal is connected, because the first one moves the index
    // from -1 to 0 and would already run onInterfaceChanged. Each entry carries its choice as an
    // int, which currentChoice and findData rely on, so the order of the entries is free except
    // that the first is the fallback in refreshFromFile.
    QComboBox* combo = m_ui->interfaceCombo;
    combo->addItem(QStringLiteral("STD:OBD"), int(Model::ChoiceStdObd));
    combo->addItem(QStringLiteral("ENET"), int(Model::ChoiceEnet));
    combo->addItem(tr("ICOM (ports 50160/50161)"), int(Model::ChoiceIcom));
    combo->setItemData(combo->count() - 1,
                       tr("Classic ICOM (ICOM A / Next): ENET through the ICOM's own ports "
                          "50160/50161."),
                       Qt::ToolTipRole);
    combo->addItem(tr("RPLUS (BMW ICOM, port 6801)"), int(Model::ChoiceRplus));
    combo->setItemData(combo->count() - 1, tr("RPLUS as ISTA uses it: the ICOM's port 6801."),
                       Qt::ToolTipRole);
    combo->addItem(tr("ELM327 Bluetooth/USB (COM port)"), int(Model::ChoiceElmCom));
    combo->addItem(tr("ELM327 WiFi"), int(Model::ChoiceElmWifi));

    connect(combo, &QComboBox::currentIndexChanged, this,
            &EdiabasLibConfigDialog::onInterfaceChanged);
    connect(m_ui->obdPortButton, &QPushButton::clicked, this,
            &EdiabasLibConfigDialog::onConfigurePortClicked);
    connect(m_ui->applyButton, &QPushButton::clicked, this,
            &EdiabasLibConfigDialog::onApplyClicked);
    // activated is sent only when the user picks an entry, so filling the list or resetting its
    // index does not overwrite the address and port fields.
    connect(m_ui->rplusPresetCombo, &QComboBox::activated, this,
            &EdiabasLibConfigDialog::onRplusPresetChosen);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->elmPortButton, &QPushButton::clicked, this,
            &EdiabasLibConfigDialog::onElmPortBrowseClicked);
    connect(m_ui->probeButton, &QPushButton::clicked, this,
            &EdiabasLibConfigDialog::onTestAdapterClicked);
    // The service outlives a single dialog and can change state at other times than during a test.
    // The label then follows without a refresh of the form.
    connect(ElmBridgeService::instance(), &ElmBridgeService::stateChanged, this,
            &EdiabasLibConfigDialog::updateBridgeStatus);

    if (configFile.isAvailable()) {
        refreshFromFile();
        return;
    }
    m_ui->infoLabel->setText(
        tr("EdiabasLib is not currently loaded. This dialog only configures EdiabasLib.config "
           "when it is the active EDIABAS implementation."));
    // Must run before the lock below: it enables fields to suit the current choice and would undo
    // the lock if called after it. It is still needed here to hide the labels that do not belong
    // to the choice.
    updateEnabledFields();
    const QList<QWidget*> locked
        = { m_ui->interfaceCombo,   m_ui->obdPortEdit,       m_ui->obdPortButton,
            m_ui->enetHostEdit,     m_ui->applyButton,       m_ui->icomAddressEdit,
            m_ui->icomPortSpin,     m_ui->icomAllocateCheck, m_ui->icomRedirectCheck,
            m_ui->rplusPresetCombo, m_ui->elmPortEdit,       m_ui->elmPortButton,
            m_ui->bridgePortSpin,   m_ui->probeButton,       m_ui->wifiAddressEdit,
            m_ui->wifiPortSpin };
    for (QWidget* w : locked)
        w->setEnabled(false);
}

// Closing during a test leaves the flag set, because onProbeFinished has not run. The wait comes
// first so that the test is done with the COM port before the bridge is restarted.
EdiabasLibConfigDialog::~EdiabasLibConfigDialog()
{
    // The probe's own time-outs bound this wait.
    if (probeWatcher && probeWatcher->isRunning())
        probeWatcher->waitForFinished();
    if (bridgeStoppedForProbe)
        ElmBridgeService::instance()->restart();
}

int EdiabasLibConfigDialog::currentChoice() const
{
    return m_ui->interfaceCombo->currentData().toInt();
}

void EdiabasLibConfigDialog::refreshFromFile()
{
    // Stays in force for the whole method, so selecting the entry does not run onInterfaceChanged
    // while the other fields are half filled. updateEnabledFields is called at the end instead.
    const QSignalBlocker blocker(m_ui->interfaceCombo);
    m_ui->infoLabel->setText(tr("File: %1").arg(configFile.path()));
    // The enumerator is passed along so that the model can look for an adapter. A port it detected
    // arrives in obdPort, the same field that carries a stored one, and the notice flag tells them
    // apart.
    const Model::Form f = Model::read(configFile, m_enumerate);

    const int index = m_ui->interfaceCombo->findData(f.choice);
    // A choice with no entry in the combo gives -1 and falls back to the first one, STD:OBD.
    m_ui->interfaceCombo->setCurrentIndex(index < 0 ? 0 : index);
    m_ui->elmPortEdit->setText(f.elmComPort);
    m_ui->bridgePortSpin->setValue(f.bridgeTcpPort);
    m_ui->wifiAddressEdit->setText(f.wifiHost);
    m_ui->wifiPortSpin->setValue(f.wifiPort);
    updateBridgeStatus();

    if (f.showAutoDetectNotice) {
        m_ui->autoDetectLabel->setText(tr("ℹ Auto-detected adapter: %1 was selected based on "
                                          "connected USB serial devices. Click Apply to save "
                                          "this change.")
                                           .arg(f.obdPort));
        m_ui->autoDetectLabel->show();
    } else {
        m_ui->autoDetectLabel->hide();
    }
    m_ui->obdPortEdit->setText(f.obdPort);
    m_ui->enetHostEdit->setText(f.enetHost);
    // This name has no edit field, so the member carries it from the file or a chosen preset to
    // form.
    rplusName = f.rplusName;
    m_ui->icomAddressEdit->setText(f.icomAddress);
    m_ui->icomPortSpin->setValue(f.icomPort);
    m_ui->icomAllocateCheck->setChecked(f.icomAllocate);
    m_ui->icomRedirectCheck->setChecked(f.icomRedirect);

    populateRplusPresets();
    updateEnabledFields();
}

// Offers the RPLUS entries found through BMW's own INI files for copying into this form. With no
// presets, both the label and the combo are hidden.
void EdiabasLibConfigDialog::populateRplusPresets()
{
    QComboBox* combo = m_ui->rplusPresetCombo;
    const QSignalBlocker blocker(combo);
    combo->clear();
    const QList<Model::RplusPreset> presets = Model::rplusPresets(BmwEdiabasIniFiles());
    for (const Model::RplusPreset& preset : presets)
        combo->addItem(preset.text, preset.data);
    // The hint carries no data, so choosing it copies nothing. Inserting it in front moves the
    // current index from 0 to 1, which is why the index is set back to 0 afterwards.
    if (!presets.isEmpty())
        combo->insertItem(0, tr("(choose to copy)"));
    combo->setCurrentIndex(0);
    m_ui->rplusPresetLabel->setVisible(!presets.isEmpty());
    combo->setVisible(!presets.isEmpty());
}

// Derives the state of the fields from the chosen interface and a running test, without
// remembering anything, so it can be called after either changes. The status label and the ELM
// note are hidden rather than disabled when they do not apply.
void EdiabasLibConfigDialog::updateEnabledFields()
{
    const int choice = currentChoice();
    const bool elmCom = choice == Model::ChoiceElmCom;
    const bool elmWifi = choice == Model::ChoiceElmWifi;
    const bool icomOrRplus = choice == Model::ChoiceRplus || choice == Model::ChoiceIcom;
    // Keeps the test button off while a test runs, even if the user switches to another interface
    // and back. The watcher does not exist until the first test.
    const bool probing = probeWatcher && probeWatcher->isRunning();

    for (QWidget* w :
         { static_cast<QWidget*>(m_ui->elmPortLabel), static_cast<QWidget*>(m_ui->elmPortEdit),
           static_cast<QWidget*>(m_ui->elmPortButton),
           static_cast<QWidget*>(m_ui->bridgePortSpin) })
        w->setEnabled(elmCom);
    m_ui->probeButton->setEnabled(elmCom && !probing);
    m_ui->bridgeStatusLabel->setVisible(elmCom);
    for (QWidget* w : { static_cast<QWidget*>(m_ui->wifiAddressLabel),
                        static_cast<QWidget*>(m_ui->wifiAddressEdit),
                        static_cast<QWidget*>(m_ui->wifiPortSpin) })
        w->setEnabled(elmWifi);
    m_ui->elmNoteLabel->setVisible(elmCom || elmWifi);
    for (QWidget* w :
         { static_cast<QWidget*>(m_ui->obdPortLabel), static_cast<QWidget*>(m_ui->obdPortEdit),
           static_cast<QWidget*>(m_ui->obdPortButton) })
        w->setEnabled(choice == Model::ChoiceStdObd);
    m_ui->enetHostLabel->setEnabled(choice == Model::ChoiceEnet);
    m_ui->enetHostEdit->setEnabled(choice == Model::ChoiceEnet);
    for (QWidget* w : { static_cast<QWidget*>(m_ui->icomAddressLabel),
                        static_cast<QWidget*>(m_ui->icomAddressEdit),
                        static_cast<QWidget*>(m_ui->icomAllocateCheck),
                        static_cast<QWidget*>(m_ui->rplusPresetLabel),
                        static_cast<QWidget*>(m_ui->rplusPresetCombo) })
        w->setEnabled(icomOrRplus);
    // The classic ICOM choice shares the address, allocation and preset fields with RPLUS, but the
    // port and the redirect option belong to RPLUS alone.
    m_ui->icomPortSpin->setEnabled(choice == Model::ChoiceRplus);
    m_ui->icomRedirectCheck->setEnabled(choice == Model::ChoiceRplus);
    // An empty address has a meaning for the ICOM choice, which the placeholder states; the other
    // choices see a sample address.
    m_ui->icomAddressEdit->setPlaceholderText(choice == Model::ChoiceIcom
                                                  ? tr("empty = find automatically")
                                                  : QStringLiteral("192.168.68.40"));
}

void EdiabasLibConfigDialog::onInterfaceChanged(int)
{
    updateEnabledFields();
}

void EdiabasLibConfigDialog::pickPortInto(QLineEdit* edit)
{
    // The field's text goes in as the current port, and the field is written only after an
    // accepted, non-empty pick, so cancelling keeps what was typed.
    SerialPortPickerDialog picker(this, edit->text().trimmed(), m_enumerate);
    if (picker.exec() == QDialog::Accepted && !picker.selectedPort().isEmpty())
        edit->setText(picker.selectedPort());
}

void EdiabasLibConfigDialog::onConfigurePortClicked()
{
    pickPortInto(m_ui->obdPortEdit);
}

void EdiabasLibConfigDialog::onElmPortBrowseClicked()
{
    pickPortInto(m_ui->elmPortEdit);
}

void EdiabasLibConfigDialog::onRplusPresetChosen(int index)
{
    // A preset is a list of three strings: RPLUS name, address and port. The hint entry yields an
    // empty list and is dropped by the size check.
    const QStringList data = m_ui->rplusPresetCombo->itemData(index).toStringList();
    if (data.size() != 3)
        return;
    rplusName = data.at(0);
    m_ui->icomAddressEdit->setText(data.at(1));
    const int port = data.at(2).toInt();
    // Text that is not a number converts to 0 and, like a negative one, becomes the RPLUS default:
    // an empty string gives 6801, "6805" gives 6805.
    m_ui->icomPortSpin->setValue(port > 0 ? port : 6801);
}

// Reads the fields of all interfaces, disabled ones included, and hands texts over as typed. The
// model gets the choice along with them and sees the untrimmed input.
Model::Form EdiabasLibConfigDialog::form() const
{
    Model::Form f;
    f.choice = currentChoice();
    f.obdPort = m_ui->obdPortEdit->text();
    f.enetHost = m_ui->enetHostEdit->text();
    f.icomAddress = m_ui->icomAddressEdit->text();
    f.icomPort = m_ui->icomPortSpin->value();
    f.icomAllocate = m_ui->icomAllocateCheck->isChecked();
    f.icomRedirect = m_ui->icomRedirectCheck->isChecked();
    f.rplusName = rplusName;
    f.elmComPort = m_ui->elmPortEdit->text();
    f.bridgeTcpPort = m_ui->bridgePortSpin->value();
    f.wifiHost = m_ui->wifiAddressEdit->text();
    f.wifiPort = m_ui->wifiPortSpin->value();
    return f;
}

void EdiabasLibConfigDialog::onApplyClicked()
{
    const ConfigApplyResult result = Model::apply(configFile, form());
    // A failed apply leaves the dialog open with its entries, after the messages were shown.
    if (showConfigApplyResult(this, result))
        accept();
}

void EdiabasLibConfigDialog::disableBridge()
{
    // The qualifier is required: without it the name would resolve to this method and call itself
    // without end.
    Model::disableBridge();
}

// The order matters: check the port, free it from the bridge, connect the watcher, start the test,
// then update the buttons. A missing port returns before the bridge is touched.
void EdiabasLibConfigDialog::onTestAdapterClicked()
{
    const QString port = m_ui->elmPortEdit->text().trimmed();
    if (port.isEmpty()) {
        QMessageBox::warning(this, tr("Test adapter"), tr("Choose the ELM327's COM port first."));
        return;
    }
    ElmBridgeService* service = ElmBridgeService::instance();
    if (service->isRunning()) {
        // The bridge holds the COM port the test needs.
        service->stop();
        // Set only when the bridge was running, so a test does not start a bridge that was off
        // before.
        bridgeStoppedForProbe = true;
    }
    // Created once and reused, so later tests do not connect the slot again and onProbeFinished
    // runs once per test. The connection is made before setFuture so that a quick end is not
    // missed.
    if (!probeWatcher) {
        probeWatcher = new QFutureWatcher<ElmProbe::Result>(this);
        connect(probeWatcher, &QFutureWatcher<ElmProbe::Result>::finished, this,
                &EdiabasLibConfigDialog::onProbeFinished);
    }
    probeText
        = tr("Testing %1 ... (a Bluetooth adapter can take a few seconds to connect)").arg(port);
    updateBridgeStatus();
    const int baud = ElmBridgeConfig::load().baudRate;
    // The port and the baud rate are copied into the lambda; the worker thread touches neither the
    // widgets nor the dialog.
    probeWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [port, baud] {
        return ElmProbe::runOnPort(port, baud, kProbeTimeoutMs);
    }));
    // Comes after setFuture, since the button is disabled by the watcher reporting a running
    // future.
    updateEnabledFields();
}

void EdiabasLibConfigDialog::onProbeFinished()
{
    // The future has finished when this slot runs, so result returns without blocking the GUI
    // thread.
    const ElmProbe::Result result = probeWatcher->result();
    if (result.ok)
        probeText = tr("Adapter OK: %1, %2")
                        .arg(result.identification,
                             result.voltage.isEmpty() ? tr("no voltage") : result.voltage);
    else
        probeText = tr("Adapter test failed: %1").arg(result.message);
    // The adapter's dialogue is kept as a tooltip for good and bad results alike, and the next
    // test replaces it.
    m_ui->bridgeStatusLabel->setToolTip(result.transcript.join(QLatin1Char('\n')));
    if (bridgeStoppedForProbe) {
        // Cleared before the restart so that the destructor does not restart the bridge a second
        // time.
        bridgeStoppedForProbe = false;
        ElmBridgeService::instance()->restart();
    }
    updateEnabledFields();
    updateBridgeStatus();
}

// Builds the label from the service's current status plus the last test's text on a second line.
// That text lives in a member because a state change of the service rewrites the whole label and
// would otherwise lose it.
void EdiabasLibConfigDialog::updateBridgeStatus()
{
    QString text = tr("Bridge: %1").arg(ElmBridgeService::instance()->status());
    if (!probeText.isEmpty())
        text += QLatin1Char('\n') + probeText;
    m_ui->bridgeStatusLabel->setText(text);
}
