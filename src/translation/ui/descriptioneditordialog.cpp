/*
 * Shows the description cache as a searchable, sortable table and writes edits and deletions back
 * to it. The source model holds one row per cached entry, m_rows finds that row by its German key,
 * and a proxy does the sorting and filtering. A typed change goes from the item to the cache,
 * whose entryChanged signal rewrites the row. Because rewriting a row also makes the model report
 * changed items, m_updating marks such writes so that they are not taken for typing.
 */
#include "translation/ui/descriptioneditordialog.h"

#include "translation/descriptioncache.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kTimeRole = Qt::UserRole;
// The values index the model's columns as well as the item list in updateRow(), so the header
// labels and that list must keep this order. ColumnCount comes out as 4.
enum Column { German = 0, English = 1, Source = 2, Date = 3, ColumnCount };

QString dateText(qint64 time)
{
    // A time of 0 or less means no date and gives an empty cell. Year-first text sorts in date
    // order even though the column is compared as text.
    return time > 0
        ? QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
        : QString();
}

QString englishTooltip(const DescriptionCache::Entry& entry)
{
    // Repeats the full English because rows do not wrap and a long text is cut off in its cell.
    QString tip = entry.english;
    for (const DescriptionCache::Example& example : entry.examples)
        tip += QStringLiteral("\n\n%1\n= %2 (%3%)").arg(example.de, example.en).arg(example.q);
    return tip;
}

} // namespace

DescriptionEditorDialog::DescriptionEditorDialog(DescriptionCache* cache, QWidget* parent)
    : QDialog(parent)
    , m_cache(cache)
    , m_model(new QStandardItemModel(0, ColumnCount, this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_table(new QTableView(this))
    , m_search(new QLineEdit(this))
    , m_deleteButton(new QPushButton(tr("Delete"), this))
    , m_status(new QLabel(this))
{
    setWindowTitle(tr("Description Translations (DE → EN)"));
    resize(900, 560);

    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search German or English..."));
    m_search->setClearButtonEnabled(true);

    m_model->setHorizontalHeaderLabels({ tr("German"), tr("English"), tr("Source"), tr("Date") });
    m_proxy->setSourceModel(m_model);
    // -1 searches every column, so a search also matches the Source and Date text.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);

    buildTable();

    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setToolTip(
        tr("Delete the selected translations (Del); they are translated again when next needed"));
    m_deleteButton->setEnabled(false);
    auto* close = new QPushButton(tr("Close"), this);
    m_status->setObjectName(QStringLiteral("status"));
    auto* hint = new QLabel(tr("Double-click the English to change it (kept as a manual "
                               "translation). '#' stands for a number."),
                            this);
    hint->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(hint);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The fill runs before itemChanged is connected and with the guard set, so no row written here
    // is stored back as a manual translation.
    m_updating = true;
    for (const QString& key : m_cache->keys())
        updateRow(key);
    m_updating = false;
    m_table->sortByColumn(German, Qt::AscendingOrder);
    refreshStatus();

    connect(m_search, &QLineEdit::textChanged, this, &DescriptionEditorDialog::applyFilter);
    connect(m_model, &QStandardItemModel::itemChanged, this,
            &DescriptionEditorDialog::onItemChanged);
    connect(m_cache, &DescriptionCache::entryChanged, this,
            [this](const QString& key) { onEntryChanged(key); });
    // The selection model comes into being with setModel() in buildTable(), so this connection has
    // to come after that call. The slot asks for the whole selection because the signal carries
    // only what changed.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_deleteButton->setEnabled(m_table->selectionModel()->hasSelection()); });
    connect(m_deleteButton, &QPushButton::clicked, this, &DescriptionEditorDialog::confirmDelete);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* del = new QShortcut(QKeySequence::Delete, m_table);
    // Limited to the table's own focus, so Del in the search box or in an open cell editor still
    // deletes characters.
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &DescriptionEditorDialog::confirmDelete);
}

void DescriptionEditorDialog::buildTable()
{
    m_table->setObjectName(QStringLiteral("table"));
    // Comes before the per-column settings below, which address header sections that exist only
    // once a model with columns is set.
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(German, QHeaderView::Interactive);
    header->setSectionResizeMode(English, QHeaderView::Stretch);
    m_table->setColumnWidth(German, 380);
    m_table->setColumnWidth(Source, 120);
    m_table->setColumnWidth(Date, 90);
}

// Brings one row in line with the cache: adds it, rewrites it or removes it. An entry with empty
// English counts as absent. Call it with m_updating set, since every changed cell makes the model
// emit itemChanged.
void DescriptionEditorDialog::updateRow(const QString& germanKey)
{
    const DescriptionCache::Entry entry = m_cache->entry(germanKey);
    QStandardItem* keyItem = m_rows.value(germanKey);
    if (entry.english.isEmpty()) {
        if (keyItem) {
            // removeRow() deletes the items, keyItem included, so the pointer in m_rows has to go
            // with it.
            m_model->removeRow(keyItem->row());
            m_rows.remove(germanKey);
        }
        return;
    }
    if (!keyItem) {
        keyItem = new QStandardItem(germanKey);
        keyItem->setData(germanKey, kKeyRole);
        keyItem->setToolTip(germanKey);
        QList<QStandardItem*> row{ keyItem, new QStandardItem, new QStandardItem,
                                   new QStandardItem };
        for (QStandardItem* item : row) {
            if (item != row.at(English))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
        m_model->appendRow(row);
        m_rows.insert(germanKey, keyItem);
    }
    // Asked for each time rather than stored, because removing a row moves up those below it.
    // Sorting does not matter here: it happens in the proxy and leaves the source rows in place.
    const int row = keyItem->row();
    QStandardItem* english = m_model->item(row, English);
    english->setText(entry.english);
    english->setToolTip(englishTooltip(entry));
    m_model->item(row, Source)->setText(entry.backend);
    QStandardItem* date = m_model->item(row, Date);
    date->setText(dateText(entry.time));
    date->setData(entry.time, kTimeRole);
}

void DescriptionEditorDialog::updateRowQuietly(const QString& germanKey)
{
    // Puts back the earlier value instead of false, so a call made while another update is running
    // does not lift that one's guard.
    const bool updating = std::exchange(m_updating, true);
    updateRow(germanKey);
    m_updating = updating;
}

void DescriptionEditorDialog::onEntryChanged(const QString& germanKey)
{
    updateRowQuietly(germanKey);
    refreshStatus();
}

void DescriptionEditorDialog::onItemChanged(QStandardItem* item)
{
    // Rows written by updateRow() arrive here as well; without the guard they would be stored as
    // typed text.
    if (m_updating || item->column() != English)
        return;
    const QString key = m_model->item(item->row(), German)->data(kKeyRole).toString();
    const QString text = item->text().trimmed();
    DescriptionCache::Entry entry = m_cache->entry(key);
    // Clearing a cell deletes nothing, and the same text is not stored again.
    if (text.isEmpty() || text == entry.english) {
        // Writes the stored text back into the cell. Typing "Engine off " over "Engine off"
        // therefore only loses the trailing blank, and the source stays as it was.
        updateRowQuietly(key);
        return;
    }
    // Changes a copy of the stored entry, so its examples survive; only the text, source and time
    // are replaced.
    entry.english = text;
    entry.backend = QStringLiteral("manual");
    entry.time = 0;
    m_cache->setEntry(key, entry);
    m_cache->save();
}

QStringList DescriptionEditorDialog::selectedKeys() const
{
    QStringList keys;
    // These are proxy indexes, but the key is read through the proxy's data(), so no mapping to
    // the source model is needed. Rows hidden by the filter are not part of the selection.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(German))
        keys.append(index.data(kKeyRole).toString());
    return keys;
}

void DescriptionEditorDialog::confirmDelete()
{
    const QStringList keys = selectedKeys();
    if (keys.isEmpty())
        return;
    int manual = 0;
    for (const QString& key : keys) {
        if (m_cache->entry(key).isManual())
            ++manual;
    }
    // Machine translations go without a question, as they can be fetched again. With 5 rows
    // selected, 2 of them manual, the question names both numbers, and any answer but Yes leaves
    // everything in place.
    if (manual > 0) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, windowTitle(),
            tr("Delete %n translation(s)? %1 of them typed in by hand.", nullptr, int(keys.size()))
                .arg(manual),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
    }
    deleteSelected();
}

int DescriptionEditorDialog::deleteSelected()
{
    int removed = 0;
    // Works on a list of keys taken beforehand, because each removal can delete a table row
    // through entryChanged and so change the selection.
    for (const QString& key : selectedKeys()) {
        if (m_cache->remove(key))
            ++removed;
    }
    if (removed > 0)
        m_cache->save();
    return removed;
}

void DescriptionEditorDialog::applyFilter(const QString& text)
{
    // Keeps the search box in step when the filter is set from code. setText() runs this method
    // once more through textChanged; by then the texts are equal, so it ends there.
    if (m_search->text() != text)
        m_search->setText(text);
    // A fixed string takes characters such as '*' or '(' literally. Blank input matches every row.
    m_proxy->setFilterFixedString(text.trimmed());
    refreshStatus();
}

void DescriptionEditorDialog::refreshStatus()
{
    const int total = m_model->rowCount();
    // The proxy counts only rows that pass the filter: 3 matches among 120 entries read "3 of 120
    // translations".
    const int shown = m_proxy->rowCount();
    m_status->setText(total == shown ? tr("%1 translations").arg(total)
                                     : tr("%1 of %2 translations").arg(shown).arg(total));
}

void showDescriptionEditorDialog(QWidget* parent)
{
    // Closing the dialog deletes it and the QPointer turns null, so the next call builds a new
    // one. While it is open, further calls bring it to the front and ignore their parent argument.
    static QPointer<DescriptionEditorDialog> s_dialog;
    if (!s_dialog) {
        s_dialog = new DescriptionEditorDialog(DescriptionCache::instance(), parent);
        s_dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    s_dialog->show();
    s_dialog->raise();
    s_dialog->activateWindow();
}
