#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The cells of a result table: a display text and a user-data value per cell and a check state
// per row, checkable in column 0 only. Filled by ResultTableView; GUI thread.
class ResultTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ResultTableModel(QObject* parent = nullptr);
    ~ResultTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row unchecked, every text empty and every user datum an empty string.
    void resetTable(int rows, int columns);
    // Drops the cells but keeps the counts; cells read afterwards are empty.
    void clear();
    // Neither emits: the filler ends its pass with refresh().
    void setText(int row, int column, const QString& text);
    void setUserData(int row, int column, const QVariant& value);
    QVariant userData(int row, int column) const;
    // One dataChanged over the whole table, or from column 2 on when only values changed.
    void refresh(bool onlyValues);

signals:
    void itemChecked(int row, int column, Qt::CheckState state);

private:
    bool hasCell(int row, int column) const;

    int m_rows = 0;
    int m_columns = 0;
    QList<QStringList> m_texts;
    QList<QList<QVariant>> m_userData;
    QList<int> m_checkStates;
};
