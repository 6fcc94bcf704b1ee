#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMdiArea;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TranslationManagerService;

// "Job Translation Files": where the job-text catalogues and tools are, the locale and Qt tool
// folder settings, both build stages with their live log, and the reload into the running
// program. Each window has its own build service. GUI thread.
class TranslationManagerWindow : public QWidget
{
    Q_OBJECT
public:
    // The viewer opens as a sub-window of mdiArea when one is given.
    TranslationManagerWindow(QMdiArea* mdiArea, QWidget* parent = nullptr);
    ~TranslationManagerWindow() override;

    TranslationManagerService* service() const { return m_service; }

private slots:
    void on_btnApplyLocale_clicked();
    void on_btnBrowseQtBinDir_clicked();
    void on_btnSaveQtBinDir_clicked();
    void on_btnTxtToPo_clicked();
    void on_btnPoToQm_clicked();
    void on_btnRegenerateAll_clicked();
    void on_btnCancel_clicked();
    void on_btnRefresh_clicked();
    void on_btnOpenViewer_clicked();
    void on_btnOpenTranslationsDir_clicked();
    void on_btnHelp_clicked();
    void onLogLine(const QString& line);
    void onStarted();
    void onFinished(bool ok);
    void onProgressChanged(int current, int total);

private:
    void buildForm();
    QWidget* buildStatusBox();
    QWidget* buildLocaleBox();
    QWidget* buildQtBinBox();
    QWidget* buildRegenerateBox();
    QLayout* buildBottomRow();
    // After construction, after Apply, Save and Refresh, and at the end of every run.
    void refreshStatus();
    void setBusy(bool busy);

    TranslationManagerService* m_service;
    QPointer<QMdiArea> m_mdiArea;

    QLabel* m_iniValue = nullptr;
    QLabel* m_trDirValue = nullptr;
    QLabel* m_localeValue = nullptr;
    QLabel* m_qmValue = nullptr;
    QLabel* m_lconvertValue = nullptr;
    QComboBox* m_locale = nullptr;
    QPushButton* m_applyLocale = nullptr;
    QLineEdit* m_qtBinDir = nullptr;
    QPushButton* m_browseQtBinDir = nullptr;
    QPushButton* m_saveQtBinDir = nullptr;
    QPushButton* m_txtToPo = nullptr;
    QPushButton* m_poToQm = nullptr;
    QPushButton* m_regenerateAll = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_refresh = nullptr;
};
