#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class DescriptionCache;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// Every translation of the description cache in one table, to search, correct by hand and
// delete; follows the cache while open. GUI thread.
class DescriptionEditorDialog : public QDialog
{
    Q_OBJECT
public:
    DescriptionEditorDialog(DescriptionCache* cache, QWidget* parent = nullptr);

    void updateRow(const QString& germanKey);
    void refreshStatus();
    void applyFilter(const QString& text);
    void confirmDelete();
    // Returns how many entries were removed.
    int deleteSelected();

private:
    void buildTable();
    void onEntryChanged(const QString& germanKey);
    void onItemChanged(QStandardItem* item);
    QStringList selectedKeys() const;
    // Writes items without taking them for user edits.
    void updateRowQuietly(const QString& germanKey);

    DescriptionCache* m_cache;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QTableView* m_table;
    QLineEdit* m_search;
    QPushButton* m_deleteButton;
    QLabel* m_status;
    QHash<QString, QStandardItem*> m_rows;
    bool m_updating = false;
};

// Opens the one editor dialog, or brings the open one to the front (it keeps its first parent).
void showDescriptionEditorDialog(QWidget* parent);
