/*
 * Shows a vehicle and its control units in a table, filled either by a live scan on a thread of
 * its own or from a saved record. Both ways go through showVehicle() and onModuleFound(), which
 * keep the members vehicle and modules in step with the widgets; row i of the table is always
 * modules[i], and export, translation and the row actions rely on it. A scan borrows the EDIABAS
 * session first, reports through queued signals and ends in onScanFinished(), which frees the
 * controls and gives up the thread. The flag scanning blocks the saved list, export and row
 * actions meanwhile. Descriptions can switch to English as translations arrive, and a debug tab
 * can mirror the log.
 */
#include "modulescan/ui/modulescanwindow.h"

#include "diagnostics/logcapture.h"
#include "diagnostics/logformat.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/resultlabels.h"
#include "jobservices/foldtolatin1.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanmetatypes.h"
#include "modulescan/modulescanner.h"
#include "modulescan/modulescansettings.h"
#include "modulescan/scannedvehiclestore.h"
#include "modulescan/workerthreadstop.h"
#include "platform/wholefile.h"
#include "shell/appsettings.h"
#include "shell/ui/toolhost.h"
#include "shell/windowsettings.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Also one of the logger names passed to the log capture, so this window's own messages appear in
// the debug tab.
constexpr char kLoggerName[] = "modulescanwindow";
// Upper limit of lines in the debug view; beyond it QPlainTextEdit drops the oldest ones, so a
// long session cannot grow without end.
constexpr int kLogMaxBlocks = 200000;

// The order is shared with the header labels in buildLayout() and the texts in fillModuleRow(); a
// new column needs an entry at the same place in all three. ColumnCount must stay last, as it is
// the number of columns.
enum Column {
    CategoryColumn,
    AddressColumn,
    NameColumn,
    BusColumn,
    GroupColumn,
    VariantColumn,
    StatusColumn,
    PartColumn,
    DescriptionColumn,
    ColumnCount
};

// The label wins and the short name is the fallback. When the label is shown, fillModuleRow() puts
// the short name into the tooltip, so neither is lost.
QString moduleName(const ModuleInfo& info)
{
    return info.label.isEmpty() ? info.shortName : info.label;
}

// Colours the status text only. A status without a case of its own falls to grey, so a newly added
// one still displays.
QColor statusColour(ModuleInfo::Status status)
{
    switch (status) {
    case ModuleInfo::Present:
        return QColor(39, 191, 115);
    case ModuleInfo::ExpectedNoAnswer:
        return QColor(224, 138, 30);
    case ModuleInfo::NotInSvt:
        return QColor(61, 142, 224);
    default:
        return QColor(156, 156, 156);
    }
}

// Empty parts dropped, the rest joined.
QString joined(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(separator);
}

QString scanTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// Reads the setting that onEnglishToggled() writes; before the first toggle the default applies.
bool englishStored()
{
    return AppSettings::instance()
        ->value(QLatin1String(WindowSettings::kGroup),
                QLatin1String(ModuleScanSettings::kEnglishKey), ModuleScanSettings::kDefaultEnglish)
        .toBool();
}

} // namespace

ModuleScanWindow::ModuleScanWindow(QWidget* parent, ToolHost* host)
    : QWidget(parent)
    , m_host(host)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    // The scanner's signals carry its own types across threads, and queued delivery needs those
    // types registered before the first scan.
    registerModuleScanMetaTypes();
    // The calls below use the widgets made here. setScanning(), for instance, reads the selection
    // of savedCombo and sets several buttons.
    buildLayout();
    showVehicle(VehicleInfo());
    setScanning(false);
    refreshSavedVehicles(QString());
}

ModuleScanWindow::~ModuleScanWindow()
{
    // Detached first, so that what the thread cleanup logs no longer goes to the view. Both steps
    // run while the child widgets still exist, as QWidget deletes them only after this body.
    logCapture->detach();
    cleanupScanThread();
}

// Creates the widgets first and connects them at the end, so the initial values set here trigger
// no slot. The log page is built even when debugging is off; it merely stays hidden.
void ModuleScanWindow::buildLayout()
{
    setWindowTitle(tr("Module Scanner"));
    setMinimumSize(800, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);

    auto* savedRow = new QHBoxLayout();
    savedRow->addWidget(new QLabel(tr("Saved vehicles:"), this));
    savedCombo = new QComboBox(this);
    savedCombo->setObjectName(QStringLiteral("savedCombo"));
    savedCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    savedRow->addWidget(savedCombo, 1);
    removeButton = new QPushButton(tr("Remove"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(tr("Remove the selected vehicle from the saved list"));
    savedRow->addWidget(removeButton);
    layout->addLayout(savedRow);

    auto* vehicleBox = new QGroupBox(tr("Vehicle"), this);
    auto* vehicleLayout = new QVBoxLayout(vehicleBox);
    vehicleLabel = new QLabel(vehicleBox);
    vehicleLabel->setObjectName(QStringLiteral("vehicleLabel"));
    vehicleLabel->setWordWrap(true);
    vehicleLabel->setTextFormat(Qt::RichText);
    vehicleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vehicleLayout->addWidget(vehicleLabel);
    layout->addWidget(vehicleBox);

    auto* buttonRow = new QHBoxLayout();
    quickScanButton = new QPushButton(tr("Quick Scan"), this);
    quickScanButton->setObjectName(QStringLiteral("quickScanButton"));
    quickScanButton->setToolTip(tr("Identify the car, then list its modules the fastest way its "
                                   "generation allows (one broadcast request on E6x and newer)"));
    buttonRow->addWidget(quickScanButton);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setToolTip(tr("Stop the scan; modules found so far stay in the list"));
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();
    debugButton = new QPushButton(tr("Enable debug"), this);
    debugButton->setObjectName(QStringLiteral("debugButton"));
    debugButton->setCheckable(true);
    debugButton->setToolTip(
        tr("Show the scan's debug log in a tab: every EDIABAS job and its results, the scan "
           "decisions and the setup (interface, files).\nSwitches the logging on while it is "
           "down; send the text with a bug report."));
    buttonRow->addWidget(debugButton);
    englishCheck = new QCheckBox(tr("English"), this);
    englishCheck->setObjectName(QStringLiteral("englishCheck"));
    englishCheck->setToolTip(
        tr("Show the module descriptions in English (the German text is in the tooltip).\nKnown "
           "texts come from translations/descriptions_de_en.json; others are translated online "
           "once."));
    // Set before toggled is connected further down, so restoring the stored choice does not write
    // it back.
    englishCheck->setChecked(englishStored());
    buttonRow->addWidget(englishCheck);
    exportButton = new QPushButton(tr("Export..."), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    buttonRow->addWidget(exportButton);
    layout->addLayout(buttonRow);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    layout->addWidget(progressBar);

    statusLabel
        = new QLabel(tr("Click 'Quick Scan' to identify the car and list its modules."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // EDIABAS error texts show here as they are.
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setTabsClosable(true);
    moduleTable = new QTableWidget(0, ColumnCount, tabs);
    moduleTable->setObjectName(QStringLiteral("moduleTable"));
    moduleTable->setHorizontalHeaderLabels({ tr("Category"), tr("Address"), tr("Name"), tr("Bus"),
                                             tr("Group"), tr("Variant"), tr("Status"),
                                             tr("Part no."), tr("Description") });
    moduleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    moduleTable->horizontalHeader()->setStretchLastSection(true);
    moduleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    moduleTable->setSelectionMode(QAbstractItemView::SingleSelection);
    moduleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    moduleTable->setAlternatingRowColors(true);
    // Sorting would move rows in the table but not in modules, and every lookup by row number
    // would then hit the wrong module.
    moduleTable->setSortingEnabled(false);
    moduleTable->setContextMenuPolicy(Qt::CustomContextMenu);
    const int modulesTab = tabs->addTab(moduleTable, tr("Modules"));
    // The modules tab must not be closable. The style decides on which side the close button sits,
    // so both sides are cleared.
    for (auto side : { QTabBar::LeftSide, QTabBar::RightSide })
        tabs->tabBar()->setTabButton(modulesTab, side, nullptr);
    layout->addWidget(tabs, 1);

    // Kept outside the tab widget until setDebugLogging() adds it as a tab.
    logPage = new QWidget(this);
    logPage->setObjectName(QStringLiteral("logPage"));
    logPage->hide();
    auto* logLayout = new QVBoxLayout(logPage);
    logLayout->setContentsMargins(4, 4, 4, 4);
    auto* logButtons = new QHBoxLayout();
    auto* clearButton = new QPushButton(tr("Clear"), logPage);
    clearButton->setObjectName(QStringLiteral("clearLogButton"));
    logButtons->addWidget(clearButton);
    auto* saveButton = new QPushButton(tr("Save..."), logPage);
    saveButton->setObjectName(QStringLiteral("saveLogButton"));
    saveButton->setToolTip(tr("Save the log text to a file (to send with a bug report)"));
    logButtons->addWidget(saveButton);
    logButtons->addStretch();
    logLayout->addLayout(logButtons);
    logView = new QPlainTextEdit(logPage);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    logView->setMaximumBlockCount(kLogMaxBlocks);
    logLayout->addWidget(logView);

    logCapture = new LogCapture(this);

    // The activated signal comes only from the user's choice. Selecting an entry from code, as
    // refreshSavedVehicles() does, therefore does not load that record over the table.
    connect(savedCombo, &QComboBox::activated, this, &ModuleScanWindow::onSavedVehicleSelected);
    connect(removeButton, &QPushButton::clicked, this, &ModuleScanWindow::onRemoveSavedClicked);
    connect(debugButton, &QPushButton::toggled, this, &ModuleScanWindow::onDebugToggled);
    connect(quickScanButton, &QPushButton::clicked, this, &ModuleScanWindow::onQuickScanClicked);
    connect(cancelButton, &QPushButton::clicked, this, &ModuleScanWindow::onCancelClicked);
    connect(exportButton, &QPushButton::clicked, this, &ModuleScanWindow::onExportClicked);
    connect(englishCheck, &QCheckBox::toggled, this, &ModuleScanWindow::onEnglishToggled);
    connect(DescriptionCache::instance(), &DescriptionCache::entryChanged, this,
            &ModuleScanWindow::onDescriptionChanged);
    connect(moduleTable, &QTableWidget::cellDoubleClicked, this,
            &ModuleScanWindow::onTableDoubleClicked);
    connect(moduleTable, &QTableWidget::customContextMenuRequested, this,
            &ModuleScanWindow::showTableContextMenu);
    // Closing the log tab only releases the debug button; its toggled signal then leads to
    // setDebugLogging(false), which detaches the capture and removes the tab. Button and tab thus
    // cannot disagree.
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (tabs->widget(index) == logPage)
            debugButton->setChecked(false);
    });
    connect(clearButton, &QPushButton::clicked, logView, &QPlainTextEdit::clear);
    connect(saveButton, &QPushButton::clicked, this, &ModuleScanWindow::saveDebugLog);
    // The connection type is chosen when the signal is emitted: a line emitted on another thread
    // is queued, so the view is changed on the GUI thread only.
    connect(logCapture, &LogCapture::lineLogged, logView, &QPlainTextEdit::appendPlainText);
}

void ModuleScanWindow::onQuickScanClicked()
{
    KLOG_DEBUG(m_logger, "Quick Scan clicked");
    startScan(ModuleScanEngine::Quick);
}

// Resets the display, takes the EDIABAS session and starts a scanner on a new thread. Returns at
// once when the thread runs; results come in through the slots connected below.
void ModuleScanWindow::startScan(ModuleScanEngine::Mode mode)
{
    KLOG_DEBUG(m_logger, "startScan");
    // Must come before the members are filled again, since it hands the old thread, scanner and
    // guard to stopWorkerThread() and clears them.
    cleanupScanThread();
    modules.clear();
    moduleTable->setRowCount(0);
    lastError.clear();
    showVehicle(VehicleInfo());
    // After modules.clear(), as the state of the controls depends on the list. It comes before the
    // session is requested, so the buttons are already locked during that step.
    setScanning(true);

    delete sessionGuard;
    // Without a host there is no runner thread to borrow from, and the guard gets a null pointer.
    sessionGuard
        = new EdiabasSessionGuard(m_host ? m_host->runnerThread() : nullptr, m_borrowTimeoutMs);
    KLOG_DEBUG(m_logger, "EDIABAS session taken from the runner: %s",
               sessionGuard->ok() ? "yes" : "NO");
    // No thread exists yet, so onScanFinished() will never come to release the controls; this
    // branch has to do it. The vehicle and table shown before are already cleared.
    if (!sessionGuard->ok()) {
        delete sessionGuard;
        sessionGuard = nullptr;
        setScanning(false);
        statusLabel->setText(
            tr("Cannot start: the job runner did not release the EDIABAS session."));
        return;
    }

    scanThread = new QThread();
    scanner = new ModuleScanner(mode);
    // From here the scanner's slots run on scanThread, while its signals reach this window queued,
    // in the order in which they were emitted.
    scanner->moveToThread(scanThread);
    // detect() runs the whole scan inside the started signal: the window's slot is queued
    // first, or it would arrive after the scan's own signals and show a finished scan as busy.
    connect(scanThread, &QThread::started, this, &ModuleScanWindow::onScanStarted);
    connect(scanThread, &QThread::started, scanner, &ModuleScanner::detect);
    connect(scanner, &ModuleScanner::progress, this, &ModuleScanWindow::onProgress);
    connect(scanner, &ModuleScanner::vehicleIdentified, this,
            &ModuleScanWindow::onVehicleIdentified);
    connect(scanner, &ModuleScanner::moduleFound, this, &ModuleScanWindow::onModuleFound);
    connect(scanner, &ModuleScanner::recordReady, this, &ModuleScanWindow::onRecordReady);
    connect(scanner, &ModuleScanner::failed, this, &ModuleScanWindow::onScanFailed);
    connect(scanner, &ModuleScanner::finished, this, &ModuleScanWindow::onScanFinished);
    scanThread->start(QThread::InheritPriority);
}

// Called before a new scan, at the end of a scan and on destruction. The three pointers are handed
// over together and must not be used here afterwards; with nothing running they are null.
void ModuleScanWindow::cleanupScanThread()
{
    KLOG_DEBUG(m_logger, "cleanupScanThread");
    stopWorkerThread(scanThread, scanner, sessionGuard, kStopWaitMs, m_logger,
                     "scan thread did not stop in time");
    scanThread = nullptr;
    scanner = nullptr;
    sessionGuard = nullptr;
}

void ModuleScanWindow::onCancelClicked()
{
    KLOG_DEBUG(m_logger, "Cancel clicked, scan thread %s", scanThread ? "running" : "none");
    // This only sets a flag on the thread. The scan goes on until it notices the request, and the
    // controls are released later by onScanFinished(), so the button is just disabled against a
    // second click.
    if (scanThread)
        scanThread->requestInterruption();
    cancelButton->setEnabled(false);
    statusLabel->setText(tr("Cancelling..."));
}

void ModuleScanWindow::onScanStarted()
{
    // A range of 0 to 0 makes the bar show a busy indicator, as the number of steps is not known
    // yet.
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    statusLabel->setText(tr("Scanning..."));
}

// Shows a step either as busy or as a count. A total below 1 means the amount is unknown; with
// current 3 and total 12 the text becomes "[3/12] step", followed by " - status" if a status is
// given.
void ModuleScanWindow::onProgress(int current, int total, const QString& step,
                                  const QString& status)
{
    if (total < 1) {
        progressBar->setRange(0, 0);
        statusLabel->setText(step);
    } else {
        // The range is reset only on a change, for example from the busy range, whose maximum is
        // 0, to the first real total.
        if (progressBar->maximum() != total)
            progressBar->setRange(0, total);
        progressBar->setValue(current);
        statusLabel->setText(QStringLiteral("[%1/%2] %3").arg(current).arg(total).arg(step));
    }
    if (!status.isEmpty())
        statusLabel->setText(statusLabel->text() + QStringLiteral(" - ") + status);
}

void ModuleScanWindow::onVehicleIdentified(const VehicleInfo& info)
{
    showVehicle(info);
}

// Adds a module or updates the one already listed under the same key, so a module may be reported
// repeatedly as more becomes known. With keys A, B, C listed, a second report of B overwrites row
// 1 and the table keeps three rows. Also used to show saved records.
void ModuleScanWindow::onModuleFound(const ModuleInfo& info)
{
    const QString key = info.key();
    int row = -1;
    for (int i = 0; i < modules.size(); ++i) {
        if (modules.at(i).key() == key) {
            row = i;
            break;
        }
    }
    if (row >= 0) {
        modules[row] = info;
    } else {
        // List and table grow together: with three modules the new one gets index 3 in the list,
        // and rowCount(), still 3, gives the same row. fillModuleRow() reads modules again for the
        // description, so the list must be updated first.
        modules.append(info);
        row = moduleTable->rowCount();
        moduleTable->insertRow(row);
    }
    fillModuleRow(row, info);
    // Follows the scan live. A saved record is filled with scanning off and keeps its scroll
    // position.
    if (scanning)
        moduleTable->scrollToItem(moduleTable->item(row, 0));
}

// Rebuilds the list from the store and selects the vehicle just scanned. The Remove button stays
// disabled while the scan runs; setScanning(false) enables it later for this selection.
void ModuleScanWindow::onRecordReady(const VehicleScanRecord& record)
{
    refreshSavedVehicles(record.vehicle.vinKey());
}

void ModuleScanWindow::onScanFailed(const QString& error)
{
    KLOG_WARN(m_logger, "Scan failed: %S", logText(error, 200));
    // Only kept here; onScanFinished() shows it in place of the number of modules. startScan()
    // clears it, so an old error does not reach the next scan.
    lastError = error;
}

// Ends a scan whether it succeeded, failed or was cancelled. An error text takes priority over the
// cancelled text, and that over the normal one.
void ModuleScanWindow::onScanFinished(int found, int scanned, bool cancelled)
{
    KLOG_DEBUG(m_logger, "Scan finished: %d present, %d updates, %s, %d table rows", found, scanned,
               cancelled ? "cancelled" : "not cancelled", moduleTable->rowCount());
    // A range of 0 to 1 with value 1 ends a busy indicator and shows a full bar, whatever totals
    // the scan used.
    progressBar->setRange(0, 1);
    progressBar->setValue(1);
    setScanning(false);
    if (!lastError.isEmpty())
        statusLabel->setText(lastError);
    else if (cancelled)
        statusLabel->setText(tr("Scan cancelled. %1 modules found.").arg(found));
    else
        statusLabel->setText(tr("Scan complete. %1 modules found.").arg(found));
    // Last, after the display is settled: the finished signal came from the scanner, so its thread
    // is still there to be stopped.
    cleanupScanThread();
}

// The one place that switches the controls between idle and scanning. Remove also needs a selected
// vehicle and Export a filled list, so callers must change modules before calling this.
void ModuleScanWindow::setScanning(bool running)
{
    scanning = running;
    quickScanButton->setEnabled(!running);
    cancelButton->setEnabled(running);
    moduleTable->setToolTip(running ? tr("Scan running - Cancel to stop it") : QString());
    savedCombo->setEnabled(!running);
    removeButton->setEnabled(!running && savedCombo->currentIndex() >= 0);
    exportButton->setEnabled(!running && !modules.isEmpty());
}

// Shows the vehicle and keeps it in the member vehicle, which the export writes later. An empty
// VehicleInfo resets both.
void ModuleScanWindow::showVehicle(const VehicleInfo& info)
{
    vehicle = info;
    // VIN, series and GM decide whether the car counts as identified; other fields alone do not
    // replace the placeholder.
    if (info.vin.isEmpty() && info.series.isEmpty() && info.gm.isEmpty()) {
        vehicleLabel->setText(QStringLiteral("<i>%1</i>").arg(tr("Not identified yet")));
        return;
    }
    const QString vin = info.vin.isEmpty() ? QString()
                                           : info.vin
            + (info.vinSource.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(info.vinSource));
    QString iLevel = info.iLevelCurrent;
    // The factory level is added only if it tells something new. With current A and factory B the
    // text is "A  (factory B)", with no current level "(factory B)", and with both equal just "A".
    if (!info.iLevelFactory.isEmpty() && info.iLevelFactory != info.iLevelCurrent) {
        const QString factory = tr("(factory %1)").arg(info.iLevelFactory);
        iLevel = iLevel.isEmpty() ? factory : iLevel + QStringLiteral("  ") + factory;
    }
    // Units and words are added only to values that exist, so joined() can drop the empty ones. An
    // engine E without displacement and with power 160 gives "E, 160 kW" and no stray comma.
    const QList<std::pair<QString, QString>> rows = {
        { tr("Model"), joined({ info.series, info.salesName, info.body }, QStringLiteral(" ")) },
        { tr("VIN"), vin },
        { tr("Type key"), info.typeKey },
        { tr("Coding key (GM)"), info.gm },
        { tr("Engine"),
          joined({ info.engine, info.displacement,
                   info.power.isEmpty() ? QString() : info.power + QStringLiteral(" kW") },
                 QStringLiteral(", ")) },
        { tr("Engine ECU"), info.engineEcu },
        { tr("Drivetrain"), joined({ info.gearbox, info.drive }, QStringLiteral(", ")) },
        { tr("Market"),
          joined({ info.market, info.steering,
                   info.doors.isEmpty() ? QString() : info.doors + tr(" doors") },
                 QStringLiteral(", ")) },
        { tr("Production"), info.productionDate },
        { tr("Colour"),
          joined({ info.paintCode.isEmpty() ? QString() : tr("paint %1").arg(info.paintCode),
                   info.upholsteryCode.isEmpty() ? QString()
                                                 : tr("upholstery %1").arg(info.upholsteryCode) },
                 QStringLiteral(", ")) },
        { tr("I-level"), iLevel },
        { tr("Options (SA)"), info.options.join(QLatin1Char(' ')) },
        { tr("Generation"), vehicleFamilyText(info.family) },
        { tr("Notes"), info.notes.join(QStringLiteral("; ")) },
    };
    QStringList lines;
    for (const auto& [name, value] : rows) {
        if (value.trimmed().isEmpty())
            continue;
        // The label is rich text, so names and values are escaped. Both go into a single arg()
        // call, which keeps a "%2" inside a name from being taken for a placeholder.
        lines << QStringLiteral("<b>%1:</b> %2").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    }
    vehicleLabel->setText(lines.join(QStringLiteral("<br>")));
}

// Writes all cells of one row anew; setItem() deletes the item it replaces. The row must exist,
// and modules[row] must already hold the same module, because updateDescriptionCell() reads from
// there.
void ModuleScanWindow::fillModuleRow(int row, const ModuleInfo& info)
{
    const QString name = moduleName(info);
    // One text per column, in the order of the Column enum; the loop below indexes this list by
    // column number.
    const QStringList texts = {
        info.category,
        info.address.isEmpty() ? QString() : QStringLiteral("0x") + info.address,
        name,
        info.bus,
        info.grp,
        info.variant,
        moduleStatusText(info.status),
        info.partNumber,
        info.description,
    };
    const QList<std::pair<QString, QString>> detailRows = {
        { tr("ECU name"), info.shortName != name ? info.shortName : QString() },
        { tr("PRG"), info.prg },
        { tr("Hardware no."), info.hwNumber },
        { tr("Supplier"), info.supplier },
        { tr("Date"), info.date },
        { tr("Software"), info.sw.join(QStringLiteral(", ")) },
        { tr("Found by"), moduleSourceName(info.source) },
        { tr("Error"), info.error },
    };
    QStringList detailLines;
    for (const auto& [label, value] : detailRows) {
        if (!value.isEmpty())
            detailLines << label + QStringLiteral(": ") + value;
    }
    const QString details = detailLines.join(QLatin1Char('\n'));
    // QToolTip guesses rich text: names and texts from the car show as they are.
    const QString tip = details.toHtmlEscaped();
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QTableWidgetItem(texts.at(column));
        item->setToolTip(tip);
        // The plain details stay with the item so that updateDescriptionCell() can build the
        // tooltip again, with or without the German text.
        item->setData(Qt::UserRole, details);
        if (column == StatusColumn)
            item->setForeground(statusColour(info.status));
        moduleTable->setItem(row, column, item);
    }
    // The new cells hold the German text, so the English one has to be put in again after each
    // update. Only a text that the cache cannot translate is queued; its result arrives later
    // through onDescriptionChanged().
    if (englishCheck->isChecked()) {
        updateDescriptionCell(row);
        if (!info.description.trimmed().isEmpty()
            && !DescriptionCache::instance()->hasTranslation(info.description))
            DescriptionTranslator::instance()->enqueue({ info.description });
    }
}

// Sets text and tooltip of the description cell from the current state, not from what the cell
// shows, so it can be called any number of times and in both directions.
void ModuleScanWindow::updateDescriptionCell(int row)
{
    QTableWidgetItem* item = moduleTable->item(row, DescriptionColumn);
    if (!item || row >= modules.size())
        return;
    const QString german = modules.at(row).description;
    const QString details = item->data(Qt::UserRole).toString();
    // Empty in three cases: the English box is off, the module has no description, or no
    // translation is known yet. In each of them the German text is shown.
    const QString english = !englishCheck->isChecked() || german.trimmed().isEmpty()
        ? QString()
        : DescriptionCache::instance()->entry(german).english;
    if (english.isEmpty()) {
        item->setText(german);
        item->setToolTip(details.toHtmlEscaped());
        return;
    }
    item->setText(foldToLatin1(english));
    // With English in the cell, the German original goes in front of the details. The details are
    // stored unescaped, so the joined text is escaped once, here.
    QString tip = tr("German: %1").arg(german);
    if (!details.isEmpty())
        tip += QLatin1Char('\n') + details;
    item->setToolTip(tip.toHtmlEscaped());
}

// Updates every row after the language was switched. Missing translations are collected and queued
// in one call; with the box off nothing is collected and the cells just return to German.
void ModuleScanWindow::refreshDescriptions()
{
    QStringList untranslated;
    for (int i = 0; i < modules.size(); ++i) {
        updateDescriptionCell(i);
        const QString& german = modules.at(i).description;
        if (englishCheck->isChecked() && !german.trimmed().isEmpty()
            && DescriptionCache::instance()->entry(german).english.isEmpty())
            untranslated << german;
    }
    if (!untranslated.isEmpty())
        DescriptionTranslator::instance()->enqueue(untranslated);
}

void ModuleScanWindow::onEnglishToggled(bool on)
{
    AppSettings::instance()->setValue(QLatin1String(WindowSettings::kGroup),
                                      QLatin1String(ModuleScanSettings::kEnglishKey), on);
    refreshDescriptions();
}

// Updates the rows whose description has just changed in the cache. With the box off nothing is
// lost, as refreshDescriptions() reads the cache again when it is switched on.
void ModuleScanWindow::onDescriptionChanged(const QString& germanKey)
{
    if (!englishCheck->isChecked())
        return;
    for (int i = 0; i < modules.size(); ++i) {
        // Keys are compared with simplified white space, so "Motor  Elektronik " matches the key
        // "Motor Elektronik". The loop goes on after a match because several modules may share a
        // description.
        if (modules.at(i).description.simplified() == germanKey)
            updateDescriptionCell(i);
    }
}

// Reads the store again and rebuilds the list; each entry carries the VIN key as its data, by
// which it is found, loaded and removed. An empty selectKey leaves nothing selected.
void ModuleScanWindow::refreshSavedVehicles(const QString& selectKey)
{
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    store.load();
    savedCombo->clear();
    for (const VehicleScanRecord& record : store.records()) {
        savedCombo->addItem(QStringLiteral("%1  -  %2 modules, %3")
                                .arg(record.vehicle.displayName())
                                .arg(record.presentCount())
                                .arg(scanTime(record.scannedAt)),
                            record.vehicle.vinKey());
    }
    // findData() returns -1 for a key that is not in the list, which also means no selection.
    savedCombo->setCurrentIndex(selectKey.isEmpty() ? -1 : savedCombo->findData(selectKey));
    removeButton->setEnabled(!scanning && savedCombo->currentIndex() >= 0);
}

void ModuleScanWindow::onSavedVehicleSelected(int index)
{
    if (scanning || index < 0)
        return;
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    store.load();
    // The store is read afresh on each selection. If it no longer holds the vehicle, the table
    // stays as it was.
    if (const auto record = store.findByVin(savedCombo->itemData(index).toString()))
        showSavedRecord(*record);
    removeButton->setEnabled(true);
}

// Puts a stored scan in place of what is shown, through the same slots a live scan uses. Callers
// make sure that no scan is running, since both would fill the same list.
void ModuleScanWindow::showSavedRecord(const VehicleScanRecord& record)
{
    showVehicle(record.vehicle);
    modules.clear();
    moduleTable->setRowCount(0);
    for (const ModuleInfo& module : record.modules)
        onModuleFound(module);
    // The duration is stored in milliseconds and shown in seconds with one decimal: 12345 becomes
    // "12.3".
    statusLabel->setText(tr("%1 modules, scanned %2 (%3 scan, %4 s)")
                             .arg(record.presentCount())
                             .arg(scanTime(record.scannedAt), record.mode)
                             .arg(double(record.durationMs) / 1000.0, 0, 'f', 1));
    // setScanning() is not called on this path, so Export has to follow the new list here.
    exportButton->setEnabled(!modules.isEmpty());
}

void ModuleScanWindow::onRemoveSavedClicked()
{
    const int index = savedCombo->currentIndex();
    if (index < 0)
        return;
    // Taken before the question is asked, as the message box runs an event loop of its own.
    const QString key = savedCombo->itemData(index).toString();
    if (QMessageBox::question(
            this, tr("Remove vehicle"),
            tr("Remove %1 from the saved vehicles?").arg(savedCombo->itemText(index)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes)
        return;
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    // A file that cannot be read stays as it is: saving the empty store would drop every scan.
    if (!store.load()) {
        QMessageBox::warning(this, tr("Remove vehicle"), store.lastError());
    } else if (store.remove(key) && !store.save()) {
        QMessageBox::warning(this, tr("Remove vehicle"), store.lastError());
    }
    // Done in every case after the confirmation, so the list shows what the file holds even if
    // removing failed. The table keeps showing its modules.
    refreshSavedVehicles(QString());
}

// Gives the module in the current row for the row actions, or null while scanning, without a valid
// row, or for a module that is listed but not present. The pointer leads into modules and is valid
// only until that list changes.
const ModuleInfo* ModuleScanWindow::actionModule() const
{
    const int row = moduleTable->currentRow();
    if (scanning || row < 0 || row >= modules.size() || !modules.at(row).present)
        return nullptr;
    return &modules.at(row);
}

void ModuleScanWindow::showTableContextMenu(const QPoint& pos)
{
    if (scanning)
        return;
    QMenu menu(this);
    // The actions are not given the clicked position; they work on the table's current row through
    // actionModule().
    connect(menu.addAction(tr("Open in INPA Engine")), &QAction::triggered, this,
            &ModuleScanWindow::onOpenInpaClicked);
    connect(menu.addAction(tr("Open Job List")), &QAction::triggered, this,
            &ModuleScanWindow::onOpenJobListClicked);
    // Positions of this signal are relative to the viewport, not to the table with its headers, so
    // the viewport does the conversion.
    menu.exec(moduleTable->viewport()->mapToGlobal(pos));
}

void ModuleScanWindow::onOpenInpaClicked()
{
    const ModuleInfo* module = actionModule();
    if (!module)
        return;
    QMessageBox::information(this, tr("INPA Engine"),
                             tr("Opening INPA for %1 (%2)").arg(module->grp, module->variant));
}

void ModuleScanWindow::onOpenJobListClicked()
{
    const ModuleInfo* module = actionModule();
    // The job list is opened by variant name, so a module without one is ignored, as is the
    // request when the window has no host.
    if (!module || module->variant.isEmpty() || !m_host)
        return;
    m_host->showEcuJobs(module->variant);
}

void ModuleScanWindow::onTableDoubleClicked(int row, int /*column*/)
{
    // Only checks that the click may act; the module itself is taken from the current row, and
    // actionModule() turns down modules that are not present.
    if (!scanning && row >= 0 && row < modules.size())
        onOpenJobListClicked();
}

QString ModuleScanWindow::chooseFile(const QString& caption, const QString& presetName,
                                     const QString& filter)
{
    // If m_chooseFile is set it answers instead of the file dialog. Either way an empty path means
    // that nothing was chosen, and callers stop there.
    if (m_chooseFile)
        return m_chooseFile(caption, presetName, filter);
    return QFileDialog::getSaveFileName(this, caption, presetName, filter);
}

// Builds the list as UTF-8 text: a "#" line naming the vehicle, the column names, then one line
// per module. Unlike the table, the address has no "0x" and the description stays German even when
// English is shown.
QByteArray ModuleScanWindow::csvExport() const
{
    const QString comma = QStringLiteral(",");
    QString text = QStringLiteral("# ") + vehicle.displayName() + QLatin1Char('\n');
    text += QStringLiteral("Category,Address,Name,Bus,Group,Variant,Status,Part no,HW no,"
                           "Supplier,Date,Description,PRG\n");
    for (const ModuleInfo& m : modules) {
        // Must keep the order and number of the column names above. Each field is quoted for the
        // comma used to join them.
        const QStringList fields = { m.category,
                                     m.address,
                                     moduleName(m),
                                     m.bus,
                                     m.grp,
                                     m.variant,
                                     moduleStatusText(m.status),
                                     m.partNumber,
                                     m.hwNumber,
                                     m.supplier,
                                     m.date,
                                     m.description,
                                     m.prg };
        QStringList quoted;
        for (const QString& field : fields)
            quoted << quoteCsvField(field, comma);
        text += quoted.join(comma) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

void ModuleScanWindow::onExportClicked()
{
    if (modules.isEmpty())
        return;
    const QString path
        = chooseFile(tr("Export Module List"), QString(), tr("JSON (*.json);;CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    bool text = false;
    // The ending of the chosen path decides the format, not the selected filter: "list.JSON" gives
    // JSON, while "list.csv", "list.txt" and a name without an ending give CSV.
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
        VehicleScanRecord record;
        record.vehicle = vehicle;
        record.modules = modules;
        // The time of the export, not of the scan; for a saved vehicle the two differ.
        record.scannedAt = QDateTime::currentDateTime();
        bytes = QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented);
    } else {
        bytes = csvExport();
        text = true;
    }
    QString error;
    const bool written
        = text ? WholeFile::writeText(path, bytes, &error) : WholeFile::write(path, bytes, &error);
    if (!written) {
        KLOG_WARN(m_logger, "export to %S failed: %S", path, error);
        QMessageBox::warning(this, tr("Export Module List"),
                             tr("Cannot write %1: %2").arg(path, error));
    }
}

void ModuleScanWindow::onDebugToggled(bool on)
{
    setDebugLogging(on);
}

// Switches the capture and its tab together. A call for the state already in force returns at
// once, so it neither adds a second header nor moves the user to another tab.
void ModuleScanWindow::setDebugLogging(bool on)
{
    if (on == logCapture->isAttached())
        return;
    if (on) {
        // A block of its own, without the empty one its last line end would add.
        logView->appendPlainText(debugLogHeader().chopped(1));
        // Attached before the message below is logged and, in the other branch, detached after it,
        // so that both messages appear in the view.
        logCapture->attach({ QStringLiteral("modulescan"), QStringLiteral("modulescan.job"),
                             QLatin1String(kLoggerName) });
        tabs->addTab(logPage, tr("Debug log"));
        tabs->setCurrentWidget(logPage);
        KLOG_INFO(m_logger, "debug log on, scanning=%s", scanning ? "true" : "false");
    } else {
        KLOG_INFO(m_logger, "debug log off");
        logCapture->detach();
        const int index = tabs->indexOf(logPage);
        if (index >= 0)
            tabs->removeTab(index);
    }
    // Switched on or off from code, the button shows the state all the same.
    const QSignalBlocker block(debugButton);
    debugButton->setChecked(on);
}

QString ModuleScanWindow::debugLogHeader()
{
    return QStringLiteral("=== Module Scanner debug log, %1 ===\nKovr0 %2, %3, Qt %4\n")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QStringLiteral(KOVR0_VERSION),
             QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()));
}

void ModuleScanWindow::saveDebugLog()
{
    // The suggested name contains the current time down to the second, so logs saved one after
    // another get different names.
    const QString path = chooseFile(
        tr("Save debug log"),
        QStringLiteral("modulescan_%1.log")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
        tr("Log files (*.log *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    // Writes what the view holds now: lines cleared by the user or dropped beyond kLogMaxBlocks
    // are not in the file.
    if (!WholeFile::writeText(path, logView->toPlainText().toUtf8(), &error))
        QMessageBox::warning(this, tr("Save debug log"),
                             tr("Cannot write %1: %2").arg(path, error));
}
