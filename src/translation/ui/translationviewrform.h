#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TranslationTableView;

// The job-text table with a filter line, a save button and a status line. GUI thread.
class TranslationViewrForm : public QWidget
{
    Q_OBJECT
public:
    explicit TranslationViewrForm(QWidget* parent = nullptr);

private slots:
    void on_lineEdit_textChanged(const QString& arg1);
    void on_pushButton_clicked();
    void on_lineEdit_returnPressed();
    void on_btnSave_clicked();
    void onDirtyStateChanged();

private:
    void buildForm();
    void applyFilter();
    void updateStatus();

    QLineEdit* m_filter = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_save = nullptr;
    TranslationTableView* m_view = nullptr;
    QLabel* m_status = nullptr;
};
