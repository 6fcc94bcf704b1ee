/*
 * Shows the jobs of one ECU at a time, with a filter, English names and details, and launches the
 * one double-clicked. A background task fills the job list reader; when it is done, the GUI thread
 * builds the ECU entries and fills the combo. A new choice there, by the user or by code, ends in
 * loadEcuJobs(), which rebuilds both job lists. Each item carries its program index, through which
 * details, argument filter and launch find the job again. The car combo narrows the ECUs to those
 * of a saved scan and is refilled when the scan file changes.
 */
#include "jobservices/ui/ecujoblistwindow.h"

#include "diagnostics/logformat.h"
#include "diagnostics/perftimer.h"
#include "ediabas/prgutils.h"
#include "ediabas/ui/serialportpickerdialog.h"
#include "jobdb/recentjobsloader.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobs/jobmetatypes.h"
#include "jobservices/ecujobdetails.h"
#include "jobservices/ecujoblistsettings.h"
#include "jobservices/foldtolatin1.h"
#include "jobservices/joblistfilereader.h"
#include "jobservices/scanfilewatcher.h"
#include "jobservices/serialportforjob.h"
#include "jobservices/ui/ecujoblistdelegate.h"
#include "modulescan/scannedvehiclestore.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "shell/windowsettings.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"
#include "translation/translationmgr.h"

#include "ui_ecujoblistwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kReportIntervalMs = 2000;
constexpr char kSerialJobsFolder[] = "jobs\\serialjobs";
constexpr char kEcuListFile[] = "jobs\\eculist.txt";

std::unique_ptr<PerfTimer> makeTimer(const char* step)
{
    return std::make_unique<PerfTimer>(QStringLiteral("EcuJobListWindow::") + QLatin1String(step),
                                       kReportIntervalMs, false);
}

QVariant windowSetting(const char* key, const QVariant& defaultValue = QVariant())
{
    return AppSettings::instance()->value(QLatin1String(WindowSettings::kGroup), QLatin1String(key),
                                          defaultValue);
}

void setWindowSetting(const char* key, const QVariant& value)
{
    AppSettings::instance()->setValue(QLatin1String(WindowSettings::kGroup), QLatin1String(key),
                                      value);
}

// An empty result leaves the item without TranslatedNameRole, and the switch to English then
// passes it over.
QString translatedJobName(const QString& name)
{
    const QString text = TranslationMgr::instance()->lookup(TranslationMgr::kJobContext, name);
    // A catalogue entry of "-" or blanks stands for "no translation" there as well.
    return TranslationMgr::isUsable(text) ? text : QString();
}

} // namespace

// The other constructor has run to its end, background task started, before the host is stored, so
// nothing it calls can use the host yet.
EcuJobListWindow::EcuJobListWindow(ToolHost& host, QWidget* parent)
    : EcuJobListWindow(parent)
{
    m_host = &host;
}

EcuJobListWindow::EcuJobListWindow(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::EcuJobListWindow>())
    , m_launcher([this](CJob& job) { return ensurePortForJob(job); })
    , m_loadTimer(makeTimer("loadEcuJobs"))
    , m_detailTimer(makeTimer("populateDetailPanel"))
    , m_buildDetailTimer(makeTimer("buildDetailHtml"))
    , m_setHtmlTimer(makeTimer("detailSetHtml"))
    , m_logger(log4cplus::Logger::getInstance("ecujoblist"))
{
    setUpForm();
    buildScriptsTab();

    m_ui->comboEcu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    registerJobMetaTypes();
    TranslationMgr::instance();
    m_reader = std::make_unique<JobListFileReader>();
    m_ecuListWatcher = new QFutureWatcher<void>(this);
    // Connected before startEcuListTask() sets the future, so the end of a quick task is not
    // missed.
    connect(m_ecuListWatcher, &QFutureWatcher<void>::finished, this,
            &EcuJobListWindow::onEcuListLoaded);

    showEcuFolder();
    createEnglishCheck();
    // The ECU list is not loaded yet, so this fills the car combo only; onEcuListLoaded() then
    // reads the restored car from it.
    reloadVehicles();
    watchScanFile();
    startEcuListTask();
    startRecentJobs();
}

EcuJobListWindow::~EcuJobListWindow()
{
    KLOG_DEBUG(m_logger, "~EcuJobListWindow()");
    setWindowSetting(EcuJobListSettings::kSplitterKey,
                     QString::fromLatin1(m_ui->jobsDetailSplitter->saveState().toBase64()));
    // The task still uses the reader.
    m_ecuListWatcher->disconnect(this);
    // Blocks until the reading is done, since a plain function started by QtConcurrent::run cannot
    // be cancelled. The reader is destroyed only after this.
    m_ecuListWatcher->waitForFinished();
}

void EcuJobListWindow::setUpForm()
{
    m_ui->setupUi(this);
    m_ui->listJobs->setItemDelegate(new EcuJobListDelegate(this));
    m_ui->listCustomJobs->setItemDelegate(new EcuJobListDelegate(this));

    QFont font = QApplication::font();
    // A font sized in pixels reports -1 here; adding 3 would turn it into a font of 2 points.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 3);
    m_ui->comboEcu->setFont(font);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    m_ui->lblEcuLabel->setFont(bold);
    m_ui->comboEcu->setMaxVisibleItems(25);
    // Typed text only searches; it must not become an ECU of the list.
    m_ui->comboEcu->setInsertPolicy(QComboBox::NoInsert);
    m_ui->jobsDetailSplitter->setStretchFactor(0, 3);
    m_ui->jobsDetailSplitter->setStretchFactor(1, 1);

    // The state is binary, so the destructor stores it as base64 text. With nothing stored, the
    // stretch factors above decide the split.
    const QString splitter = windowSetting(EcuJobListSettings::kSplitterKey).toString();
    if (!splitter.isEmpty())
        m_ui->jobsDetailSplitter->restoreState(QByteArray::fromBase64(splitter.toLatin1()));
}

void EcuJobListWindow::showEcuFolder()
{
    const QString folder
        = QDir::toNativeSeparators(QDir(PRGUtils::resolveEcuPath()).absolutePath());
    m_ui->lblEcuPath->setText(tr("ECU files: %1").arg(folder));
    m_ui->lblEcuPath->setToolTip(
        tr("Kovr0 is reading ECU files (.prg/.grp) from:\n%1\n\nThis folder is decided by your "
           "EDIABAS implementation choice (Settings → EDIABAS):\n  • EdiabasLib → EcuPath from "
           "EdiabasLib.config\n  • BMW EDIABAS → EcuPath from ediabas.ini next to api64.dll\n\n"
           "If neither configures it, Kovr0 falls back to ./Ecu next to kovra.exe, then to "
           "C:\\EDIABAS\\Ecu.")
            .arg(folder));
}

void EcuJobListWindow::createEnglishCheck()
{
    m_englishCheck = new QCheckBox(tr("English"), this);
    m_englishCheck->setObjectName(QStringLiteral("englishCheck"));
    m_englishCheck->setToolTip(
        tr("Show the job names in English (the German name is in the tooltip).\nKnown names come "
           "from translations/descriptions_de_en.json; others are translated online once."));
    // Set before the signal is connected, so restoring the setting neither writes it back nor
    // starts a translation of lists that are still empty.
    m_englishCheck->setChecked(
        windowSetting(EcuJobListSettings::kEnglishKey, EcuJobListSettings::kDefaultEnglish)
            .toBool());
    m_ui->filterRow->addWidget(m_englishCheck);
    connect(m_englishCheck, &QCheckBox::toggled, this, &EcuJobListWindow::onEnglishToggled);
    connect(DescriptionCache::instance(), &DescriptionCache::entryChanged, this,
            &EcuJobListWindow::onDescriptionEntryChanged);
}

void EcuJobListWindow::startEcuListTask()
{
    // The task gets the plain pointer and not the window, so it touches no widget. The reader must
    // stay alive until the task ends, which the destructor sees to.
    JobListFileReader* reader = m_reader.get();
    m_ecuListWatcher->setFuture(QtConcurrent::run([reader] {
        reader->readBIVsFromdir(QLatin1String(kSerialJobsFolder), true);
        reader->readFromPrg(QLatin1String(kEcuListFile));
    }));
}

void EcuJobListWindow::closeEvent(QCloseEvent* event)
{
    // The list stays open for the life of the program.
    event->ignore();
}

void EcuJobListWindow::onEcuListLoaded()
{
    KLOG_DEBUG(m_logger, "onEcuListLoaded");
    m_ecuEntries = EcuListBuilder::fromReader(*m_reader);
    // Lets the car combo's handlers refill the ECU combo. A refill before this point could load
    // jobs from the reader while the task is still filling it.
    m_ecuListLoaded = true;
    populateEcuCombo(windowSetting(WindowSettings::kLastPlotEcuKey).toString());

    auto* completer = new QCompleter(m_ui->comboEcu->model(), m_ui->comboEcu);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    m_ui->comboEcu->setCompleter(completer);

    // The flag keeps a second call from connecting again, which would run the selection twice per
    // focus change.
    if (m_ui->comboEcu->lineEdit() && !m_focusHooked) {
        m_focusHooked = true;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // Put off to the next pass of the event loop, because the line edit's own handling of
            // the click that gave it focus would undo a selection made now.
            if (now && (now == m_ui->comboEcu || now == m_ui->comboEcu->lineEdit()))
                QTimer::singleShot(0, this, &EcuJobListWindow::selectAllOnFocus);
        });
    }
    growToSizeHint();
}

void EcuJobListWindow::selectAllOnFocus()
{
    // Selected from the end back to the start: the cursor, and with it the view, stays on the
    // start of a name longer than the field, where the ECU's name is.
    if (QLineEdit* edit = m_ui->comboEcu->lineEdit())
        edit->setSelection(int(edit->text().size()), -int(edit->text().size()));
}

void EcuJobListWindow::growToSizeHint()
{
    updateGeometry();
    if (WindowHandle* handle = WindowHandle::forWidget(this)) {
        handle->ensureSize(sizeHint());
        return;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window())) {
        // Only ever grows the window: 800 x 400 with a hint of 700 x 500 becomes 800 x 500.
        const QSize wanted = sub->size().expandedTo(sizeHint());
        if (wanted != sub->size())
            sub->resize(wanted);
    }
}

// Refills the combo with the whole list or the chosen car's ECUs and selects the entry that suits
// the preferred name. Signals are blocked meanwhile, so it has to start the loading of the jobs
// itself.
void EcuJobListWindow::populateEcuCombo(const QString& preferred)
{
    const QString vehicleKey = m_ui->comboVehicle->currentData(Qt::UserRole).toString();
    const QList<EcuEntry> entries
        = vehicleKey.isEmpty() ? m_ecuEntries : vehicleEcuEntries(vehicleKey);
    QComboBox* combo = m_ui->comboEcu;
    int index = -1;
    {
        // clear() and addItem() move the current index; unblocked, each move would load the jobs
        // of an ECU nobody chose.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const EcuEntry& entry : entries)
            combo->addItem(entry.first, entry.second);
        index = EcuListBuilder::preferredIndex(entries, preferred);
        combo->setCurrentIndex(index);
    }
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 24);

    const QString name = index >= 0 ? combo->itemData(index).toString() : QString();
    // An unchanged ECU is not loaded again, since that would empty the filter text and the
    // details. A rescan of the car therefore leaves the user's place in the lists alone.
    if (!name.isEmpty() && name.compare(m_selectedEcu, Qt::CaseInsensitive) != 0) {
        resetEcuEditCursor();
        m_selectedEcu = name;
        loadEcuJobs(name);
    }
    resetEcuEditCursor();
}

void EcuJobListWindow::resetEcuEditCursor()
{
    QLineEdit* edit = m_ui->comboEcu->lineEdit();
    if (!edit)
        return;
    // An open completion popup means the user is typing a search; moving the cursor to the start
    // would send the next letter to the wrong place.
    const QCompleter* completer = m_ui->comboEcu->completer();
    if (completer && completer->popup() && completer->popup()->isVisible())
        return;
    edit->setCursorPosition(0);
    edit->deselect();
}

QList<EcuEntry> EcuJobListWindow::vehicleEcuEntries(const QString& vehicleKey) const
{
    // Read from the file at each call, so a scan saved in the meantime counts. A key without a
    // record gives an empty list.
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    store.load();
    const auto record = store.findByVin(vehicleKey);
    if (!record)
        return {};
    return EcuListBuilder::vehicleEntries(*record, PRGUtils::ecuPath());
}

void EcuJobListWindow::reloadVehicles()
{
    QComboBox* combo = m_ui->comboVehicle;
    // The first fill, with the combo still empty, takes the car from the settings; later fills
    // keep the one selected now.
    const QString wanted = combo->count() == 0
        ? windowSetting(EcuJobListSettings::kVehicleKey).toString()
        : combo->currentData(Qt::UserRole).toString();

    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    if (!store.load())
        KLOG_WARN(m_logger, "Car filter: cannot read %S: %S", store.path(), store.lastError());
    const QList<VehicleChoice> choices = EcuListBuilder::vehicleChoices(store.records());
    int index = 0;
    {
        // Keeps the refill from reaching the index slot, which would store each passing choice as
        // the user's car.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (qsizetype i = 0; i < choices.size(); ++i) {
            const VehicleChoice& choice = choices.at(i);
            combo->addItem(choice.text, choice.key);
            combo->setItemData(static_cast<int>(i), choice.toolTip, Qt::ToolTipRole);
            if (choice.key == wanted)
                index = static_cast<int>(i);
        }
        combo->setCurrentIndex(index);
    }
    KLOG_DEBUG(m_logger, "Car filter: %d saved car(s), selected %S", int(store.records().size()),
               combo->currentText());
    if (m_ecuListLoaded && index > 0)
        populateEcuCombo(m_selectedEcu);
}

// No connect() names the on_ slots here: setupUi() joins them by object and signal name. Renaming
// the slot or the widget cuts the link without a compile error.
void EcuJobListWindow::on_comboVehicle_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    // Stored even while the ECU list is loading; the refill at the end of loading then uses the
    // new choice.
    setWindowSetting(EcuJobListSettings::kVehicleKey,
                     m_ui->comboVehicle->itemData(index, Qt::UserRole).toString());
    if (m_ecuListLoaded)
        populateEcuCombo(m_selectedEcu);
}

void EcuJobListWindow::on_comboEcu_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    resetEcuEditCursor();
    const QString name = m_ui->comboEcu->itemData(index, Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    m_selectedEcu = name;
    loadEcuJobs(name);
}

// Compares the stored ECU name and not the shown text, ignoring case, so "dme" finds an entry
// stored as "DME".
int EcuJobListWindow::ecuComboIndex(const QString& name) const
{
    for (int i = 0; i < m_ui->comboEcu->count(); ++i) {
        if (m_ui->comboEcu->itemData(i, Qt::UserRole).toString().compare(name, Qt::CaseInsensitive)
            == 0)
            return i;
    }
    return -1;
}

// Searches the entries shown, then drops the car filter and searches again, and last looks for a
// .prg file on disk. An ECU found only there is added to the list. Returns the combo index, or -1
// for an empty or unknown name.
int EcuJobListWindow::findOrAddEcu(const QString& name)
{
    if (name.isEmpty())
        return -1;
    int index = ecuComboIndex(name);
    if (index >= 0)
        return index;
    if (m_ui->comboVehicle->currentIndex() > 0) {
        // The index slot runs inside this call and refills the combo once the ECU list is loaded,
        // so the next search sees the new entries. It also stores the changed car choice in the
        // settings.
        m_ui->comboVehicle->setCurrentIndex(0);
        index = ecuComboIndex(name);
        if (index >= 0)
            return index;
    }
    if (PRGUtils::prgFilePath(PRGUtils::ecuPath(), name.toLower() + QLatin1String(".prg"))
            .isEmpty())
        return -1;
    const QString upper = name.toUpper();
    // Added to the entries as well as to the combo; otherwise the next refill without a car filter
    // would lose it.
    m_ecuEntries.append({ upper, upper });
    {
        const QSignalBlocker blocker(m_ui->comboEcu);
        m_ui->comboEcu->addItem(upper, upper);
    }
    KLOG_INFO(m_logger, "ECU %S is not in jobs/eculist.txt, added to the list", upper);
    return m_ui->comboEcu->count() - 1;
}

void EcuJobListWindow::selectEcu(QString name)
{
    const int index = findOrAddEcu(name);
    if (index < 0) {
        KLOG_WARN(m_logger, "selectEcu: no %S.prg", name);
        return;
    }
    makeEcuCurrent(index);
}

void EcuJobListWindow::makeEcuCurrent(int index)
{
    // An item added to an empty combo is current already, so setting it would load nothing.
    if (m_ui->comboEcu->currentIndex() == index) {
        const QString current = m_ui->comboEcu->itemData(index, Qt::UserRole).toString();
        if (current.compare(m_selectedEcu, Qt::CaseInsensitive) != 0)
            on_comboEcu_currentIndexChanged(index);
        return;
    }
    // The change of index runs on_comboEcu_currentIndexChanged(), which loads the jobs.
    m_ui->comboEcu->setCurrentIndex(index);
}

void EcuJobListWindow::watchScanFile()
{
    if (!m_scanWatcher) {
        m_scanWatcher = new ScanFileWatcher(ScannedVehicleStore::defaultPath(), this);
        connect(m_scanWatcher, &ScanFileWatcher::reloadRequested, this,
                &EcuJobListWindow::reloadVehicles);
    }
    m_scanWatcher->watch();
}

// Goes through the watcher's delay, so this notice and the file system's own notice of the same
// write end in a single reload.
void EcuJobListWindow::onScanFileChanged()
{
    if (m_scanWatcher)
        m_scanWatcher->poke();
}

void EcuJobListWindow::loadEcuJobs(const QString& name)
{
    PerfTimerScope timed(m_loadTimer.get());
    // Sent before the new jobs are loaded: a directly connected receiver still finds the previous
    // ECU's jobs in the lists.
    emit ecuSelected(name);
    m_jobs.load(*m_reader, name, &translatedJobName);

    m_ui->listJobs->clear();
    m_ui->listCustomJobs->clear();
    {
        // The filters are applied once the lists are full.
        const QSignalBlocker blocker(m_ui->txtJobsFilter);
        m_ui->txtJobsFilter->clear();
    }
    for (const EcuJobEntry& entry : m_jobs.ecuJobs()) {
        auto* item = new QListWidgetItem(entry.text, m_ui->listJobs);
        item->setData(JobNameRole, entry.jobName);
        // The index ties the item to its job independently of the text, which the English switch
        // may replace.
        item->setData(PrgIndexRole, entry.prgIndex);
        if (!entry.translated.isEmpty())
            item->setData(TranslatedNameRole, entry.translated);
    }
    for (const EcuJobEntry& entry : m_jobs.customJobs()) {
        auto* item = new QListWidgetItem(entry.text, m_ui->listCustomJobs);
        // Makes EcuJobListDelegate draw the row in the link colour.
        item->setData(HighlightRole, true);
        item->setData(JobNameRole, entry.jobName);
        item->setData(PrgIndexRole, entry.prgIndex);
    }
    m_ui->tabJobs->setTabText(0, tr("ECU jobs (%1)").arg(m_ui->listJobs->count()));
    m_ui->tabJobs->setTabText(1, tr("Custom jobs (%1)").arg(m_jobs.customJobCount()));

    // Runs after the lists are full and before the filter, which also matches the text shown.
    if (m_englishCheck->isChecked())
        applyEnglishNames();
    applyJobFilters();
    m_ui->detailView->clear();
    refreshScripts();
}

void EcuJobListWindow::applyJobFilters()
{
    if (CPRGFile* prg = m_jobs.prgFile()) {
        const int listed = m_ui->listJobs->count() + m_ui->listCustomJobs->count();
        // A difference is only logged; both lists are filtered all the same.
        if (listed != prg->jobCount())
            KLOG_WARN(m_logger, "applyJobFilters: count mismatch listed=%d prg=%d", listed,
                      prg->jobCount());
    }
    filterJobList(m_ui->listJobs);
    filterJobList(m_ui->listCustomJobs);
}

void EcuJobListWindow::filterJobList(QListWidget* list)
{
    const QString pattern = m_ui->txtJobsFilter->text().trimmed();
    const bool hideArgs = m_ui->chkHideArgs->isChecked();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        // Three texts are offered to the filter, so a job shown in English is still found by its
        // German name or its job name.
        bool visible = EcuJobSet::matchesFilter(pattern,
                                                { item->text(), item->data(JobNameRole).toString(),
                                                  item->data(TranslatedNameRole).toString() });
        // Asked last, so the program is consulted only for items that passed the text filter while
        // the switch is on.
        if (visible && hideArgs && m_jobs.prgFile() && m_jobs.takesArguments(itemPrgIndex(item)))
            visible = false;
        // Items are hidden and not removed, so a later, wider filter can bring them back without
        // loading the jobs again.
        item->setHidden(!visible);
    }
}

void EcuJobListWindow::on_txtJobsFilter_textChanged(const QString&)
{
    applyJobFilters();
}

void EcuJobListWindow::on_chkHideArgs_toggled(bool)
{
    applyJobFilters();
}

int EcuJobListWindow::itemPrgIndex(QListWidgetItem* item) const
{
    if (!item)
        return -1;
    const QVariant value = item->data(PrgIndexRole);
    // An invalid value converts to 0, which could pass for a real index, so a missing role is
    // turned into -1 instead.
    return value.isValid() ? value.toInt() : -1;
}

void EcuJobListWindow::onEnglishToggled(bool checked)
{
    setWindowSetting(EcuJobListSettings::kEnglishKey, checked);
    applyEnglishNames();
    applyJobFilters();
}

// Sets the texts of the ECU jobs for the current state of the check box. With English off, the
// empty text makes setJobItemText() restore the German name. Names the cache has no English for
// stay German and go to the translator in one batch; onDescriptionEntryChanged() puts in the
// results as they arrive.
void EcuJobListWindow::applyEnglishNames()
{
    const bool english = m_englishCheck->isChecked();
    DescriptionCache* cache = DescriptionCache::instance();
    QStringList untranslated;
    for (int i = 0; i < m_ui->listJobs->count(); ++i) {
        QListWidgetItem* item = m_ui->listJobs->item(i);
        const QString german = item->data(TranslatedNameRole).toString();
        if (german.isEmpty())
            continue;
        const QString text = english ? cache->entry(german).english : QString();
        setJobItemText(item, german, text);
        if (english && text.isEmpty())
            untranslated.append(german);
    }
    if (!untranslated.isEmpty())
        DescriptionTranslator::instance()->enqueue(untranslated);
}

void EcuJobListWindow::onDescriptionEntryChanged(const QString& german, const QString&)
{
    // With German names shown there is nothing to replace; the next switch to English reads the
    // cache itself.
    if (!m_englishCheck->isChecked())
        return;
    const QString english = DescriptionCache::instance()->english(german);
    for (int i = 0; i < m_ui->listJobs->count(); ++i) {
        QListWidgetItem* item = m_ui->listJobs->item(i);
        const QString translated = item->data(TranslatedNameRole).toString();
        // The item's name is compared with its blanks simplified: a name holding two spaces in a
        // row matches a reported one with a single space.
        if (!translated.isEmpty() && translated.simplified() == german)
            setJobItemText(item, translated, english);
    }
    // New texts can change only what a typed pattern matches, so without one the pass over both
    // lists is saved for each arriving translation.
    if (!m_ui->txtJobsFilter->text().trimmed().isEmpty())
        applyJobFilters();
}

// The German name moves to the tooltip while English is shown. Without an English text it returns
// to the item, and the tooltip is cleared so that none is left from before.
void EcuJobListWindow::setJobItemText(QListWidgetItem* item, const QString& german,
                                      const QString& english)
{
    if (!english.isEmpty()) {
        item->setText(foldToLatin1(english));
        item->setToolTip(german);
    } else {
        item->setText(german);
        item->setToolTip(QString());
    }
}

void EcuJobListWindow::populateDetailPanel(int index)
{
    PerfTimerScope timed(m_detailTimer.get());
    const CJob* job = m_jobs.jobAt(index);
    if (!job) {
        m_ui->detailView->clear();
        return;
    }
    QString html;
    {
        // The inner block ends this timer before the view gets the text, so building and setting
        // are measured apart, while the outer timer covers both.
        PerfTimerScope building(m_buildDetailTimer.get());
        html = EcuJobDetails::buildHtml(*job, m_jobs.jobInfos(), m_jobs.tableArgNames());
    }
    PerfTimerScope setting(m_setHtmlTimer.get());
    m_ui->detailView->setHtml(html);
}

void EcuJobListWindow::on_listJobs_currentRowChanged(int row)
{
    KLOG_DEBUG(m_logger, "lstJobs: row=%d", row);
    // With no current row, row is -1 and item() returns null; itemPrgIndex() turns that into -1,
    // for which no job is expected and the panel is cleared.
    populateDetailPanel(itemPrgIndex(m_ui->listJobs->item(row)));
}

void EcuJobListWindow::on_listCustomJobs_currentRowChanged(int row)
{
    KLOG_DEBUG(m_logger, "listCustomJobs: row=%d", row);
    populateDetailPanel(itemPrgIndex(m_ui->listCustomJobs->item(row)));
}

// Called back by m_launcher through the lambda given in the constructor. The picker opens over
// this window, and false comes back if the user names no port.
bool EcuJobListWindow::ensurePortForJob(CJob& job)
{
    return ensureSerialPortForJob(
        job, [this](const QString& preselected, const SerialPortScan::PortEnumerator& enumerate) {
            return SerialPortPickerDialog::ask(this, preselected, enumerate);
        });
}

void EcuJobListWindow::launchJobFromItem(QListWidgetItem* item)
{
    m_launcher.launch(m_jobs.prgFile(), itemPrgIndex(item));
}

void EcuJobListWindow::on_listJobs_doubleClicked(const QModelIndex& index)
{
    // Hidden items keep their row numbers, so the row of the click is right under a filter too.
    launchJobFromItem(m_ui->listJobs->item(index.row()));
}

void EcuJobListWindow::on_listCustomJobs_doubleClicked(const QModelIndex& index)
{
    launchJobFromItem(m_ui->listCustomJobs->item(index.row()));
}
