/*
 * Lets the user watch and drive the build of the job-text translations from one form. The
 * constructor builds the widgets, binds the button slots by object name and connects the signals
 * of the build service. The build buttons and Cancel only hand the request to the service; the
 * form changes state when started, progressChanged and finished come back. Settings are stored
 * through the service too, and refreshStatus then asks it again for the values on display. A
 * successful run ends with a reload of the translations into the running program.
 */
#include "translation/ui/translationmanagerwindow.h"

#include "translation/translationmanagerservice.h"
#include "translation/translationmgr.h"
#include "translation/ui/translationviewrform.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Holds characters outside ASCII, such as the ellipsis in Browse…, so on_btnHelp_clicked converts
// it with fromUtf8; fromLatin1 would garble them. The tags need the rich-text format set there.
const char kHelpText[]
    = "<h3>Job Translation Files</h3><p><b>Quick answer:</b> after editing a <code>.txt</code> "
      "source file, click <b>Regenerate all</b>. That runs both stages "
      "(<i>txt&nbsp;&rarr;&nbsp;po</i> then <i>po&nbsp;&rarr;&nbsp;qm</i>) for every file and "
      "<b>reloads them automatically</b> into the running app. New plot windows will use the "
      "updated translations immediately.</p><p>The two separate buttons are only needed if you "
      "want to inspect or hand-edit the intermediate <code>.po</code> files, or recompile from "
      "an edited <code>.po</code>.</p><h4>Pipeline</h4><p><code>jobs_all_&lt;locale&gt;.txt</code>"
      " &nbsp;&rarr;&nbsp; <code>.po</code> &nbsp;&rarr;&nbsp; <code>.qm</code> &nbsp;&rarr;&nbsp;"
      " loaded into TranslationMgr</p><h4>Switching locale</h4><ol><li>Pick a locale from the "
      "dropdown.</li><li>Click <b>Apply</b>.</li><li>Click <b>Refresh</b> (or restart Kovr0) to "
      "load the new locale.</li></ol><h4>lconvert.exe</h4><p>Kovra ships <code>lconvert.exe</code>"
      " next to <code>kovra.exe</code> and uses it by default; no Qt install is needed.</p><p>If "
      "it shows [NOT FOUND], copy <code>lconvert.exe</code> next to <code>kovra.exe</code>, or "
      "click <b>Browse…</b> next to <i>Custom Qt bin dir</i>, point at the <code>bin</code> "
      "folder of a Qt install and click <b>Save</b>. Clear the field and Save to remove it.</p>"
      "<p>Full docs: <code>translations/HOW_TO_USE.md</code></p>";

// Returns the widget with its own type, so a widget can be created, named and handed to a layout
// in one expression. It serves layouts as well, since it needs no more than setObjectName.
template<typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The name is half of the click wiring: "btnHelp" is bound to on_btnHelp_clicked by
// connectSlotsByName. Renaming one without the other still compiles, but the button then does
// nothing.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    return named(new QPushButton(text, parent), name);
}

} // namespace

// The order matters: connectSlotsByName finds only children that already exist and carry their
// names, and setBusy and refreshStatus use the widget pointers that buildForm fills in.
TranslationManagerWindow::TranslationManagerWindow(QMdiArea* mdiArea, QWidget* parent)
    : QWidget(parent)
    , m_service(new TranslationManagerService(this))
    , m_mdiArea(mdiArea)
{
    buildForm();
    setWindowTitle(tr("Job Translation Files"));
    QMetaObject::connectSlotsByName(this);
    connect(m_service, &TranslationManagerService::logLine, this,
            &TranslationManagerWindow::onLogLine);
    connect(m_service, &TranslationManagerService::started, this,
            &TranslationManagerWindow::onStarted);
    connect(m_service, &TranslationManagerService::finished, this,
            &TranslationManagerWindow::onFinished);
    connect(m_service, &TranslationManagerService::progressChanged, this,
            &TranslationManagerWindow::onProgressChanged);
    // No run is active yet, so this leaves Cancel disabled and the other buttons enabled.
    setBusy(false);
    refreshStatus();
}

TranslationManagerWindow::~TranslationManagerWindow() = default;

void TranslationManagerWindow::buildForm()
{
    setObjectName(QStringLiteral("TranslationManagerWindow"));
    resize(820, 720);
    auto* column = new QVBoxLayout(this);
    column->addWidget(buildStatusBox());
    column->addWidget(buildLocaleBox());
    column->addWidget(buildQtBinBox());
    // The only row with a stretch factor: extra window height goes to this box, and inside it to
    // the log.
    column->addWidget(buildRegenerateBox(), 1);
    column->addLayout(buildBottomRow());
}

QWidget* TranslationManagerWindow::buildStatusBox()
{
    auto* box = named(new QGroupBox(tr("Current settings"), this), "grpStatus");
    auto* form = named(new QFormLayout(box), "formStatus");
    // Adds one caption and value pair and returns the value label, which the caller keeps for
    // refreshStatus. The "-" stays visible only until that first fills the label in. Rows made
    // selectable let the user copy a path with the mouse.
    const auto addRow = [box, form](const char* captionName, const QString& caption,
                                    const char* valueName, bool selectable) {
        auto* value = named(new QLabel(QStringLiteral("-"), box), valueName);
        if (selectable)
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(named(new QLabel(caption, box), captionName), value);
        return value;
    };
    m_iniValue = addRow("lblIniCaption", tr("INI file:"), "lblIniValue", true);
    m_trDirValue = addRow("lblTrDirCaption", tr("Translations dir:"), "lblTrDirValue", true);
    m_localeValue
        = addRow("lblCurrentLocaleCaption", tr("Active locale:"), "lblCurrentLocaleValue", false);
    m_qmValue = addRow("lblQmCaption", tr("Detected .qm files:"), "lblQmValue", false);
    // All the file names are joined into one line of text, which would otherwise force the window
    // wide.
    m_qmValue->setWordWrap(true);
    m_lconvertValue = addRow("lblLconvertCaption", tr("lconvert.exe:"), "lblLconvertValue", true);
    return box;
}

QWidget* TranslationManagerWindow::buildLocaleBox()
{
    auto* box = named(new QGroupBox(tr("Locale"), this), "grpLocale");
    auto* row = named(new QHBoxLayout(box), "hLocale");
    row->addWidget(named(new QLabel(tr("Locale:"), box), "lblLocaleCaption"));
    m_locale = named(new QComboBox(box), "comboLocale");
    // Editable, so that a locale can be entered for which no files have been detected yet.
    m_locale->setEditable(true);
    row->addWidget(m_locale);
    m_applyLocale = button(box, "btnApplyLocale", tr("Apply (restart required)"));
    row->addWidget(m_applyLocale);
    row->addStretch();
    return box;
}

QWidget* TranslationManagerWindow::buildQtBinBox()
{
    auto* box
        = named(new QGroupBox(tr("Qt tools (lconvert.exe, optional override)"), this), "grpQtBin");
    auto* row = named(new QHBoxLayout(box), "hQtBin");
    row->addWidget(named(new QLabel(tr("Custom Qt bin dir:"), box), "lblQtBinCaption"));
    m_qtBinDir = named(new QLineEdit(box), "editQtBinDir");
    m_qtBinDir->setPlaceholderText(tr("(optional - empty = lconvert.exe next to kovra.exe)"));
    row->addWidget(m_qtBinDir, 1);
    m_browseQtBinDir = button(box, "btnBrowseQtBinDir", tr("Browse…"));
    row->addWidget(m_browseQtBinDir);
    m_saveQtBinDir = button(box, "btnSaveQtBinDir", tr("Save"));
    row->addWidget(m_saveQtBinDir);
    return box;
}

QWidget* TranslationManagerWindow::buildRegenerateBox()
{
    auto* box = named(new QGroupBox(tr("Regenerate translations"), this), "grpRegen");
    auto* column = named(new QVBoxLayout(box), "vRegen");
    // Created without a parent, because the box already has its layout; addLayout below hands it
    // over to that one.
    auto* buttons = named(new QHBoxLayout, "hRegenButtons");
    m_txtToPo = button(box, "btnTxtToPo", tr("txt → po"));
    m_poToQm = button(box, "btnPoToQm", tr("po → qm"));
    m_regenerateAll = button(box, "btnRegenerateAll", tr("Regenerate all"));
    m_cancel = button(box, "btnCancel", tr("Cancel"));
    for (QPushButton* each : { m_txtToPo, m_poToQm, m_regenerateAll, m_cancel })
        buttons->addWidget(each);
    buttons->addStretch();
    column->addLayout(buttons);
    m_progress = named(new QProgressBar(box), "progressBar");
    m_progress->setValue(0);
    column->addWidget(m_progress);
    m_log = named(new QPlainTextEdit(box), "txtLog");
    m_log->setReadOnly(true);
    column->addWidget(m_log, 1);
    return box;
}

// The buttons get the window as parent directly, since this layout belongs to no widget until
// buildForm adds it.
QLayout* TranslationManagerWindow::buildBottomRow()
{
    auto* row = named(new QHBoxLayout, "hBottom");
    m_refresh = button(this, "btnRefresh", tr("Refresh"));
    row->addWidget(m_refresh);
    row->addWidget(button(this, "btnOpenTranslationsDir", tr("Open translations folder")));
    row->addWidget(button(this, "btnOpenViewer", tr("Open Translation Viewer…")));
    row->addWidget(button(this, "btnHelp", tr("Help")));
    row->addStretch();
    return row;
}

// Reads every displayed value afresh and changes no setting, so it can be called at any time after
// buildForm. It also overwrites the two input fields: text typed there but not yet applied or
// saved is replaced by the stored value.
void TranslationManagerWindow::refreshStatus()
{
    using Service = TranslationManagerService;
    m_iniValue->setText(Service::iniFilePath());
    m_trDirValue->setText(Service::translationsDir());
    const QString locale = Service::currentLocale();
    m_localeValue->setText(locale);
    const QStringList qmFiles = Service::findQmFiles();
    m_qmValue->setText(qmFiles.isEmpty() ? tr("(none found)") : qmFiles.join(QStringLiteral(", ")));

    const Service::ToolFolders folders = m_service->toolFolders();
    QString tool = Service::lconvertPath(folders);
    // Availability is tested first, so the two OK labels are reached only for a tool that was
    // found; they then differ just in the folder it comes from.
    if (!Service::isLconvertAvailable(folders))
        tool += tr("  [NOT FOUND]");
    else if (Service::isLconvertInProgramDir(folders))
        tool += tr("  [OK, bundled]");
    else
        tool += tr("  [OK, custom Qt bin dir]");
    m_lconvertValue->setText(tool);

    QStringList locales = Service::detectedLocales();
    // The active locale must be selectable even when no files were detected for it. With de_DE and
    // fr_FR detected and en_EN active, the list becomes en_EN, de_DE, fr_FR.
    if (!locales.contains(locale, Qt::CaseSensitive))
        locales.prepend(locale);
    {
        // Clearing and refilling passes through other current entries; blocking keeps these from
        // being signalled as choices of the user. The inner scope ends the blocking as soon as the
        // selection is restored.
        const QSignalBlocker blocker(m_locale);
        m_locale->clear();
        m_locale->addItems(locales);
        const int index = m_locale->findText(locale, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_locale->setCurrentIndex(index);
        else
            m_locale->setEditText(locale);
    }
    m_qtBinDir->setText(Service::qtBinDir());
}

// Switches the buttons that start a run, change a setting or reload, and gives Cancel the opposite
// state. Opening the folder, the viewer and the help stays possible during a run.
void TranslationManagerWindow::setBusy(bool busy)
{
    for (QPushButton* each : { m_txtToPo, m_poToQm, m_regenerateAll, m_applyLocale, m_saveQtBinDir,
                               m_browseQtBinDir, m_refresh })
        each->setEnabled(!busy);
    m_cancel->setEnabled(busy);
}

// An empty or blank entry is ignored, so a stored locale cannot be cleared from here. The locale
// is saved before refreshStatus, which would otherwise put the old one back into the field.
void TranslationManagerWindow::on_btnApplyLocale_clicked()
{
    const QString locale = m_locale->currentText().trimmed();
    if (locale.isEmpty())
        return;
    TranslationManagerService::saveLocale(locale);
    onLogLine(tr("Saved locale='%1' to ini. Restart required for it to take effect.").arg(locale));
    refreshStatus();
    QMessageBox::information(
        this, tr("Job Translation Files"),
        tr("Locale set to '%1'.\nRestart the application for the change to take effect.")
            .arg(locale));
}

// Fills in the field only; nothing is stored until Save is clicked. Cancelling the folder dialog
// returns an empty string, which must not wipe the present entry.
void TranslationManagerWindow::on_btnBrowseQtBinDir_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select Qt bin directory"), m_qtBinDir->text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_qtBinDir->setText(folder);
}

// Unlike the locale, an empty folder is a valid value here: it removes the override, and the log
// line says so.
void TranslationManagerWindow::on_btnSaveQtBinDir_clicked()
{
    const QString folder = m_qtBinDir->text().trimmed();
    TranslationManagerService::saveQtBinDir(folder);
    onLogLine(folder.isEmpty() ? tr("Cleared custom Qt bin dir: using the bundled lconvert.exe.")
                               : tr("Saved custom Qt bin dir: %1").arg(folder));
    refreshStatus();
}

// Like the two slots below, it does not touch the form: the buttons are locked by onStarted and
// released by onFinished.
void TranslationManagerWindow::on_btnTxtToPo_clicked()
{
    m_service->runTxtToPo();
}

void TranslationManagerWindow::on_btnPoToQm_clicked()
{
    m_service->runPoToQm();
}

void TranslationManagerWindow::on_btnRegenerateAll_clicked()
{
    m_service->regenerateAll();
}

// Leaves the form busy on purpose. Only onFinished unlocks it, so a cancelled run depends on the
// service's finished signal like any other.
void TranslationManagerWindow::on_btnCancel_clicked()
{
    m_service->cancel();
}

// Reloads what has already been built without starting a build. A failed reload is only logged,
// and the status is read again either way.
void TranslationManagerWindow::on_btnRefresh_clicked()
{
    onLogLine(TranslationMgr::reload()
                  ? tr("Translations reloaded successfully.")
                  : tr("WARNING: failed to reload translations — restart may be required."));
    refreshStatus();
}

void TranslationManagerWindow::on_btnOpenViewer_clicked()
{
    auto* viewer = new TranslationViewrForm(this);
    // The pointer is a QPointer, so it also reads null when the documents area was destroyed
    // before this window; the viewer then takes the other branch.
    if (m_mdiArea) {
        m_mdiArea->addSubWindow(viewer);
    } else {
        // Without a documents area it opens as a window of its own, not inside this form.
        viewer->setWindowFlag(Qt::Window);
    }
    // Each click creates a new viewer. Without this attribute, closed ones would stay in memory as
    // long as their parent.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void TranslationManagerWindow::on_btnOpenTranslationsDir_clicked()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(TranslationManagerService::translationsDir()));
}

void TranslationManagerWindow::on_btnHelp_clicked()
{
    QMessageBox box(QMessageBox::Information, tr("Job Translation Files — Help"),
                    QString::fromUtf8(kHelpText), QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void TranslationManagerWindow::onLogLine(const QString& line)
{
    m_log->appendPlainText(line);
}

// A range of 0 to 0 makes the bar show activity without a percentage, until onProgressChanged
// brings the first usable total.
void TranslationManagerWindow::onStarted()
{
    setBusy(true);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
}

void TranslationManagerWindow::onProgressChanged(int current, int total)
{
    // A total of zero would set the 0 to 0 range again, so the bar keeps its last state instead.
    // With current 3 and total 12 it shows 25 percent.
    if (total <= 0)
        return;
    m_progress->setRange(0, total);
    m_progress->setValue(current);
}

void TranslationManagerWindow::onFinished(bool ok)
{
    setBusy(false);
    // The range must be reset before the value. After a run counted to 12, QProgressBar would
    // ignore a value of 100 as out of range; after a run without any progress, the bar would go on
    // showing activity.
    m_progress->setRange(0, 100);
    m_progress->setValue(ok ? 100 : 0);
    onLogLine(ok ? tr("=== DONE ===") : tr("=== FAILED ==="));
    // Reload only after success: a failed or partial result is not loaded into the running
    // program. The status is refreshed in both cases, since even a failed run may have changed the
    // files.
    if (ok) {
        onLogLine(TranslationMgr::reload()
                      ? tr("Translations reloaded into running app.")
                      : tr("WARNING: translations generated but reload failed."));
    }
    refreshStatus();
}
