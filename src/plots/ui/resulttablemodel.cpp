/*
 * Keeps the result table as parallel lists of texts, user data and check states, all indexed by
 * row. resetTable has to come first, because the setters ignore cells that do not exist; they then
 * fill the cells silently until refresh tells the views. Ticks travel the other way: a view or
 * proxy calls setData, which stores the state and reports it through itemChecked.
 */
#include "plots/ui/resulttablemodel.h"

namespace {
constexpr int kValueColumn = 2;
}

ResultTableModel::ResultTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

ResultTableModel::~ResultTableModel()
{
    clear();
}

int ResultTableModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return m_rows;
}

int ResultTableModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return m_columns;
}

bool ResultTableModel::hasCell(int row, int column) const
{
    // After clear() the counts outlive the cells until the next reset; a repaint in between must
    // find nothing rather than read past the lists.
    return row >= 0 && column >= 0 && row < m_texts.size() && column < m_texts[row].size();
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return hasCell(row, column) ? QVariant(m_texts[row][column]) : QVariant();
    case Qt::CheckStateRole:
        // Check states have their own bounds test because clear() leaves them in place when it
        // drops the cells. Other columns return an empty value, so views draw no check box there.
        if (column == 0 && row >= 0 && row < m_checkStates.size())
            return m_checkStates[row];
        return {};
    case Qt::UserRole:
        return userData(row, column);
    default:
        return {};
    }
}

bool ResultTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (index.column() != 0 || role != Qt::CheckStateRole || row < 0 || row >= m_checkStates.size())
        return QAbstractTableModel::setData(index, value, role);
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    // The state is stored before either signal, so a slot that reads it back sees the new one.
    // Both signals go out even if the row already had this state.
    m_checkStates[row] = state;
    emit dataChanged(index, index, { Qt::CheckStateRole });
    emit itemChecked(row, index.column(), state);
    return true;
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const
{
    // Cells outside column 0 are enabled but not selectable.
    if (index.column() == 0)
        return QAbstractTableModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled;
}

void ResultTableModel::resetTable(int rows, int columns)
{
    beginResetModel();
    clear();
    m_rows = std::max(0, rows);
    m_columns = std::max(0, columns);
    // clear() does not touch the check states, so without this line old ticks would remain ahead
    // of the new rows.
    m_checkStates.clear();
    m_texts.reserve(m_rows);
    m_userData.reserve(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        m_checkStates.append(Qt::Unchecked);
        QStringList texts;
        QList<QVariant> userData;
        for (int c = 0; c < m_columns; ++c) {
            texts.append(QString());
            userData.append(QVariant(QString()));
        }
        m_texts.append(std::move(texts));
        m_userData.append(std::move(userData));
    }
    endResetModel();
}

void ResultTableModel::clear()
{
    m_texts.clear();
    m_userData.clear();
}

void ResultTableModel::setText(int row, int column, const QString& text)
{
    if (hasCell(row, column))
        m_texts[row][column] = text;
}

void ResultTableModel::setUserData(int row, int column, const QVariant& value)
{
    if (hasCell(row, column))
        m_userData[row][column] = value;
}

QVariant ResultTableModel::userData(int row, int column) const
{
    return hasCell(row, column) ? m_userData[row][column] : QVariant();
}

void ResultTableModel::refresh(bool onlyValues)
{
    // An empty table has no valid corner indexes to report.
    if (m_rows <= 0 || m_columns <= 0)
        return;
    // With five columns a values-only refresh covers columns 2 to 4. With just two, the minimum
    // picks column 1, which keeps the index valid. The empty role list tells views that any role
    // may have changed.
    const int firstColumn = onlyValues ? std::min(kValueColumn, m_columns - 1) : 0;
    emit dataChanged(index(0, firstColumn), index(m_rows - 1, m_columns - 1), {});
}
