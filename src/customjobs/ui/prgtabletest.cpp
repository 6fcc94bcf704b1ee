/*
 * Shows one table of an ECU file as rows that can be filtered and sorted. The file name field
 * drives everything: a change to it refills the table drop-down, and choosing a table or pressing
 * the button reads that table through a cache and parses its text into m_model. The view sees that
 * model only through m_proxy, so view rows and model rows differ once a filter or sort is active.
 * An opener calls setPRG before setTable, because the drop-down must hold the file's tables before
 * one can be selected. Each load also records in m_compactColumns which columns the compact view
 * keeps.
 */
#include "customjobs/ui/prgtabletest.h"

#include "customjobs/customjobssettings.h"
#include "customjobs/hiddentablecolumns.h"
#include "customjobs/tablejobhelpers.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/prgutils.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"
#include "translation/ui/descriptioncolumn.h"
#include "ui_prgtabletest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QToolButton>

#include <algorithm>

namespace {
// A string literal cannot be a template argument, so the name needs an array of its own.
constexpr char kLoggerName[] = "customjobseditor";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr char kLongDescription[] = "Long orig. descr.";
// The key columns, the first of which the compact view keeps.
const char* const kKeyColumns[] = { "ARG", "LABEL", "ID", "ADR_ALT", "ADR" };

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}
} // namespace

PRGTableTest::PRGTableTest(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PRGTableTest>())
{
    // Also connects the on_<object>_<signal> slots by name, so renaming a slot or a form object
    // silently breaks the link.
    m_ui->setupUi(this);
    m_model = new QStandardItemModel(this);
    m_translations = TranslationMgr::instance();
    m_ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    // -1 matches against all columns, so a row can pass the filter through a column that the
    // compact view hides.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterRegularExpression(m_ui->lineEdit->text());
    // File order until the user clicks a header.
    m_ui->tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_ui->tableView->setModel(m_proxy);
    m_ui->tableView->resizeColumnsToContents();

    using namespace CustomJobsSettings;
    m_compact = new QToolButton(this);
    m_compact->setObjectName(QStringLiteral("btnCompact"));
    m_compact->setText(tr("Compact"));
    m_compact->setToolTip(tr("Show only the argument, result name, translation, German "
                             "description and English columns"));
    m_compact->setCheckable(true);
    // Restored before the toggled signal is connected, so start-up neither writes the setting back
    // nor touches the columns.
    m_compact->setChecked(
        AppSettings::instance()
            ->value(QLatin1String(kPrgTableGroup), QLatin1String(kCompactKey), kDefaultCompact)
            .toBool());
    m_ui->horizontalLayout_2->addWidget(m_compact);
    connect(m_compact, &QToolButton::toggled, this, [this](bool on) {
        AppSettings::instance()->setValue(QLatin1String(kPrgTableGroup), QLatin1String(kCompactKey),
                                          on);
        applyCompactView();
    });

    m_descriptions = new DescriptionColumn(m_ui->tableView, m_model, this);
    connect(m_descriptions, &DescriptionColumn::translationStopped, this,
            [this](const QString& message) {
                QMessageBox::warning(this, tr("Translation"), message, QMessageBox::Ok);
            });
}

// Defined here, where the form and table types are complete, as the unique_ptr members need for
// deletion.
PRGTableTest::~PRGTableTest() = default;

// Setting the field runs the text-changed slot at once, which fills the table drop-down before
// this returns. For the same text Qt emits no change and the list stays as it is.
void PRGTableTest::setPRG(const QString& ecu)
{
    m_ecu = ecu;
    KLOG_DEBUG(logger(), "PRGTableTest::setPRG '%S'", ecu);
    m_ui->editEcuFileName->setText(ecu + QLatin1String(".prg"));
}

void PRGTableTest::setTable(const QString& table)
{
    m_table = table;
    QComboBox* tables = m_ui->cmdTableName;
    const int index = tables->findText(table, Qt::MatchExactly | Qt::MatchCaseSensitive);
    KLOG_DEBUG(logger(), "PRGTableTest::setTable '%S': index in the table drop-down %d of %d",
               table, index, tables->count());
    if (index > 0)
        tables->setCurrentIndex(index);
    // A selection made from code does not emit textActivated, so the table has to be loaded
    // explicitly.
    on_pushButton_clicked();
}

QString PRGTableTest::ecuFilePath() const
{
    // Found as the readers find it: inside the ECU folder, without regard to case, and never
    // through a name with a folder part.
    return PRGUtils::fileInFolder(PRGUtils::ecuPath(), { m_ui->editEcuFileName->text() });
}

void PRGTableTest::on_editEcuFileName_textChanged(const QString& arg1)
{
    const QString path = ecuFilePath();
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    KLOG_DEBUG(logger(), "ECU file name '%S' -> %S%s", arg1,
               path.isEmpty() ? QDir(PRGUtils::ecuPath()).filePath(arg1) : path,
               exists ? " (exists)" : " (MISSING)");
    // Emptied before the check, so a missing file does not leave the previous file's tables on
    // offer.
    m_ui->cmdTableName->clear();
    if (!exists) {
        setTextColour(m_ui->editEcuFileName, Qt::red);
        return;
    }
    setTextColour(m_ui->editEcuFileName, Qt::black);
    QStringList names = PRGUtils::listTableNames(PRGUtils::ecuPath(), arg1);
    const bool functions = names.contains(QLatin1String("SG_FUNKTIONEN"), Qt::CaseInsensitive);
    KLOG_DEBUG(logger(), "readTables(%S): %d tables, SG_FUNKTIONEN %s", arg1, names.size(),
               functions ? "present" : "NOT present");
    // Plain code unit order, in which capitals come before small letters.
    std::sort(names.begin(), names.end());
    m_ui->cmdTableName->addItems(names);
}

void PRGTableTest::on_cmdTableName_textActivated(const QString&)
{
    on_pushButton_clicked();
}

// Returns a table that m_tables keeps owning, so callers must not delete it. A failed read leaves
// a null slot, which makes the next call try again. Keys are case-sensitive: the same file typed
// in another case is read and kept separately.
const PRGTable* PRGTableTest::cachedTable(const QString& fileName, const QString& tableName)
{
    std::unique_ptr<PRGTable>& slot = m_tables[fileName + QLatin1String(".prg,") + tableName];
    if (!slot)
        slot = PRGUtils::readTable(PRGUtils::ecuPath(), fileName, tableName);
    return slot.get();
}

void PRGTableTest::on_pushButton_clicked()
{
    KLOG_DEBUG(logger(), "Custom job show table");
    const QString fileName = m_ui->editEcuFileName->text();
    const QString tableName = m_ui->cmdTableName->currentText();
    QString path = ecuFilePath();
    const QString shownPath = path.isEmpty() ? QDir(PRGUtils::ecuPath()).filePath(fileName) : path;
    KLOG_DEBUG(logger(), "Show table: file '%S', table '%S'", shownPath, tableName);
    // Opened only to find out whether the file can be read; this happens even for a cached table.
    // On failure the table shown before stays in place.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        KLOG_WARN(logger(), "Show table: cannot open %S", shownPath);
        return;
    }
    file.close();
    const PRGTable* table = cachedTable(fileName, tableName);
    if (!table) {
        KLOG_WARN(logger(), "Show table: table '%S' not found in %S", tableName, fileName);
        return;
    }
    showTable(*table);
}

// Splits the text at line feeds and tabs, taking the first line as the header. Hidden columns are
// dropped from header and rows alike, so later column numbers count only what is kept: if column 1
// of three is hidden, the cells a, b, c become a, c.
void PRGTableTest::showTable(const PRGTable& table)
{
    QStringList lines = table.text.split(QLatin1Char('\n'));
    // Every line ends in a line feed; what follows the last one is no row, even in a table of
    // one column, where it would have the header's cell count.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    const QStringList rawHeader = lines.value(0).split(QLatin1Char('\t'));
    QList<int> hidden;
    QStringList header;
    for (int i = 0; i < rawHeader.size(); ++i) {
        if (hiddenTableColumns().contains(rawHeader.at(i)))
            hidden << i;
        else
            header << rawHeader.at(i);
    }
    QList<QStringList> rows;
    for (qsizetype line = 1; line < lines.size(); ++line) {
        const QStringList cells = lines.at(line).split(QLatin1Char('\t'));
        // Compared with the full header, before hidden columns go; a line with another cell count
        // cannot be matched to the columns and is skipped.
        if (cells.size() != rawHeader.size())
            continue;
        QStringList kept;
        for (int i = 0; i < cells.size(); ++i) {
            if (!hidden.contains(i))
                kept << cells.at(i);
        }
        rows << kept;
    }

    // Filled detached from the proxy: one reset for the view instead of a signal per cell.
    m_proxy->setSourceModel(nullptr);
    m_model->clear();
    m_model->setRowCount(static_cast<int>(rows.size()));
    header << tr(kLongDescription);
    m_model->setColumnCount(static_cast<int>(header.size()));
    m_model->setHorizontalHeaderLabels(header);
    m_ui->tableView->horizontalHeader()->setSectionsMovable(true);

    const QString name = table.name();
    // -1 equals no column in the loop below, so such tables are copied as they stand and their
    // last column stays empty.
    int resultColumn = -1;
    int descriptionColumn = -1;
    if (!TableJobHelpers::resultNameColumnName(name).isEmpty()) {
        resultColumn = TableJobHelpers::resultNameColumn(name, header);
        descriptionColumn = TableJobHelpers::descriptionColumn(name, header);
    }
    KLOG_DEBUG(logger(), "SHORT_RESULTNAME col:%d LONG_DESCR: %d", resultColumn, descriptionColumn);

    const int longColumn = static_cast<int>(header.size()) - 1;
    for (int row = 0; row < rows.size(); ++row) {
        const QStringList& cells = rows.at(row);
        QString resultName;
        QString german;
        for (int column = 0; column < longColumn; ++column) {
            const QString cell = cells.value(column);
            QString shown = cell;
            if (column == resultColumn) {
                resultName = cell;
            } else if (column == descriptionColumn) {
                german = cell;
                // The name comes from a cell already passed in this row, so the result column must
                // lie left of the description column.
                resultName = TableJobHelpers::resultNameFor(resultName);
                const QString english = m_translations->resultDisplayName(resultName);
                // Without a catalogue entry the German text is shown; it goes into the long
                // description column in either case.
                shown = english.isEmpty() ? german : english;
                KLOG_DEBUG(logger(), "result:%S -> item:%S", resultName, shown);
            }
            m_model->setItem(row, column, new QStandardItem(shown));
        }
        m_model->setItem(row, longColumn, new QStandardItem(german));
    }

    // With six kept columns the header has seven entries, so longColumn is 6 and the second
    // argument is 7, one past the last column created above.
    if (descriptionColumn >= 0)
        m_descriptions->setColumns(longColumn, longColumn + 1);
    else
        m_descriptions->setColumns(-1, -1);

    m_compactColumns.clear();
    // Stops at the first key present: a table with ID and ADR but neither ARG, LABEL nor ADR_ALT
    // keeps only ID.
    for (const char* key : kKeyColumns) {
        const int column = static_cast<int>(header.indexOf(QLatin1String(key)));
        if (column >= 0) {
            m_compactColumns << column;
            break;
        }
    }
    if (resultColumn >= 0)
        m_compactColumns << resultColumn;
    if (descriptionColumn >= 0)
        m_compactColumns << descriptionColumn << longColumn << m_descriptions->targetColumn();

    // Reattached before columns are hidden, since the view has no sections to hide while the proxy
    // lacks a source.
    m_proxy->setSourceModel(m_model);
    applyCompactView();
}

void PRGTableTest::applyCompactView()
{
    // With no known column to keep, compact mode is ignored rather than hiding the whole table.
    const bool compact = m_compact->isChecked() && !m_compactColumns.isEmpty();
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_ui->tableView->setColumnHidden(column, compact && !m_compactColumns.contains(column));
    m_ui->tableView->resizeColumnsToContents();
}

void PRGTableTest::on_lineEdit_textChanged(const QString& arg1)
{
    // A pattern still being typed ("STAT_(") would hide every row: keep the last filter and
    // mark the field until the pattern is whole again.
    const QRegularExpression pattern(arg1);
    if (!pattern.isValid()) {
        setTextColour(m_ui->lineEdit, Qt::red);
        m_ui->lineEdit->setToolTip(pattern.errorString());
        return;
    }
    // An empty palette drops the red and returns to the inherited colours.
    m_ui->lineEdit->setPalette(QPalette());
    m_ui->lineEdit->setToolTip(QString());
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Passed as text, because a QRegularExpression object would bring its own case option and
    // override the setting above.
    m_proxy->setFilterRegularExpression(arg1);
    applyCompactView();
}

void PRGTableTest::on_tableView_doubleClicked(const QModelIndex& index)
{
    // If the filter leaves only model row 7, the click arrives as row 0 and is mapped back to 7.
    const QModelIndex source = m_proxy->mapToSource(index);
    if (!source.isValid())
        return;
    QStringList cells;
    // Reads the model rather than the view, so the cell positions are the same in compact mode and
    // after columns are dragged.
    for (int column = 0; column < m_model->columnCount(); ++column)
        cells << m_model->index(source.row(), column).data(Qt::DisplayRole).toString();
    emit dblClicked(m_ecu, m_table, cells);
}
