/*
 * Turns the choices on a small form into a running sensor source with its own plot window. Connect
 * saves the choices, refuses a PLX or AEM job whose runner is still held, then branches by device.
 * Most branches open the plot window first and have ExtSourceManager build the source on that
 * window's job; PLX and AEM prepare a handler first and hand it to a runner kept by job name. The
 * last thing connected is remembered either as a runner name or as an object with a stop function,
 * and Disconnect acts on that one alone.
 */
#include "extsources/ui/extloggersetupwindow.h"

#include "extsources/aemdatahandler.h"
#include "extsources/innovatedatahandler.h"
#include "extsources/plxdatahandler.h"
#include "extsources/q14point7thread.h"
#include "extsources/qextrunnerthread.h"
#include "extsources/techedgewbo2datahandler.h"
#include "extsources/ui/canadapterfe.h"
#include "extsources/ui/extsourcemanager.h"
#include "jobs/cjob.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobkey.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/toolhost.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "spartan/spartansource.h"
#include "ui_extloggersetupwindow.h"

#include <QSerialPortInfo>

namespace {

// These numbers travel as item data of the device list and come back in on_pushButton_clicked(),
// so they do not depend on list order: TechEdge is 7 but stands eighth in kDevices.
enum Device {
    AemAirFuel = 1,
    AemBoost = 2,
    PlxRealTime = 3,
    Slc14Point7 = 4,
    InnovateSerial = 5,
    InnovateMts = 6,
    TechEdge = 7,
    InnovateUsb = 8,
    UsbTinCan = 9,
    Spartan3 = 10,
};

struct DeviceEntry
{
    // Untranslated source text; tr() is applied when the list is filled.
    const char* text;
    int number;
};

// The order here is the order shown. The macro only marks the text for translation, and its
// context must stay the class name, because that is where the constructor's tr() looks it up.
constexpr DeviceEntry kDevices[] = {
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "AEM Air/Fuel Ratio"), AemAirFuel },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "AEM Boost"), AemBoost },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "PLX Real-Time"), PlxRealTime },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "14point7 SLC PP2"), Slc14Point7 },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "Innovate Serial"), InnovateSerial },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "Innovate MTS"), InnovateMts },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "Innovate USB"), InnovateUsb },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "TechEdge WBO2"), TechEdge },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "USBTin CAN adapter"), UsbTinCan },
    { QT_TRANSLATE_NOOP("ExtLoggerSetupWindow", "14point7 Spartan 3 v2"), Spartan3 },
};

// Kept as text because the saved choice is matched by text; the number is parsed from it on
// connecting, so an entry has to be a plain integer.
constexpr const char* kBaudRates[] = { "9600", "14400", "19200", "38400", "57600", "115200" };

// The values under these keys are the texts shown in the lists, not the device numbers, so
// rewording a list entry makes a choice saved earlier find no match.
constexpr char kDeviceKey[] = "device";
constexpr char kBaudKey[] = "baud";
constexpr char kPortKey[] = "comport";
// Applies when the chosen rate does not parse to at least 1, for example when the text is empty.
constexpr int kSpartanDefaultBaud = 9600;

QStringList systemPorts()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        names << port.portName();
    return names;
}

// An empty ecu is allowed: ExtSourceManager::registerJob() fills it in on the window's job.
CJob makeJob(const char* ecu, const char* jobName, const QString& description)
{
    CJob job(ecu, jobName);
    job.comment = description.toStdString();
    job.displayName = description.toStdString();
    return job;
}

// The AEM gauges take only these rates; every other choice runs at the fastest.
int aemBaudRate(const QString& text)
{
    if (text == QLatin1String("9600"))
        return 9600;
    if (text == QLatin1String("19200"))
        return 19200;
    // 38400 and 57600 end up here as well, and so does an empty text.
    return 115200;
}

// findText() gives -1 for a text that is not in the list. Passing that on would clear the
// selection, so the present entry is kept instead.
void restoreByText(QComboBox* list, const QString& text)
{
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        list->setCurrentIndex(index);
}

} // namespace

ExtLoggerSetupWindow::ExtLoggerSetupWindow(ToolHost* host, QWidget* parent, PortLister ports)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ExtLoggerSetupWindow>())
    , m_host(host)
{
    ui->setupUi(this);
    for (const DeviceEntry& device : kDevices)
        ui->comboBox->addItem(tr(device.text), device.number);
    // The ports are read once, here; one plugged in while the window is open is not added to the
    // list.
    ui->cmbComPort->addItems(ports ? ports() : systemPorts());
    int baudNumber = 1;
    for (const char* baud : kBaudRates)
        ui->cmbBaudRate->addItem(QString::fromLatin1(baud), baudNumber++);
    // Has to follow the filling of all three lists, since only entries already present can be
    // selected.
    restoreSettings();
    ui->pushButton->setFocus();
}

// Defaulted here and not in the header, where the Ui class is only declared and the unique_ptr
// could not delete it.
ExtLoggerSetupWindow::~ExtLoggerSetupWindow() = default;

PlotWindow* ExtLoggerSetupWindow::lastPlotWindow() const
{
    // The QPointer turns null when the window is destroyed, and casting null gives null.
    return qobject_cast<PlotWindow*>(m_lastPlot.data());
}

void ExtLoggerSetupWindow::restoreSettings()
{
    AppSettings* settings = AppSettings::instance();
    // "1" is no entry of the device or baud list, so with nothing saved restoreByText() leaves
    // those lists at their first entry.
    const QString fallback = QStringLiteral("1");
    restoreByText(ui->comboBox, settings->value(kSettingsGroup, kDeviceKey, fallback).toString());
    restoreByText(ui->cmbBaudRate, settings->value(kSettingsGroup, kBaudKey, fallback).toString());
    restoreByText(ui->cmbComPort, settings->value(kSettingsGroup, kPortKey, fallback).toString());
}

PlotWindow* ExtLoggerSetupWindow::openPlotWindow(const CJob& job)
{
    // A missing host is treated like a host that makes no window: both give null and the status
    // text.
    PlotWindow* window = m_host ? m_host->createPlotWindow(job, {}, JobKey()) : nullptr;
    if (!window) {
        ui->lblStatus->setText(tr("No plot window could be opened."));
        return nullptr;
    }
    window->show();
    // Set only on success, so a failed attempt keeps pointing at the window opened before.
    m_lastPlot = window;
    return window;
}

// The port has to be set before start(), and the source is remembered before it as well, so it can
// be stopped from the moment it runs. The stop function gets a plain QObject and casts it back to
// the type it was stored with.
template<typename Source>
void ExtLoggerSetupWindow::startSource(Source& source, QObject* parent, bool usesPort)
{
    source.setParent(parent);
    if (usesPort)
        configurePort(source);
    rememberSource(&source, [](QObject* object) { static_cast<Source*>(object)->stop(); });
    source.start();
}

template<typename Source> void ExtLoggerSetupWindow::configurePort(Source& source)
{
    // Starts from the source's own settings, so whatever else they hold stays as the source set
    // it; only the port name and the two forms of the rate are replaced.
    SerialPortSettings settings = source.serialSettings();
    settings.name = ui->cmbComPort->currentText();
    settings.baudRate = ui->cmbBaudRate->currentText().toInt();
    settings.stringBaudRate = ui->cmbBaudRate->currentText();
    source.setSerialSettings(settings);
}

// Clears the source fields, so that a runner name and a source are not remembered together;
// rememberSource() does the reverse.
void ExtLoggerSetupWindow::rememberRunner(const QString& jobName)
{
    m_lastRunner = jobName;
    m_lastSource = nullptr;
    m_stopLastSource = {};
}

void ExtLoggerSetupWindow::rememberSource(QObject* source, std::function<void(QObject*)> stop)
{
    m_lastRunner.clear();
    // Held in a QPointer, so a source that has been deleted meanwhile reads as null and Disconnect
    // passes over it.
    m_lastSource = source;
    m_stopLastSource = std::move(stop);
}

void ExtLoggerSetupWindow::on_pushButton_clicked()
{
    AppSettings* settings = AppSettings::instance();
    // Saved before anything is opened, so the choices are kept even when the connection is refused
    // or no window appears.
    settings->setValue(kSettingsGroup, kDeviceKey, ui->comboBox->currentText());
    settings->setValue(kSettingsGroup, kBaudKey, ui->cmbBaudRate->currentText());
    settings->setValue(kSettingsGroup, kPortKey, ui->cmbComPort->currentText());

    const int device = ui->comboBox->currentData().toInt();
    const QString port = ui->cmbComPort->currentText();
    const QString baud = ui->cmbBaudRate->currentText();
    ExtSourceManager* manager = ExtSourceManager::instance();

    // Filled for the two AEM devices only. The result name is AEM_AFR_VALUE for air/fuel but
    // equals the job name, AEM_BOOST, for boost. An empty aemJob also tells the check below that
    // no runner is involved.
    QString aemJob, aemResult, aemDisplay, aemDescription;
    if (device == AemAirFuel) {
        aemJob = QStringLiteral("AEM_AFR");
        aemResult = aemJob + QStringLiteral("_VALUE");
        aemDisplay = tr("Air/fuel ratio");
        aemDescription = tr("AEM air/fuel ratio");
    } else if (device == AemBoost) {
        aemJob = QStringLiteral("AEM_BOOST");
        aemResult = aemJob;
        aemDisplay = tr("AEM Boost");
        aemDescription = tr("Boost");
    }
    // A serial reader runs once per job name; a second one would leave the first window stale,
    // and closing that window would stop the reader the new one shows.
    const QString runnerJob
        = device == PlxRealTime ? QString::fromLatin1(PLXDataHandler::kJobName) : aemJob;
    // The check is by job name, so both AEM devices can run at once as AEM_AFR and AEM_BOOST,
    // while a second AEM_AFR is refused before a window opens. Other devices leave the name empty
    // and skip it.
    if (!runnerJob.isEmpty() && manager->hasRunner(runnerJob)) {
        ui->lblStatus->setText(tr("%1 is connected already; close its plot window to connect "
                                  "again.")
                                   .arg(ui->comboBox->currentText()));
        return;
    }

    switch (device) {
    case Spartan3: {
        connectSpartan(makeJob("SPARTAN3", "LAMBDA", tr("14point7 Spartan 3")));
        break;
    }
    case UsbTinCan: {
        // The window comes first because the manager takes it by reference and fills in its job.
        PlotWindow* window = openPlotWindow(makeJob("", "CAN", tr("USBTin CAN adapter")));
        if (!window)
            return;
        CANAdapterFE& adapter = manager->createCAN(QStringLiteral("CAN"), nullptr, *window);
        // The adapter is this window's: it ends with it.
        startSource(adapter, this, true);
        break;
    }
    case InnovateUsb:
    case InnovateSerial: {
        const bool usb = device == InnovateUsb;
        const char* name = usb ? "INNOVATE_USB" : "INNOVATE";
        PlotWindow* window
            = openPlotWindow(makeJob("", name, usb ? tr("Innovate USB") : tr("Innovate")));
        if (!window)
            return;
        InnovateDataHandler& source
            = manager->createInnovate(QString::fromLatin1(name), nullptr, *window);
        // Must precede start(). The USB variant gets no serial settings, so the chosen port and
        // rate have no effect on it.
        if (usb)
            source.setUSB(true);
        startSource(source, manager, !usb);
        break;
    }
    case TechEdge: {
        PlotWindow* window = openPlotWindow(makeJob("", "WBO2", tr("TechEdge WBo2")));
        if (!window)
            return;
        TechEdgeWBo2DataHandler& source
            = manager->createWBo2(QStringLiteral("WBO2"), nullptr, *window);
        startSource(source, manager, true);
        break;
    }
    case InnovateMts:
        // Nothing behind this entry reads an MTS chain through a vendor SDK.
        ui->lblStatus->setText(tr("Innovate MTS has no source here; use \"Innovate Serial\" or "
                                  "\"Innovate USB\"."));
        break;
    case Slc14Point7: {
        PlotWindow* window = openPlotWindow(makeJob("14P7", "14POINT7", tr("14point7")));
        if (!window)
            return;
        Q14Point7Thread& source
            = manager->create14Point7(QStringLiteral("14POINT7"), nullptr, *window);
        startSource(source, manager, true);
        break;
    }
    case PlxRealTime: {
        CJob job = makeJob(PLXDataHandler::kEcuName, PLXDataHandler::kJobName, tr("PLX real-time"));
        auto* handler = new PLXDataHandler(manager);
        SerialPortSettings portSettings = handler->serialSettings();
        // Only the port name is taken from the form; the rate stays the handler's own.
        portSettings.name = port;
        handler->setSerialSettings(portSettings);
        PlotWindow* window = openPlotWindow(job);
        if (!window) {
            // No runner has taken the handler yet, so it is deleted here.
            delete handler;
            return;
        }
        // The close slot finds the runner by the job name of the closing window, so that name has
        // to equal the one create() enters in its table.
        connect(window, &PlotWindow::closed, manager, &ExtSourceManager::onCloseEvent);
        connect(window, &QObject::destroyed, manager, &ExtSourceManager::onDestroyed);
        manager->create(job, handler, m_host ? m_host->globalJobReceiver() : nullptr);
        rememberRunner(QString::fromStdString(job.jobName));
        break;
    }
    case AemAirFuel:
    case AemBoost: {
        // The byte array behind constData() lives until the end of this statement, which covers
        // the makeJob() call.
        CJob job = makeJob("AEM", aemJob.toLatin1().constData(), aemDescription);
        auto* handler = new AEMDataHandler(manager);
        SerialPortSettings portSettings = handler->serialSettings();
        portSettings.name = port;
        portSettings.baudRate = aemBaudRate(baud);
        // Built from the mapped rate and not from the list's text, so both agree: a choice of
        // 57600 gives 115200 in both fields.
        portSettings.stringBaudRate = QString::number(portSettings.baudRate);
        handler->setSerialSettings(portSettings);
        // The same name keys the runner table, through job.jobName, and serves Disconnect through
        // rememberRunner().
        handler->jobName = aemJob;
        handler->resultName = aemResult;
        handler->displayName = aemDisplay;
        handler->ecuName = QStringLiteral("AEM");
        PlotWindow* window = openPlotWindow(job);
        if (!window) {
            delete handler;
            return;
        }
        connect(window, &PlotWindow::closed, manager, &ExtSourceManager::onCloseEvent);
        QExtRunnerThread& runner
            = manager->create(job, handler, m_host ? m_host->globalJobReceiver() : nullptr);
        runner.setReadLine(true);
        rememberRunner(aemJob);
        break;
    }
    default:
        break;
    }
}

// Connects the source's signals before starting it, so that no early identification or status is
// missed.
void ExtLoggerSetupWindow::connectSpartan(const CJob& job)
{
    PlotWindow* window = openPlotWindow(job);
    if (!window)
        return;
    const QString port = ui->cmbComPort->currentText();
    int baud = ui->cmbBaudRate->currentText().toInt();
    if (baud < 1)
        baud = kSpartanDefaultBaud;
    SpartanSource& source = ExtSourceManager::instance()->createSpartan(*window, port, baud);
    // Otherwise the identity of a device connected earlier would head the new one's status.
    m_spartanIdentity.clear();
    // The source is a thread, so its signals are queued to this window's thread, where the label
    // may be touched. With this window as context, the connection also ends when the window is
    // destroyed.
    connect(
        &source, &SpartanSource::identified, this,
        [this](const QString& firmware, const QString& hardware, const QString& sensorType,
               double afrMultiplier) {
            m_spartanIdentity
                = tr("Spartan 3: firmware %1, hardware %2, %3, AFR multiplier %4")
                      .arg(firmware, hardware, sensorType.isEmpty() ? tr("sensor ?") : sensorType,
                           QString::number(afrMultiplier, 'g'));
            ui->lblStatus->setText(m_spartanIdentity);
        },
        Qt::QueuedConnection);
    connect(
        &source, &SpartanSource::statusChanged, this,
        [this](const QString& text) {
            // Once the device is identified, its identity stays on the first line and the changing
            // status goes below it.
            ui->lblStatus->setText(
                m_spartanIdentity.isEmpty() ? text : m_spartanIdentity + QLatin1Char('\n') + text);
        },
        Qt::QueuedConnection);
    ui->lblStatus->setText(tr("Connecting to %1...").arg(port));
    rememberSource(&source, [](QObject* o) { static_cast<SpartanSource*>(o)->stop(); });
    source.start();
}

// Stops only what was connected last; sources connected earlier run on until their plot windows
// close.
void ExtLoggerSetupWindow::on_pushButton_2_clicked()
{
    // The plot window stays open; nothing more arrives there.
    if (!m_lastRunner.isEmpty()) {
        // Also frees the job name, so the same device can be connected again while its old plot
        // window is still open.
        ExtSourceManager::instance()->stopRunner(m_lastRunner);
        m_lastRunner.clear();
    } else if (m_lastSource && m_stopLastSource) {
        m_stopLastSource(m_lastSource);
    }
    // Both are cleared, so a second click does nothing.
    m_lastSource = nullptr;
    m_stopLastSource = {};
}

void ExtLoggerSetupWindow::on_pushButton_3_clicked()
{
    // When a WindowHandle holds this widget, the handle is closed; otherwise the widget closes
    // itself.
    if (WindowHandle* handle = WindowHandle::forWidget(this))
        handle->close();
    else
        close();
}
