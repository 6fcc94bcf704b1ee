#pragma once

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <unordered_map>

namespace Ui {
class PRGTableTest;
}

class DescriptionColumn;
class PRGTable;
class QSortFilterProxyModel;
class QStandardItemModel;
class QToolButton;
class TranslationMgr;

// Browses one table of an ECU description file: coding columns left out, result descriptions
// translated where the catalogue or the description cache can, filtered, sorted, and a row
// reported on double-click or Return. Each browser reads a table once and keeps it. GUI thread.
class PRGTableTest : public QWidget
{
    Q_OBJECT
public:
    explicit PRGTableTest(QWidget* parent = nullptr);
    ~PRGTableTest() override;

    // What an opener chooses; the reported ECU and table stay these whatever the user picks later.
    void setPRG(const QString& ecu);
    void setTable(const QString& table);

    void applyCompactView();

signals:
    // rowData holds every cell of the row in model order, hidden and added columns included.
    void dblClicked(QString ecu, QString table, QStringList rowData);

private slots:
    void on_pushButton_clicked();
    void on_cmdTableName_textActivated(const QString& arg1);
    void on_editEcuFileName_textChanged(const QString& arg1);
    void on_lineEdit_textChanged(const QString& arg1);
    void on_tableView_doubleClicked(const QModelIndex& index);

private:
    // Empty when the field names no readable file in the ECU folder.
    QString ecuFilePath() const;
    const PRGTable* cachedTable(const QString& fileName, const QString& tableName);
    void showTable(const PRGTable& table);

    std::unique_ptr<Ui::PRGTableTest> m_ui;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    TranslationMgr* m_translations;
    QToolButton* m_compact;
    DescriptionColumn* m_descriptions;
    QString m_ecu;
    QString m_table;
    std::unordered_map<QString, std::unique_ptr<PRGTable>> m_tables;
    QList<int> m_compactColumns;
};
