/*
 * Shows job results as table rows with a tick box and works out the column heading for each ticked
 * result. Rows live in m_model and are shown through a filtering proxy, so row numbers used inside
 * the class are those of m_model, not of the view. setJobs and applyPreset add rows through
 * appendRow, and a change of tick, unit or heading source leads to refreshHeadings, which
 * recomputes the headings of the whole table from data stored on the items. m_holdRefresh delays
 * that pass during bulk changes, and m_updating keeps it from re-entering itself.
 */
#include "plots/ui/loggingresulttableview.h"

#include "datalog/dataloggerset.h"
#include "datalog/dataloggerutils.h"
#include "datalog/jobresultlistprocessor.h"
#include "diagnostics/logformat.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPalette>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVariantMap>

namespace {

constexpr char kLoggerName[] = "logrestable";

// Reads back what listOf stored. A heading without that data gives an empty list, and candidates
// past the end of the list become empty strings.
ResultLabelTexts textsOf(const QStandardItem* heading)
{
    ResultLabelTexts texts;
    const QStringList list = heading->data(LoggingResultTableView::kLabelTextsRole).toStringList();
    for (size_t i = 0; i < texts.candidates.size(); ++i)
        texts.candidates[i] = qsizetype(i) < list.size() ? list.at(qsizetype(i)) : QString();
    return texts;
}

QStringList listOf(const ResultLabelTexts& texts)
{
    QStringList list;
    for (const QString& text : texts.candidates)
        list << text;
    return list;
}

void setGreyed(QStandardItem* item)
{
    QFont font = item->font();
    font.setItalic(true);
    item->setFont(font);
    item->setForeground(QColor(Qt::gray));
}

void setItalic(QStandardItem* item, bool italic)
{
    QFont font = item->font();
    if (font.italic() == italic)
        return;
    font.setItalic(italic);
    item->setFont(font);
}

} // namespace

LoggingResultTableView::LoggingResultTableView(QWidget* parent)
    : QTableView(parent)
    , m_model(new QStandardItemModel(0, 0, this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    // A tick changes which rows take part in the unique headings, so the whole set is recomputed.
    // Changes in other columns are ignored, among them the ones refreshHeadings makes itself.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (item && item->column() == SourceColumn)
            refreshHeadings();
    });
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setCascadingSectionResizes(true);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(true);
    setSortingEnabled(false);
    m_model->setColumnCount(kColumnCount);

    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(m_proxy);
    resizeColumnsToContents();
}

LoggingResultTableView::~LoggingResultTableView() = default;

// clear also drops the header labels and the columns; setJobs gets the five columns back by
// setting the labels afterwards.
void LoggingResultTableView::clearRows()
{
    m_model->clear();
    m_model->setRowCount(0);
}

void LoggingResultTableView::setJobs(const QList<CJob>& jobs)
{
    clearRows();
    m_model->setHorizontalHeaderLabels(
        { tr("Source"), tr("Job"), tr("Result"), tr("CSV heading"), tr("Value") });
    for (const CJob& job : jobs)
        appendRow(job, false);
}

// Adds one row for each result that is not skipped by name, keeping the job, the result and the
// label texts on the items so that refreshHeadings can work from the table alone. With greyed set,
// the source item is not checkable, so refreshHeadings does not count the row as ticked.
void LoggingResultTableView::appendRow(const CJob& job, bool greyed)
{
    const int first = m_model->rowCount();
    // Room is made for the full result count first and trimmed at the end. With 10 rows present
    // and 5 results, 2 of them skipped, the table grows to 15, rows 10 to 12 are filled and the
    // count drops to 13.
    m_model->setRowCount(first + job.resultCount());
    const QString ecu = QString::fromStdString(job.ecu);
    const QVariant jobData = QVariant::fromValue(job);
    int shown = 0;
    {
        // The headings are rebuilt once, after every row is in.
        QScopedValueRollback<bool> hold(m_holdRefresh, true);
        for (const CJobResult& result : job.results) {
            const QString name = QString::fromStdString(result.name);
            if (name.endsWith(QLatin1String("_EINH")) || name.endsWith(QLatin1String("_INFO"))
                || isHiddenResult(name))
                continue;
            const int row = first + shown++;
            const QVariant resultData = QVariant::fromValue(result);

            auto* source = new QStandardItem(ecu);
            source->setCheckable(true);
            source->setCheckState(Qt::Unchecked);
            auto* jobItem = new QStandardItem(job.key());
            jobItem->setData(jobData, Qt::UserRole);
            auto* resultItem = new QStandardItem(name);
            resultItem->setData(resultData, Qt::UserRole);

            const ResultLabelTexts texts = collectResultLabelTexts(job, result);
            auto* heading = new QStandardItem(resolveResultLabel(texts, m_headingSource).text);
            heading->setData(resultData, Qt::UserRole);
            // Storing the candidates lets setHeadingSource switch to another one without
            // collecting them again.
            heading->setData(listOf(texts), kLabelTextsRole);
            heading->setEditable(false);
            auto* value = new QStandardItem(QString::number(result.realValue, 'g', 6));

            if (greyed) {
                for (QStandardItem* item : { source, jobItem, resultItem, heading })
                    setGreyed(item);
                source->setCheckable(false);
                heading->setCheckable(false);
            }
            m_model->setItem(row, SourceColumn, source);
            m_model->setItem(row, JobColumn, jobItem);
            m_model->setItem(row, ResultColumn, resultItem);
            m_model->setItem(row, HeadingColumn, heading);
            m_model->setItem(row, ValueColumn, value);
        }
    }
    for (int column = SourceColumn; column <= HeadingColumn; ++column)
        resizeColumnToContents(column);
    m_model->setRowCount(first + shown);
    // Inside applyPreset the hold is still on here, because the rollback above restores the
    // earlier value true. This call then returns at once, and applyPreset refreshes after its last
    // entry.
    refreshHeadings();
}

// Resolves the label of each row, then sets the text in one of two ways. An unticked row gets its
// label at once, in grey and with the unit in brackets when units are on, such as Speed [km/h].
// Ticked rows are first gathered in row order, since makeUniqueColumnHeadings has to see them as
// one set.
void LoggingResultTableView::refreshHeadings()
{
    if (m_updating || m_holdRefresh)
        return;
    QScopedValueRollback<bool> updating(m_updating, true);
    QList<LabelledColumn> records;
    QList<QStandardItem*> tickedHeadings;
    const QColor text = palette().color(QPalette::Text);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* heading = m_model->item(row, HeadingColumn);
        if (!heading)
            continue;
        const ResultLabelTexts texts = textsOf(heading);
        const ResolvedResultLabel resolved = resolveResultLabel(texts, m_headingSource);
        // The label is kept here without the unit or any uniqueness change, for csvHeading.
        heading->setData(resolved.text, kResolvedLabelRole);
        heading->setToolTip(headingInfoText(texts, resolved, m_headingSource));
        const QStandardItem* source = m_model->item(row, SourceColumn);
        setItalic(heading, resolved.fallback || (source && !source->isCheckable()));

        const QStandardItem* jobItem = m_model->item(row, JobColumn);
        const CJob job = jobItem ? jobItem->data(Qt::UserRole).value<CJob>() : CJob();
        const CJobResult result = heading->data(Qt::UserRole).value<CJobResult>();
        const QString unit = QString::fromStdString(result.unit);
        if (source && source->isCheckable() && source->checkState() == Qt::Checked) {
            records.append(
                { QString::fromStdString(job.ecu), texts.candidates[0], resolved.text, unit });
            tickedHeadings.append(heading);
            heading->setForeground(text);
        } else {
            heading->setText(m_unit && !unit.isEmpty()
                                 ? resolved.text + QStringLiteral(" [") + unit + QLatin1Char(']')
                                 : resolved.text);
            heading->setForeground(QColor(Qt::gray));
        }
    }
    const QStringList headings = makeUniqueColumnHeadings(records, m_unit);
    // records and tickedHeadings were filled side by side, so position k means the same row in
    // both. Should the returned list be shorter, the remaining headings are left empty.
    for (qsizetype k = 0; k < tickedHeadings.size(); ++k)
        tickedHeadings.at(k)->setText(k < headings.size() ? headings.at(k) : QString());
}

// Builds a tooltip with one line per label source, marking the one in use. The pre element keeps
// the indent and the line breaks, which rich text would otherwise fold, and candidates are escaped
// so that markup characters in them show as text.
QString LoggingResultTableView::headingInfoText(const ResultLabelTexts& texts,
                                                const ResolvedResultLabel& resolved, int wanted)
{
    QStringList lines;
    for (const int source : allResultLabelSources()) {
        QString candidate = texts.text(source).trimmed();
        if (source != 0 && isBlankResultLabel(candidate, texts.candidates[0]))
            candidate = QStringLiteral("(none)");
        lines << (source == resolved.source ? QStringLiteral("> ") : QStringLiteral("  "))
                + resultLabelSourceCaption(source) + QStringLiteral(": ")
                + candidate.toHtmlEscaped();
    }
    if (resolved.fallback) {
        lines << QString();
        lines << QStringLiteral("No %1 text for this result: %2 is used.")
                     .arg(resultLabelSourceCaption(wanted).toHtmlEscaped(),
                          resultLabelSourceCaption(resolved.source).toHtmlEscaped());
    }
    return QStringLiteral("<pre>") + lines.join(QLatin1Char('\n')) + QStringLiteral("</pre>");
}

// Replaces the current ticks with those of the named preset. Each entry ticks the first row with
// the same job text and result name; an entry without such a row goes to appendRow as a greyed
// one. A preset without entries leaves everything unticked.
void LoggingResultTableView::applyPreset(const QString& name)
{
    DataLoggerSet presets;
    DataLoggerUtils::loadPresets(&presets);
    const QVariantList entries = presets.loggingSet(name);
    KLOG_DEBUG(m_logger, "applyPreset %S: %d entries", name, entries.size());
    {
        // Each changed tick would otherwise trigger a full refresh through itemChanged.
        QScopedValueRollback<bool> hold(m_holdRefresh, true);
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (QStandardItem* source = m_model->item(row, SourceColumn))
                source->setCheckState(Qt::Unchecked);
        }
        m_jobs.clear();
        for (const QVariant& entryData : entries) {
            const QVariantMap entry = entryData.toMap();
            const QString ecu = entry.value(QStringLiteral("ecu")).toString();
            const QString jobName = entry.value(QStringLiteral("job")).toString();
            const QString resultName = entry.value(QStringLiteral("result")).toString();
            CJob job(ecu.toStdString(), jobName.toStdString());
            if (!m_jobs.contains(job))
                m_jobs.append(job);

            bool found = false;
            for (int row = 0; row < m_model->rowCount() && !found; ++row) {
                const QStandardItem* jobItem = m_model->item(row, JobColumn);
                const QStandardItem* resultItem = m_model->item(row, ResultColumn);
                QStandardItem* source = m_model->item(row, SourceColumn);
                if (jobItem && resultItem && source && jobItem->text() == jobName
                    && resultItem->text() == resultName) {
                    source->setCheckState(Qt::Checked);
                    found = true;
                }
            }
            if (!found) {
                CJobResult result;
                result.name = resultName.toStdString();
                job.addResult(result);
                appendRow(job, true);
            }
        }
    }
    refreshHeadings();
}

// Takes a row of m_model, not of the filtered view. Returns the label stored by refreshHeadings,
// or the result name when that label is empty, or an empty string when the row has no heading
// item.
QString LoggingResultTableView::csvHeading(int row) const
{
    const QStandardItem* heading = m_model->item(row, HeadingColumn);
    if (!heading)
        return QString();
    const QString label = heading->data(kResolvedLabelRole).toString();
    if (!label.isEmpty())
        return label;
    const QStandardItem* result = m_model->item(row, ResultColumn);
    return result ? result->text() : QString();
}

void LoggingResultTableView::setColUnit(bool on)
{
    if (m_unit == on)
        return;
    m_unit = on;
    refreshHeadings();
}

void LoggingResultTableView::setHeadingSource(int source)
{
    m_headingSource = source;
    refreshHeadings();
}

// Hides the rows in which no column matches; they stay in m_model and keep their ticks. An empty
// text matches every row.
void LoggingResultTableView::setFilterText(const QString& text)
{
    if (model() != m_proxy) {
        m_proxy->setSourceModel(m_model);
        setModel(m_proxy);
    }
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // An invalid expression matches nothing, so no row stays.
    m_proxy->setFilterRegularExpression(
        QRegularExpression(text, QRegularExpression::CaseInsensitiveOption));
    resizeColumnsToContents();
}

// Space flips each selected row on its own, so a mixed selection swaps its states rather than
// becoming uniform. selectedRows returns only rows selected across all columns. Writing through
// the shown model lets the proxy map each index to its m_model row, where itemChanged then
// refreshes the headings.
void LoggingResultTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QTableView::keyPressEvent(event);
        return;
    }
    QAbstractItemModel* shown = model();
    for (const QModelIndex& index : selectionModel()->selectedRows(SourceColumn)) {
        const bool checked = shown->data(index, Qt::CheckStateRole).toInt() == int(Qt::Checked);
        shown->setData(index, int(checked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    }
    event->accept();
}
