/*
 * Shows one script run at a time in a window with a status banner, a summary and three tabs, and
 * offers to run it again, save it, export its table or open its output as a web page. The window
 * starts idle; showPending marks a run as awaited and locks the actions, and showRun stores the
 * finished run and fills the views from it. The buttons work later from that stored run and the
 * table parsed from it, not from the widgets. Run again and Save as script only emit signals with
 * the run, while the CSV and page exports write their files here.
 */
#include "jsscripting/ui/scriptresultwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/scriptresulttext.h"
#include "platform/privatefolder.h"
#include "platform/wholefile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace ScriptResults;

namespace {

constexpr char kLoggerName[] = "scripting.ui";
// The name is a separate array because a string literal cannot be a template argument.
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr char kIdleColour[] = "#546e7a";
constexpr char kOkColour[] = "#2e7d32";
constexpr char kFailedColour[] = "#c62828";
constexpr char kSummarySeparator[] = "  |  ";
constexpr char kPageFolder[] = "Kovr0";
// Written in front of the CSV so that spreadsheet programs recognise the text as UTF-8.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr QChar kCsvSeparator = u';';

QPlainTextEdit* fixedFontView()
{
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

// The same script name always gives the same page, so a run again replaces its last page.
QString pageFileName(const QString& scriptName)
{
    // Each character outside the set becomes one underscore, so "read a/b" gives
    // "script_read_a_b.html". No slash is left, which keeps the page directly in its folder.
    static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = scriptName;
    name.replace(kUnsafe, QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("result");
    return QStringLiteral("script_%1.html").arg(name);
}

} // namespace

ScriptResultWindow::ScriptResultWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Must come first: the two calls after it use the label and the buttons that it creates.
    buildLayout();
    setStatus(tr("No run yet"), QString::fromLatin1(kIdleColour));
    setActionsEnabled(false, false, false);
}

ScriptResultWindow::~ScriptResultWindow() = default;

void ScriptResultWindow::buildLayout()
{
    resize(620, 460);
    auto* layout = new QVBoxLayout(this);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setMinimumHeight(40);
    QFont bannerFont = m_status->font();
    bannerFont.setPointSizeF(bannerFont.pointSizeF() + 3);
    bannerFont.setWeight(QFont::Bold);
    m_status->setFont(bannerFont);
    layout->addWidget(m_status);

    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("lblNotice"));
    m_notice->hide();
    layout->addWidget(m_notice);

    m_resultTable = new QTableWidget;
    m_resultTable->setObjectName(QStringLiteral("tblResult"));
    m_resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultTable->setAlternatingRowColors(true);
    m_resultTable->verticalHeader()->hide();
    m_resultTable->horizontalHeader()->setStretchLastSection(true);
    m_resultText = fixedFontView();
    m_resultText->setObjectName(QStringLiteral("txtResult"));
    m_resultPage = new QStackedWidget;
    m_resultPage->setObjectName(QStringLiteral("resultPage"));
    // The order matters: showTable selects page 0 and showRun selects page 1 by number, so the
    // table has to be added before the text.
    m_resultPage->addWidget(m_resultTable);
    m_resultPage->addWidget(m_resultText);

    m_logText = fixedFontView();
    m_logText->setObjectName(QStringLiteral("txtLog"));
    m_rawText = fixedFontView();
    m_rawText->setObjectName(QStringLiteral("txtRaw"));

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(m_resultPage, tr("Result"));
    m_tabs->addTab(m_logText, tr("Log"));
    m_tabs->addTab(m_rawText, tr("Raw"));
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QHBoxLayout;
    m_runAgain = new QPushButton(tr("Run again"));
    m_runAgain->setObjectName(QStringLiteral("btnRunAgain"));
    m_saveScript = new QPushButton(tr("Save as script..."));
    m_saveScript->setObjectName(QStringLiteral("btnSaveScript"));
    m_saveCsv = new QPushButton(tr("Save table as CSV..."));
    m_saveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
    m_openHtml = new QPushButton(tr("Open in browser"));
    m_openHtml->setObjectName(QStringLiteral("btnOpenHtml"));
    m_openHtml->setToolTip(tr("Opens the printed output (console.log) as an HTML page\nin the web "
                              "browser; without printed output, the returned value."));
    m_close = new QPushButton(tr("Close"));
    m_close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_runAgain);
    buttons->addWidget(m_saveScript);
    buttons->addWidget(m_saveCsv);
    buttons->addWidget(m_openHtml);
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // The buttons are disabled while pending; the checks also hold against a queued click.
    connect(m_runAgain, &QPushButton::clicked, this, [this] {
        if (m_hasRun)
            emit runAgainRequested(m_run);
    });
    connect(m_saveScript, &QPushButton::clicked, this, [this] {
        if (m_hasRun)
            emit saveAsScriptRequested(m_run);
    });
    connect(m_saveCsv, &QPushButton::clicked, this, &ScriptResultWindow::onSaveCsv);
    connect(m_openHtml, &QPushButton::clicked, this, &ScriptResultWindow::onOpenHtml);
}

// Changes only the title, banner, summary, notice and buttons; the tabs keep what they showed
// until showRun fills them. Clearing m_hasRun makes the handlers for running again, saving the
// script and opening the page do nothing in the meantime.
void ScriptResultWindow::showPending(const QString& scriptName, const QString& ecu, bool queued)
{
    setWindowTitle(tr("Script result - %1").arg(scriptName));
    setStatus(queued ? tr("Queued...") : tr("Running..."), QString::fromLatin1(kIdleColour));
    m_status->setToolTip(QString());
    // Both values go into one arg call, which replaces the markers in a single pass; with two
    // chained calls a "%2" inside the script name would be filled with the ECU.
    m_summary->setText(ecu.isEmpty() ? scriptName : tr("%1  |  ECU %2").arg(scriptName, ecu));
    m_notice->hide();
    setActionsEnabled(false, false, false);
    m_hasRun = false;
}

void ScriptResultWindow::showRun(const ScriptRun& run)
{
    // Stored before anything else, because resultText and pageBody further down read m_run and not
    // the parameter.
    m_run = run;
    m_hasRun = true;
    m_notice->hide();
    setWindowTitle(tr("Script result - %1").arg(run.scriptName));

    // Success wins over any reason text; a failure without a reason gets the bare word, so the
    // banner does not end in a colon with nothing after it.
    if (run.ok)
        setStatus(tr("OK"), QString::fromLatin1(kOkColour));
    else if (run.reason.isEmpty())
        setStatus(tr("FAILED"), QString::fromLatin1(kFailedColour));
    else
        setStatus(tr("FAILED: %1").arg(run.reason), QString::fromLatin1(kFailedColour));
    m_status->setToolTip(run.reason);

    // Empty parts are left out instead of joined, so no separator stands beside a gap: a run
    // without ECU and arguments gives name, start time and duration with two separators.
    QStringList parts{ run.scriptName };
    if (!run.ecu.isEmpty())
        parts << tr("ECU %1").arg(run.ecu);
    if (!run.args.isEmpty())
        parts << tr("args: %1").arg(run.args);
    parts << run.started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
          << formatDuration(run.durationMs);
    m_summary->setText(parts.join(QLatin1String(kSummarySeparator)));

    // Only a run of kind "job" is tried as a table. The assignment also replaces the table of the
    // run before, so the CSV button cannot export rows of an earlier result. Whatever does not
    // parse as a table is shown as text.
    m_table = run.kind == QLatin1String("job") ? resultTableFromRun(run.resultJson) : ResultTable();
    if (m_table.valid) {
        showTable();
    } else {
        m_resultText->setPlainText(resultText());
        m_resultPage->setCurrentIndex(1);
    }
    m_logText->setPlainText(run.output);
    m_rawText->setPlainText(run.resultJson.isEmpty() ? tr("(no returned value)")
                                                     : prettyJson(run.resultJson));
    // Each action depends on its own data: running again and saving need the source, the CSV needs
    // at least one row, and the page needs printed output or a returned value. A failed run can
    // therefore still offer them.
    setActionsEnabled(!run.source.isEmpty(), m_table.valid && !m_table.rows.isEmpty(),
                      !pageBody().isEmpty());
}

// An empty text hides the line. showPending and showRun hide it too, so a notice meant for a run
// has to be set after them.
void ScriptResultWindow::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// Replaces the desktop's URL handling set in the constructor. An empty opener is allowed:
// onOpenHtml tests for it and reports that no program opens the page.
void ScriptResultWindow::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

void ScriptResultWindow::setStatus(const QString& text, const QString& colour)
{
    m_status->setText(text);
    m_status->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: white; border-radius: 4px; "
                       "padding: 4px; }")
            .arg(colour));
}

// The first flag rules two buttons, since running again and saving as a script both need the
// source text of the run.
void ScriptResultWindow::setActionsEnabled(bool runAgain, bool saveCsv, bool openHtml)
{
    m_runAgain->setEnabled(runAgain);
    m_saveScript->setEnabled(runAgain);
    m_saveCsv->setEnabled(saveCsv);
    m_openHtml->setEnabled(openHtml);
}

void ScriptResultWindow::showTable()
{
    // Drops the cells and headers of the previous table, so a row with fewer cells than the header
    // shows blanks and not old values. The row and column counts are set before the cells because
    // setItem needs the positions to exist.
    m_resultTable->clear();
    m_resultTable->setColumnCount(int(m_table.header.size()));
    m_resultTable->setHorizontalHeaderLabels(m_table.header);
    m_resultTable->setRowCount(int(m_table.rows.size()));
    for (int row = 0; row < m_table.rows.size(); ++row) {
        const QStringList& cells = m_table.rows.at(row);
        // The table widget takes ownership of each item and deletes it when the table is next
        // cleared.
        for (int column = 0; column < cells.size(); ++column)
            m_resultTable->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
    m_resultTable->resizeColumnsToContents();
    m_resultTable->horizontalHeader()->setStretchLastSection(true);
    m_resultPage->setCurrentIndex(0);
}

// Joins printed output and returned value: with both, a blank line and the "returned" heading
// stand between them; with only a returned value, the text starts at the heading. With neither, a
// successful run gives "(no output)" and a failed one its reason.
QString ScriptResultWindow::resultText() const
{
    QString text = m_run.output;
    if (!m_run.resultJson.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1String("\n\n");
        text += QLatin1String("--- returned ---\n") + prettyJson(m_run.resultJson);
    }
    if (text.isEmpty())
        text = m_run.ok ? tr("(no output)") : m_run.reason;
    return text;
}

QString ScriptResultWindow::pageBody() const
{
    // Printed output takes precedence and the returned value is used only without it, as the
    // button's tooltip says. The value goes out as stored, not indented as in the Raw tab.
    return m_run.output.isEmpty() ? m_run.resultJson : m_run.output;
}

void ScriptResultWindow::onSaveCsv()
{
    // This handler checks the parsed table and not m_hasRun, because the table is all that it
    // writes.
    if (!m_table.valid)
        return;
    const QString title = tr("Save table as CSV");
    const QString path = QFileDialog::getSaveFileName(this, title, m_run.scriptName + ".csv",
                                                      tr("CSV files (*.csv)"));
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty())
        return;
    const QByteArray bytes
        = QByteArray(kUtf8Bom) + resultTableToCsv(m_table, kCsvSeparator).toUtf8();
    QString error;
    if (!WholeFile::write(path, bytes, &error)) {
        KLOG_WARN(logger(), "Result CSV not written to %S: %S", path, error);
        QMessageBox::warning(this, title, tr("Cannot write %1: %2").arg(path, error));
    }
}

void ScriptResultWindow::onOpenHtml()
{
    if (!m_hasRun)
        return;
    const QString title = tr("Open in browser");
    const QString folder = QDir(QDir::tempPath()).filePath(QString::fromLatin1(kPageFolder));
    QString reason;
    // The folder has to be there before the link check and the write, which both work on a path
    // inside it. The detailed reason goes to the log; the user sees only which folder failed.
    if (!PrivateFolder::ensure(folder, &reason)) {
        KLOG_WARN(logger(), "Page folder %S refused: %S", folder, reason);
        QMessageBox::warning(this, title, tr("Cannot create %1").arg(folder));
        return;
    }
    const QString path = QDir(folder).filePath(pageFileName(m_run.scriptName));
    // The save would write through a link to wherever it points; the page replaces it instead.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        QMessageBox::warning(this, title,
                             tr("Cannot write %1: %2").arg(path, tr("a link is in its place")));
        return;
    }
    QString error;
    // The page is built anew from the stored run on each click, and a failed write returns before
    // the browser is started, so it is not sent to a page that was not written.
    if (!WholeFile::write(path, htmlPage(m_run.scriptName, pageBody()).toUtf8(), &error)) {
        KLOG_WARN(logger(), "Result page not written to %S: %S", path, error);
        QMessageBox::warning(this, title, tr("Cannot write %1: %2").arg(path, error));
        return;
    }
    // The file stays in the folder after this call, as the browser reads it on its own time; the
    // warning names the path, so the page can still be opened by hand.
    if (!m_openUrl || !m_openUrl(QUrl::fromLocalFile(path)))
        QMessageBox::warning(this, title, tr("No program opens %1").arg(path));
}
