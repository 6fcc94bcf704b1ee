#pragma once

#include "plots/cjobresultpair.h"

#include <QDialog>
#include <QList>

#include <memory>

class QModelIndex;
class TranslationMgr;

namespace Ui {
class MultiCurvePlotSettingsDialog;
}

// Lists candidate results with check boxes; OK emits the checked ones as the plot's new
// selection. Rows of results already selected open checked. GUI thread.
class MultiCurvePlotSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    enum Column { JobColumn = 0, DisplayColumn = 1, ResultColumn = 2 };

    explicit MultiCurvePlotSettingsDialog(QWidget* parent = nullptr);
    ~MultiCurvePlotSettingsDialog() override;

    void setSelected(const QList<CJobResultPair>& selected);
    // Call after setSelected: rows are checked against the stored selection.
    void setCandidates(const QList<CJobResultPair>& candidates);
    QList<CJobResultPair> chosen() const { return m_chosen; }

signals:
    void settingsChanged(QList<CJobResultPair> chosen);

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected() { }
    void on_chkSelectAll_stateChanged(int state);
    void on_tableWidget_clicked(const QModelIndex& index);
    void on_tableWidget_cellEntered(int, int) { }

private:
    std::unique_ptr<Ui::MultiCurvePlotSettingsDialog> m_ui;
    QList<CJobResultPair> m_selected;
    QList<CJobResultPair> m_chosen;
    TranslationMgr* m_translator;
};
