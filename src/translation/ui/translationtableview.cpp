/*
 * Shows the records of the job-text file in an editable table and writes the edits back. Data goes
 * from JobTextTable into a standard item model and through a sort and filter proxy to the view;
 * save copies it back the other way, straight from the model. Row numbers of the model equal
 * record indexes, and both the edit marks and saving rely on that, so rows must not be inserted,
 * removed or reordered in the model itself.
 */
#include "translation/ui/translationtableview.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

namespace {
constexpr char kTablePath[] = "translations/jobs_all_en_EN.txt";
constexpr int kRowHeight = 20;
// Must match the column order in which load appends the items: key, type, translation.
constexpr int kTranslationColumn = 2;
} // namespace

TranslationTableView::TranslationTableView(QWidget* parent)
    : QTableView(parent)
    , m_proxy(new QSortFilterProxyModel(this))
    , m_model(new QStandardItemModel(0, 3, this))
{
    // -1 makes the proxy search all columns instead of one.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setCascadingSectionResizes(true);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(true);
    setSortingEnabled(true);

    connect(m_model, &QStandardItemModel::itemChanged, this, &TranslationTableView::onItemChanged);
    load();
}

void TranslationTableView::load()
{
    // Relative to the working directory at construction. The path is kept even when reading fails;
    // the row count then stays 0.
    m_filePath = QDir::current().absoluteFilePath(QString::fromLatin1(kTablePath));
    QString error;
    if (!m_table.read(m_filePath, &error)) {
        QMessageBox box(QMessageBox::Information, tr("error"),
                        error + QLatin1Char('\n') + m_filePath, QMessageBox::Ok);
        box.exec();
        return;
    }
    {
        // Without this, the model would announce every appended row to the proxy.
        const QSignalBlocker blocker(m_model);
        for (const JobTextTable::Record& record : m_table.records()) {
            auto* key = new QStandardItem(record.key);
            key->setEditable(false);
            auto* type = new QStandardItem(record.type);
            type->setEditable(false);
            m_model->appendRow({ key, type, new QStandardItem(record.translation) });
            ++m_rowCount;
        }
        m_model->setHorizontalHeaderLabels({ tr("Key"), tr("Type"), tr("Translation") });
    }
    // The model changed behind blocked signals: a fresh attach shows it.
    m_proxy->setSourceModel(nullptr);
    m_proxy->setSourceModel(m_model);
    resizeColumnsToContents();
    m_modifiedRows.clear();
}

void TranslationTableView::setFilter(const QString& text)
{
    m_proxy->setFilterRegularExpression(text);
    resizeColumnsToContents();
}

int TranslationTableView::visibleRowCount() const
{
    return m_proxy->rowCount();
}

// The row comes from the model, not the view, so sorting and filtering do not shift it. Rows are
// counted, not edits: changing row 5 twice gives one mark and one signal, and typing the old text
// back does not remove the mark.
void TranslationTableView::onItemChanged(QStandardItem* item)
{
    if (!item)
        return;
    const int row = item->row();
    if (m_modifiedRows.contains(row))
        return;
    m_modifiedRows.insert(row);
    emit dirtyStateChanged();
}

bool TranslationTableView::save()
{
    if (m_filePath.isEmpty() || m_model->rowCount() == 0)
        return false;
    // Source rows are the table's records in file order, whatever the view shows.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem* item = m_model->item(row, kTranslationColumn);
        m_table.setTranslation(row, item ? item->text() : QString());
    }
    QString error;
    const WholeFile::Status status = m_table.write(m_filePath, &error);
    if (status != WholeFile::Status::Written) {
        const QString text = status == WholeFile::Status::OpenFailed
            ? tr("Failed to open file for writing:\n%1\n\n%2")
            : tr("Failed to write file:\n%1\n\n%2");
        QMessageBox::warning(this, tr("Save Error"), text.arg(m_filePath, error));
        return false;
    }
    // Reached only after a complete write, so a failed save can be repeated with the marks intact.
    m_modifiedRows.clear();
    emit dirtyStateChanged();
    return true;
}
