#pragma once

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <unordered_map>

namespace Ui {
class ManageCustomJobForm;
}

class CJob;
class DescriptionColumn;
class PRGTable;
class QKeyEvent;
class QStandardItemModel;
class ToolHost;
class TranslationMgr;

// Where the user manages custom jobs: picks an ECU and one of its custom jobs, sees the job's
// argument explained from the ECU's table, creates and deletes jobs, adds argument parts from a
// table browser, removes them with Del and reorders them by dragging row numbers. Every change
// goes to the store at once and the combos are read back from it. GUI thread.
class ManageCustomJobForm : public QWidget
{
    Q_OBJECT
public:
    explicit ManageCustomJobForm(ToolHost& host, QWidget* parent = nullptr);
    ~ManageCustomJobForm() override;

    // "SET_" and one more than the highest SET_n among the chosen ECU's jobs; "SET_1" for none.
    QString nextVirtualName() const;

public slots:
    void on_cmbEcu_activated(int index);
    void on_cmbJobs_activated(int index);
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void onTableDoubleClicked(QString ecu, QString argTable, QStringList rowData);
    void onTableKeyPressed(QKeyEvent* e, QModelIndex index);
    void onRowMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void on_btnNewJob_clicked();
    void on_btnDelJob_clicked();

private:
    CJob getJobFromCombo(bool& ok, int index) const;
    void setJobToCombo(const CJob& job, int index, bool& ok);
    // Null when the ECU's file or the table cannot be read; kept either way.
    const PRGTable* getTableFromCache(const QString& ecu, const QString& table);
    void loadJobs();
    void applyRowOrder();
    void pushLiveArgument(const CJob& job);
    void reloadJobs(const QString& virtualName);
    void updateJobCount();
    // Refills cmbJobs with the ECU's jobs; clears the argument table when it has none.
    int fillJobs(const QString& ecu);
    // Saves the changed current job; on success also hands it to its running plot window.
    void saveArgumentChange(const CJob& job);
    // False after telling the user that the store could not be written.
    bool reportSave(bool saved);

    std::unique_ptr<Ui::ManageCustomJobForm> ui;
    ToolHost& m_host;
    QStandardItemModel* m_model;
    DescriptionColumn* m_descriptions;
    TranslationMgr* m_translations;
    std::unordered_map<QString, std::unique_ptr<PRGTable>> m_tables;
};
