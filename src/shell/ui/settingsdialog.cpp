/*
 * Runs the settings dialog: a category list on the left picks a page of a stack, and edits stay in
 * the widgets and in detectedPath until apply() stores them. Pages added from outside and the
 * contents of the EDIABAS page are made on the first visit, not in the constructor. On that page
 * the status line, the ECU folder and the connection summary are read from the loaded DLL and its
 * configuration, and read again after a configurator has run. Apply goes through its steps in a
 * fixed order and stops at the first that fails, leaving the dialog open.
 */
#include "shell/ui/settingsdialog.h"

#include "ui_settingsdialog.h"

#include "datalog/jobresultlistprocessor.h"
#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/connectionsummary.h"
#include "ediabas/ediabasimplementationstatus.h"
#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/ediabassettings.h"
#include "ediabas/prgutils.h"
#include "ediabas/ui/bmwediabasconfigdialog.h"
#include "ediabas/ui/ediabaslibconfigdialog.h"
#include "jobs/qrunnerthread.h"
#include "shell/appsettings.h"
#include "shell/ui/ediabasconnectiontest.h"
#include "shell/ui/settingspage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A row of the category list is also the index of its page in the stack, so both must be filled in
// the same order. Pages from addPage follow directly after the job results row.
constexpr int kEdiabasRow = 1;
constexpr int kJobResultsRow = 2;
// The chooser's list items carry path and kind under these roles, so nothing has to be parsed back
// out of the displayed text.
constexpr int kPathRole = Qt::UserRole;
constexpr int kBmwRole = Qt::UserRole + 1;

const QString kPlainStyle = QStringLiteral("color: palette(text);");

// Looks the string up in the dialog's translation context, which free functions and the code below
// share.
QString text(const char* source)
{
    return QCoreApplication::translate("SettingsDialog", source);
}

QString setting(const char* group, const char* key, const QString& fallback = QString())
{
    return AppSettings::instance()
        ->value(QLatin1String(group), QLatin1String(key), fallback)
        .toString();
}

} // namespace

// Mixes three parts text colour with two parts background, so the result suits light and dark
// palettes alike. Black on white gives (3 * 0 + 2 * 255) / 5 = 102 per channel, that is "color:
// #666666;".
QString mutedTextStyle(const QPalette& palette)
{
    const QColor fg = palette.color(QPalette::WindowText);
    const QColor bg = palette.color(QPalette::Window);
    const QColor mixed((3 * fg.red() + 2 * bg.red()) / 5, (3 * fg.green() + 2 * bg.green()) / 5,
                       (3 * fg.blue() + 2 * bg.blue()) / 5, 255);
    return QStringLiteral("color: %1;").arg(mixed.name());
}

// The URL opener, the installation search and the module query are held as callables, so the
// setters below can replace them without touching the code that uses them.
SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SettingsDialog>())
    , urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , candidateFinder([] { return EdiabasApiDetect::detectApi64Candidates(); })
    , moduleSource([] { return EdiabasLoader::currentlyLoaded(); })
    , borrowTimeoutMs(EdiabasConnectionTest::kBorrowTimeoutMs)
{
    ui->setupUi(this);

    mutedStyle = mutedTextStyle(palette());
    QFont small = ui->ecuPathSourceLabel->font();
    // One point smaller, but not below 7: a size of 9 becomes 8 and 7 stays 7. A font sized in
    // pixels reports -1 and ends at 7 as well.
    small.setPointSize(std::max(small.pointSize() - 1, 7));
    for (QLabel* label : { ui->ecuPathSourceLabel, ui->ediabasLoadedLabel }) {
        label->setFont(small);
        label->setStyleSheet(mutedStyle);
    }

    // One width for the four row labels, wide enough for the texts the detail row shows later.
    const QFontMetrics metrics(ui->lblImpl->font());
    // Measured over the translated texts, so the column fits in each language; the detail row's
    // later labels count too, or the fields would shift when they appear.
    int labelWidth = 0;
    for (const QString& label :
         { ui->lblImpl->text(), ui->lblEcuPath->text(), ui->lblInterface->text(),
           ui->lblComPort->text(), text("Address:"), text("Adapter:") })
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    for (QLabel* label : { ui->lblImpl, ui->lblEcuPath, ui->lblInterface, ui->lblComPort })
        label->setMinimumWidth(labelWidth + 8);
    ui->cmbImpl->setMinimumWidth(ui->cmbImpl->fontMetrics().horizontalAdvance(
                                     text("EdiabasLib (api64.dll next to kovra.exe)"))
                                 + 40);

    // The settings file the dialog writes, at the top of the Service page.
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(text("Settings file:"), ui->pageService));
    auto* fileEdit = new QLineEdit(AppSettings::instance()->filePath(), ui->pageService);
    fileEdit->setObjectName(QStringLiteral("settingsFileEdit"));
    fileEdit->setReadOnly(true);
    fileEdit->setToolTip(fileEdit->text());
    // setText leaves the cursor at the end, which would show only the tail of a long path.
    fileEdit->setCursorPosition(0);
    fileRow->addWidget(fileEdit, 1);
    ui->serviceLayout->insertLayout(0, fileRow);

    ui->categoryList->addItems({ text("Service"), text("EDIABAS"), text("Job results") });
    // The row change is connected further down, so this does not reach onPageChanged and the stack
    // has to be set by hand.
    ui->categoryList->setCurrentRow(0);
    ui->pageStack->setCurrentIndex(0);

    connect(ui->categoryList, &QListWidget::currentRowChanged, this,
            &SettingsDialog::onPageChanged);
    connect(ui->applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);

    loadEdiabasSettings();
    // Has to run before addPage can be called: it appends its page to the stack, and that page
    // must land on kJobResultsRow.
    buildHiddenResultsPage();
    setUpServicePage();

    connect(ui->btnBrowseEcuPath, &QPushButton::clicked, this,
            &SettingsDialog::onBrowseEcuPathClicked);
    connect(ui->btnRevealEcuPath, &QPushButton::clicked, this,
            &SettingsDialog::onRevealEcuPathClicked);
    connect(ui->btnDetectEdiabas, &QPushButton::clicked, this,
            &SettingsDialog::onDetectEdiabasClicked);
    // Connected after loadEdiabasSettings has chosen the stored entry, so from here on a signal
    // means a real change of selection.
    connect(ui->cmbImpl, &QComboBox::currentIndexChanged, this,
            &SettingsDialog::updateImplementationStatus);
    connect(ui->btnConfigureInterface, &QPushButton::clicked, this,
            &SettingsDialog::configureInterface);
}

// Extends the page record, the stack and the list by one entry each; the three must stay in step,
// because onPageChanged works out the record and the stack index from the row alone. The factory
// is not called here, only on the first visit.
void SettingsDialog::addPage(const QString& title, const PageFactory& make)
{
    extraPages.append({ make, {} });
    // A stand-in until the first visit makes the page.
    ui->pageStack->addWidget(new QWidget(ui->pageStack));
    ui->categoryList->addItem(title);
}

void SettingsDialog::setUrlOpener(UrlOpener opener)
{
    urlOpener = std::move(opener);
}

void SettingsDialog::setCandidateFinder(CandidateFinder finder)
{
    candidateFinder = std::move(finder);
}

// Feeds the status line, the loaded DLL's text, the ECU folder, the menu's folder actions and the
// connection test. Setting it refreshes nothing by itself, so it belongs before the first visit to
// the EDIABAS page.
void SettingsDialog::setModuleSource(ModuleSource source)
{
    moduleSource = std::move(source);
}

// Handed to the test object when a connection test starts, so a change counts from the next test
// on.
void SettingsDialog::setBorrowTimeout(int ms)
{
    borrowTimeoutMs = ms;
}

void SettingsDialog::onPageChanged(int row)
{
    // Row 3 is extra page 0 and row 4 is extra page 1; the built-in rows 0 to 2 give negative
    // numbers and skip the block.
    const int extra = row - kJobResultsRow - 1;
    if (extra >= 0 && extra < extraPages.size() && !extraPages[extra].page) {
        SettingsPage* page
            = extraPages[extra].make ? extraPages[extra].make(ui->pageStack) : nullptr;
        if (page) {
            QWidget* placeholder = ui->pageStack->widget(row);
            ui->pageStack->insertWidget(row, page);
            ui->pageStack->removeWidget(placeholder);
            delete placeholder;
            // Marks the page as made, so fill() runs once and later visits keep what the user has
            // entered.
            extraPages[extra].page = page;
            page->fill();
        }
    }
    ui->pageStack->setCurrentIndex(row);
    // Filled on the first visit only. Doing it each time would put the stored ECU folder back over
    // one typed but not yet applied.
    if (row == kEdiabasRow && !ediabasPageFilled) {
        buildEdiabasMenu();
        refreshLoadedDll();
        refreshEcuPath();
        refreshConnection();
        ediabasPageFilled = true;
    }
}

// --- Apply ----------------------------------------------------------------------------------

void SettingsDialog::apply()
{
    // The port check comes first because it can still refuse before anything is stored. There is
    // no rollback: what an earlier step has saved stays saved when a later one fails, and pressing
    // Apply again runs through all steps once more.
    if (!checkServicePorts())
        return;
    if (!applyHiddenResultPatterns())
        return;
    // The path and the choice of implementation are stored one after the other; if the first write
    // fails, the second is not tried, so the user sees one message and not two.
    if (!saveSetting(EdiabasSettings::kGroup, EdiabasSettings::kDetectedPathKey, detectedPath)
        || !saveSetting(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey,
                        selectedImplementation()))
        return;
    if (!saveServiceSettings())
        return;
    if (!applyEcuPath())
        return;
    // A page that was never visited does not exist and so has no edits to store. A page that
    // returns false keeps the dialog open.
    for (const ExtraPage& extra : std::as_const(extraPages)) {
        if (extra.page && !extra.page->apply())
            return;
    }
    // Comes after applyEcuPath, so the new folder is already in the config file, and before the
    // signal, so listeners find the path resolved.
    PRGUtils::resolveEcuPath();
    emit settingsApplied();
    // Unlike accept(), hide() emits no accepted() signal; settingsApplied is the sign that
    // everything was stored.
    hide();
}

// Reports a failed write to the user itself, so callers only have to stop.
bool SettingsDialog::saveSetting(const char* group, const char* key, const QString& value)
{
    if (AppSettings::instance()->setValue(QLatin1String(group), QLatin1String(key), value))
        return true;
    showSaveFailure();
    return false;
}

void SettingsDialog::showSaveFailure()
{
    QMessageBox::warning(this, text("Settings"),
                         text("Could not save the settings to %1.")
                             .arg(QDir::toNativeSeparators(AppSettings::instance()->filePath())));
}

// The value kept in the settings, not the translated label, and it may differ from the stored one
// until Apply.
QString SettingsDialog::selectedImplementation() const
{
    return ui->cmbImpl->currentData().toString();
}

// Anything but a click on Yes, closing the box included, counts as no.
bool SettingsDialog::askYesNo(const QString& title, const QString& question)
{
    return QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
        == QMessageBox::Yes;
}

// --- Job results ----------------------------------------------------------------------------

void SettingsDialog::buildHiddenResultsPage()
{
    auto* page = new QWidget(ui->pageStack);
    auto* pageLayout = new QVBoxLayout(page);
    auto* group = new QGroupBox(text("Hidden job results"), page);
    auto* groupLayout = new QVBoxLayout(group);
    auto* explanation = new QLabel(
        text("Result names matching any of these regular expressions (one per line, "
             "case-insensitive) are hidden from result tables, plots, the logging window and the "
             "AI assistant. The data is still stored; only the display changes. Examples: ^_TEL_ "
             "(raw telegrams), ^JOB_STATUS$"),
        group);
    explanation->setWordWrap(true);
    groupLayout->addWidget(explanation);

    hiddenResultsEdit = new QPlainTextEdit(group);
    hiddenResultsEdit->setObjectName(QStringLiteral("hiddenResultsEdit"));
    // Room for eight lines of the editor's own font plus 12 pixels.
    hiddenResultsEdit->setMinimumHeight(8 * QFontMetrics(hiddenResultsEdit->font()).lineSpacing()
                                        + 12);
    hiddenResultsEdit->setPlainText(hiddenResultPatterns().join(QLatin1Char('\n')));
    groupLayout->addWidget(hiddenResultsEdit, 1);

    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch();
    auto* reset = new QPushButton(text("Reset to default"), group);
    reset->setObjectName(QStringLiteral("resetHiddenResultsButton"));
    resetRow->addWidget(reset);
    groupLayout->addLayout(resetRow);
    // Only refills the editor; the defaults take effect with Apply like any typed text.
    connect(reset, &QPushButton::clicked, this, [this] {
        hiddenResultsEdit->setPlainText(defaultHiddenResultPatterns().join(QLatin1Char('\n')));
    });

    pageLayout->addWidget(group, 1);
    ui->pageStack->addWidget(page);
}

bool SettingsDialog::applyHiddenResultPatterns()
{
    if (!hiddenResultsEdit)
        return true;
    const QStringList lines = hiddenResultsEdit->toPlainText().split(QLatin1Char('\n'));
    // Unchanged text is not written again. The trim makes blank lines at either end harmless: "^A"
    // followed by a newline equals a stored "^A".
    if (lines.join(QLatin1Char('\n')).trimmed() == hiddenResultPatterns().join(QLatin1Char('\n')))
        return true;
    // Checked before storing, so one bad expression leaves all stored patterns as they were. The
    // text returned is shown to the user as the culprit.
    const QString invalid = validateHiddenResultPatterns(lines);
    if (!invalid.isEmpty()) {
        QMessageBox::warning(this, text("Hidden job results"),
                             text("Invalid regular expression:\n%1").arg(invalid));
        return false;
    }
    // With the patterns valid, an error can only be the failed write.
    if (!setHiddenResultPatterns(lines).isEmpty()) {
        showSaveFailure();
        return false;
    }
    return true;
}

// --- EDIABAS implementation and installations -----------------------------------------------

void SettingsDialog::loadEdiabasSettings()
{
    detectedPath = setting(EdiabasSettings::kGroup, EdiabasSettings::kDetectedPathKey);
    {
        // Clearing and refilling would report several index changes; the blocker silences them
        // until the closing brace.
        const QSignalBlocker block(ui->cmbImpl);
        ui->cmbImpl->clear();
        ui->cmbImpl->addItem(text("EdiabasLib (api64.dll next to kovra.exe)"),
                             QString::fromLatin1(EdiabasSettings::kImplementationEdiabasLib));
        ui->cmbImpl->addItem(text("BMW EDIABAS (C:\\EDIABAS\\Bin)"),
                             QString::fromLatin1(EdiabasSettings::kImplementationBmw));
        const QString stored
            = setting(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey,
                      QString::fromLatin1(EdiabasSettings::kImplementationEdiabasLib))
                  .toLower();
        // findData compares case-sensitively, which is why the stored name was lower-cased. A name
        // that fits no entry gives -1 and falls back to entry 0, EdiabasLib.
        const int index = ui->cmbImpl->findData(stored);
        ui->cmbImpl->setCurrentIndex(index < 0 ? 0 : index);
    }
    ui->ediabasStatusLabel->clear();
    ui->ediabasStatusLabel->hide();
}

// An empty line hides the label altogether, and an empty style leaves the label's present style as
// it is.
void SettingsDialog::setStatusLine(const QString& line, const QString& style)
{
    if (!style.isEmpty())
        ui->ediabasStatusLabel->setStyleSheet(style);
    ui->ediabasStatusLabel->setText(line);
    ui->ediabasStatusLabel->setVisible(!line.isEmpty());
}

// Sets the dialog's unsaved choice and path against the stored ones and the DLL in the process,
// and shows the verdict of compute(). It reads detectedPath, so callers must change that first.
void SettingsDialog::updateImplementationStatus()
{
    using namespace EdiabasImplementationStatus;
    Inputs in;
    in.selected = selectedImplementation();
    in.storedImplementation = setting(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey);
    in.storedPath = setting(EdiabasSettings::kGroup, EdiabasSettings::kDetectedPathKey);
    in.pendingPath = detectedPath;
    in.loaded = moduleSource();
    const Line line = compute(in);
    QString style;
    if (line.style == Style::Muted)
        style = mutedStyle;
    else if (line.style == Style::Warning)
        style = QString::fromLatin1(kWarningStyle);
    setStatusLine(line.text, style);
}

// Lets the user pick one of the installations found. The choice ends up in detectedPath and the
// combo box only; apply() is what stores it.
void SettingsDialog::onDetectEdiabasClicked()
{
    const QList<EdiabasApiDetect::Candidate> candidates = candidateFinder();
    const QString title = text("Find installed EDIABAS");
    if (candidates.isEmpty()) {
        setStatusLine(text("No EDIABAS installations found"), mutedStyle);
        QMessageBox::information(this, title,
                                 text("No EDIABAS (api64.dll) was found in the registry, "
                                      "EDIABAS_CONFIG_DIR, PATH or the known install folders."));
        return;
    }

    QDialog chooser(this);
    chooser.setObjectName(QStringLiteral("installedEdiabasChooser"));
    chooser.setWindowTitle(text("Installed EDIABAS"));
    auto* layout = new QVBoxLayout(&chooser);
    auto* intro = new QLabel(text("Found %1 EDIABAS installation(s). Choose a BMW EDIABAS one to "
                                  "use it in Kovr0 (takes effect after Apply and a restart), or "
                                  "Cancel.")
                                 .arg(candidates.size()),
                             &chooser);
    // The introduction is long, and without wrapping it would set the chooser's width.
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QListWidget(&chooser);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const EdiabasApiDetect::Candidate& c : candidates) {
        auto* item = new QListWidgetItem(
            QStringLiteral("[%1] %2\n    %3 — %4")
                .arg(c.source.toUpper(), c.path,
                     c.bmw ? QStringLiteral("BMW-like") : QStringLiteral("EdiabasLib-like"),
                     c.details),
            list);
        item->setData(kPathRole, c.path);
        item->setData(kBmwRole, c.bmw);
    }
    // With a row selected from the start, both buttons have something to work on at once.
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    auto* reveal = new QPushButton(text("Reveal in Explorer"), &chooser);
    auto* use = new QPushButton(text("Use selected"), &chooser);
    auto* cancel = new QPushButton(text("Cancel"), &chooser);
    buttons->addWidget(reveal);
    buttons->addStretch();
    buttons->addWidget(use);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Opens the folder and leaves the chooser open, so several installations can be looked at
    // before choosing one.
    connect(reveal, &QPushButton::clicked, &chooser, [this, list] {
        const QListWidgetItem* item = list->currentItem();
        const QString path = item ? item->data(kPathRole).toString() : QString();
        if (!path.isEmpty())
            urlOpener(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
    connect(use, &QPushButton::clicked, &chooser, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &chooser, &QDialog::reject);

    // The chooser lives on the stack and exec() blocks, so the list and its items are still valid
    // below.
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QListWidgetItem* chosen = list->currentItem();
    if (!chosen)
        return;
    const QString path = chosen->data(kPathRole).toString();
    // An EdiabasLib copy is refused with an explanation; the remembered path and the selection
    // stay as they were.
    if (!chosen->data(kBmwRole).toBool()) {
        QMessageBox::information(
            this, title,
            text("%1\n\nis an EdiabasLib copy, not BMW EDIABAS. Kovr0 uses its "
                 "own EdiabasLib; choose \"EdiabasLib\" in the "
                 "Implementation list for that.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Set before the combo box changes, because the status update that follows reads it.
    detectedPath = path;
    const int bmw = ui->cmbImpl->findData(QString::fromLatin1(EdiabasSettings::kImplementationBmw));
    // Selecting the current index again emits no signal, so the status must be refreshed by hand
    // in that case; otherwise the index change does it.
    if (ui->cmbImpl->currentIndex() == bmw)
        updateImplementationStatus();
    else
        ui->cmbImpl->setCurrentIndex(bmw);
}

// Clears the path in memory only. Apply then writes the empty value, while closing the dialog
// without it leaves the stored path alone.
void SettingsDialog::onMenuResetDefaults()
{
    if (!askYesNo(text("Forget detected path"),
                  text("Forget the remembered detected api64.dll path?")))
        return;
    detectedPath.clear();
    setStatusLine(text("Detected path forgotten (apply to save)"), mutedStyle);
}

void SettingsDialog::onMenuRevealApi64()
{
    const EdiabasLoader::ModuleInfo info = moduleSource();
    // The DLL in use wins over the remembered one, which may be a choice that has not taken effect
    // yet.
    const QString path = info.loaded ? info.path : detectedPath;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QMessageBox::information(this, text("Reveal api64.dll"),
                                 text("No api64.dll currently known to Kovr0."));
        return;
    }
    openFolder(QFileInfo(path).absolutePath());
}

// Takes the first folder that applies: that of the loaded DLL, of the remembered path, the one
// EDIABAS_CONFIG_DIR names, then the usual install folder. Only that one is checked; if it does
// not exist the user is told, and the next is not tried.
void SettingsDialog::onMenuOpenIniLocation()
{
    const EdiabasLoader::ModuleInfo info = moduleSource();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString folder;
    if (info.loaded)
        folder = QFileInfo(info.path).absolutePath();
    else if (!detectedPath.isEmpty())
        folder = QFileInfo(detectedPath).absolutePath();
    else if (environment.contains(QStringLiteral("EDIABAS_CONFIG_DIR")))
        folder = environment.value(QStringLiteral("EDIABAS_CONFIG_DIR"));
    else
        folder = QStringLiteral("C:/EDIABAS/Bin");
    if (!QFileInfo(folder).isDir()) {
        QMessageBox::information(this, text("ediabas.ini"),
                                 text("Directory does not exist:\n%1").arg(folder));
        return;
    }
    openFolder(folder);
}

void SettingsDialog::openFolder(const QString& folder)
{
    urlOpener(QUrl::fromLocalFile(folder));
}

void SettingsDialog::refreshLoadedDll()
{
    // Done ahead of the early return, as the status line is needed without a loaded DLL too.
    updateImplementationStatus();
    const EdiabasLoader::ModuleInfo info = moduleSource();
    if (!info.loaded) {
        ui->ediabasLoadedLabel->setText(text("api64.dll is not loaded into this process yet"));
        return;
    }
    QString line = EdiabasImplementationStatus::implementationDisplayName(info.implementation);
    if (!info.fileVersion.isEmpty())
        line += QLatin1Char(' ') + info.fileVersion;
    if (!info.legalCopyright.isEmpty())
        line += QStringLiteral(" · ") + info.legalCopyright;
    line += QLatin1Char('\n') + QDir::toNativeSeparators(info.path);
    ui->ediabasLoadedLabel->setText(line);
    // One arg() call with all the values replaces the markers in a single pass, so a "%1" inside a
    // version text or path is not taken for a marker.
    ui->ediabasLoadedLabel->setToolTip(
        QStringLiteral("CompanyName: %1\nFileDescription: %2\nLegalCopyright: %3\n"
                       "ProductName: %4\nFileVersion: %5\nPath: %6")
            .arg(info.companyName, info.fileDescription, info.legalCopyright, info.productName,
                 info.fileVersion, info.path));
}

void SettingsDialog::buildEdiabasMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ediabasMenu"));
    QAction* configureLib = menu->addAction(text("Configure EdiabasLib..."), this,
                                            &SettingsDialog::openEdiabasLibConfigurator);
    if (!EdiabasLibConfigFile().isAvailable()) {
        configureLib->setEnabled(false);
        configureLib->setToolTip(text("Available only when the loaded api64.dll is EdiabasLib. "
                                      "Run a job first to load the DLL, or switch to "
                                      "EdiabasLib."));
    }
    QAction* configureBmw = menu->addAction(text("Configure BMW EDIABAS..."), this,
                                            &SettingsDialog::openBmwConfigurator);
    if (!BmwEdiabasIniFiles().isAvailable()) {
        configureBmw->setEnabled(false);
        configureBmw->setToolTip(text("Available only when the loaded api64.dll is BMW EDIABAS. "
                                      "Run a job first to load the DLL, or switch to BMW "
                                      "EDIABAS."));
    }
    menu->addAction(text("Test connection"), this, &SettingsDialog::onMenuTestConnection);
    menu->addSeparator();
    menu->addAction(text("Reveal selected api64.dll in Explorer"), this,
                    &SettingsDialog::onMenuRevealApi64);
    menu->addAction(text("Open ediabas.ini location"), this,
                    &SettingsDialog::onMenuOpenIniLocation);
    menu->addSeparator();
    menu->addAction(text("Forget remembered detected path"), this,
                    &SettingsDialog::onMenuResetDefaults);
    // The button does not take ownership; the menu is freed with the dialog, its parent.
    ui->menuButton->setMenu(menu);
}

// --- ECU folder, connection summary and connection test -------------------------------------

void SettingsDialog::refreshEcuPath()
{
    QString sourceFile;
    QString folder;
    const EdiabasLoader::ModuleInfo info = moduleSource();
    if (info.loaded) {
        const QString dir = QFileInfo(info.path).absolutePath();
        // The config file must exist as well: an EdiabasLib without one is treated like any other
        // DLL, and only an ediabas.ini beside it counts.
        if (info.implementation == EdiabasLoader::kImplementationEdiabasLib
            && QFileInfo::exists(dir + QStringLiteral("/EdiabasLib.config"))) {
            sourceFile = QStringLiteral("EdiabasLib.config");
            folder = EdiabasApiDetect::readEcuPathFromEdiabasLibConfig(info.path);
        }
        // An EdiabasLib configuration without an EcuPath falls back to an ediabas.ini beside it.
        if (folder.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/ediabas.ini"))) {
            sourceFile = QStringLiteral("ediabas.ini");
            folder = EdiabasApiDetect::readEcuPathFromIni(info.path);
        }
    }
    ui->lineEcuPath->setText(folder);
    // The starting point applyEcuPath compares with, so it must be set together with the field or
    // an untouched path would look edited.
    shownEcuPath = folder;

    // Tells whether a config file exists, not whether it names a folder: with an empty entry the
    // field stays enabled so that a path can be entered.
    const bool found = !sourceFile.isEmpty();
    for (QWidget* widget :
         { static_cast<QWidget*>(ui->lineEcuPath), static_cast<QWidget*>(ui->btnBrowseEcuPath),
           static_cast<QWidget*>(ui->btnRevealEcuPath) })
        widget->setEnabled(found);
    if (!found) {
        ui->ecuPathSourceLabel->setText(text("(source: no config file found next to loaded DLL)"));
        ui->ecuPathSourceLabel->setStyleSheet(kPlainStyle);
        return;
    }
    // An empty folder text stands for the current directory, which exists.
    if (QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir()) {
        ui->ecuPathSourceLabel->setText(text("(source: %1)").arg(sourceFile));
        ui->ecuPathSourceLabel->setStyleSheet(kPlainStyle);
    } else {
        // The configured folder does not exist here, so the label also names the folder the
        // program works with instead.
        ui->ecuPathSourceLabel->setText(
            text("(source: %1 -- path not found here; Kovr0 is actually using: %2)")
                .arg(sourceFile, QDir::toNativeSeparators(PRGUtils::ecuPath())));
        ui->ecuPathSourceLabel->setStyleSheet(QStringLiteral("color: orange;"));
    }
}

void SettingsDialog::onBrowseEcuPathClicked()
{
    const QString current = ui->lineEcuPath->text();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, text("Select ECU files directory"), current.isEmpty() ? QDir::homePath() : current);
    // A cancelled dialog returns an empty string and leaves the field alone. The choice is written
    // to the config file by Apply.
    if (!chosen.isEmpty())
        ui->lineEcuPath->setText(QDir::toNativeSeparators(chosen));
}

void SettingsDialog::onRevealEcuPathClicked()
{
    // Works on the text in the field, so a folder can be looked at before it is applied.
    const QString folder = ui->lineEcuPath->text();
    if (folder.isEmpty() || !QFileInfo::exists(folder)) {
        QMessageBox::information(this, text("Open ECU folder"),
                                 text("Path is empty or does not exist:\n%1").arg(folder));
        return;
    }
    openFolder(folder);
}

// Returns true when apply() may go on, which includes an unchanged path and a discarded change,
// and false when the dialog should stay open.
bool SettingsDialog::applyEcuPath()
{
    const QString newFolder = ui->lineEcuPath->text().trimmed();
    if (newFolder == shownEcuPath)
        return true;
    // Emptying the field is a real change that clears the entry in the config file, so it has to
    // be confirmed.
    if (newFolder.isEmpty()
        && !askYesNo(text("Clear ECU path"),
                     text("ECU path is empty. Continue and clear it in the config file?")))
        return false;
    QString error;
    if (EdiabasApiDetect::writeEcuPathForLoadedDll(newFolder, &error)) {
        // Moves the starting point along, so applying again without another edit does not write
        // the file once more.
        shownEcuPath = newFolder;
        return true;
    }
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, text("Save ECU path"),
        text("Could not write ECU path to the config file:\n%1\n\nClose anyway and discard the "
             "change?")
            .arg(error),
        QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer != QMessageBox::Discard)
        return false;
    // The change was given up, so the field goes back to the last known path and the next Apply
    // finds nothing to write.
    ui->lineEcuPath->setText(shownEcuPath);
    return true;
}

void SettingsDialog::setConnectionDetailRow(const QString& label, const QString& value)
{
    // An empty label means there is no detail to show, and label and value are hidden together.
    const bool shown = !label.isEmpty();
    if (shown) {
        ui->lblComPort->setText(label);
        ui->lblComPortValue->setText(value);
    }
    ui->lblComPort->setVisible(shown);
    ui->lblComPortValue->setVisible(shown);
}

void SettingsDialog::refreshConnection()
{
    // All widgets of the group are set from one summary, so title, values and button cannot
    // disagree with each other.
    const ConnectionSummary::Summary summary
        = ConnectionSummary::summarize(ConnectionSummary::Inputs::read());
    ui->lblInterfaceValue->setText(summary.interfaceText);
    setConnectionDetailRow(summary.detailLabel, summary.detailValue);
    ui->connectionGroupBox->setTitle(summary.title);
    ui->btnConfigureInterface->setText(summary.buttonText);
    ui->btnConfigureInterface->setEnabled(summary.buttonEnabled);
    if (!summary.buttonToolTip.isEmpty())
        ui->btnConfigureInterface->setToolTip(summary.buttonToolTip);
}

// A configurator may have rewritten the files these texts come from, so they are all read again.
// This also resets the ECU folder field and its starting point.
void SettingsDialog::refreshAfterChange()
{
    refreshLoadedDll();
    refreshEcuPath();
    refreshConnection();
}

void SettingsDialog::configureInterface()
{
    // EdiabasLib's dialog is the fallback whenever the BMW EDIABAS ini files are not available.
    if (BmwEdiabasIniFiles().isAvailable())
        openBmwConfigurator();
    else
        openEdiabasLibConfigurator();
}

void SettingsDialog::openBmwConfigurator()
{
    BmwEdiabasConfigDialog dialog(this);
    dialog.exec();
    // Runs however the dialog was closed, as its result is not looked at.
    refreshAfterChange();
}

void SettingsDialog::openEdiabasLibConfigurator()
{
    EdiabasLibConfigDialog dialog(this);
    dialog.exec();
    refreshAfterChange();
}

void SettingsDialog::onMenuTestConnection()
{
    EdiabasConnectionTest test(runner, moduleSource());
    test.setBorrowTimeout(borrowTimeoutMs);
    // Tests the implementation selected in the combo box, even if it has not been applied. The
    // callback puts the test's question to the user and blocks until it is answered.
    const EdiabasConnectionTest::Result result
        = test.run(selectedImplementation(), [this](const QString& question) {
              return QMessageBox::warning(this, text("Test connection"), question,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
                  == QMessageBox::Yes;
          });
    using Outcome = EdiabasConnectionTest::Outcome;
    // The user has just said no to the question, so no further message follows.
    if (result.outcome == Outcome::Declined)
        return;
    // Refreshed before the message box opens, so the page behind it already shows the present
    // state. Without a loaded DLL, or with a busy runner, the page is left as it is.
    if (result.outcome != Outcome::NotLoaded && result.outcome != Outcome::Busy)
        refreshAfterChange();
    if (result.warning)
        QMessageBox::warning(this, result.title, result.text);
    else
        QMessageBox::information(this, result.title, result.text);
}
