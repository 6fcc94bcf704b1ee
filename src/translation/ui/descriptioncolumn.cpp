#include "translation/ui/descriptioncolumn.h"

#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include <algorithm>

DescriptionColumn::DescriptionColumn(QTableView* view, QStandardItemModel* model, QWidget* parent)
    : QObject(parent)
    , m_view(view)
    , m_model(model)
    , m_cache(DescriptionCache::instance())
    , m_translator(DescriptionTranslator::instance())
{
}

void DescriptionColumn::setColumns(int sourceColumn, int targetColumn)
{
    m_sourceColumn = sourceColumn;
    m_targetColumn = targetColumn;
    if (!isActive())
        return;
    m_model->setColumnCount(std::max(m_model->columnCount(), m_targetColumn + 1));
    m_model->setHorizontalHeaderItem(m_targetColumn, new QStandardItem(tr("English")));
    fillRows();
}

void DescriptionColumn::fillRows()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem* source = m_model->item(row, m_sourceColumn);
        const QString german = source ? source->text() : QString();
        m_model->setItem(row, m_targetColumn, new QStandardItem(m_cache->english(german)));
    }
}
