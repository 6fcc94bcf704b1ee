#pragma once

#include "jsscripting/scriptresulttable.h"
#include "jsscripting/scriptrun.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QUrl;

// One script run: pending, then finished with its banner, summary, results, printed output and
// returned value; exports the results as CSV and the output as an HTML page. A top-level window
// on the GUI thread, owned by the script service.
class ScriptResultWindow : public QWidget
{
    Q_OBJECT

public:
    // Hands a file's URL to the program that opens it; false when none does.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit ScriptResultWindow(QWidget* parent = nullptr);
    ~ScriptResultWindow() override;

    // Queued: other runs are still ahead of this one on the script engine.
    void showPending(const QString& scriptName, const QString& ecu, bool queued);
    void showRun(const ScriptRun& run);
    // The line under the summary, visible exactly when the text is not empty.
    void setNotice(const QString& text);
    // The desktop's opener by default.
    void setUrlOpener(UrlOpener opener);

signals:
    void runAgainRequested(ScriptRun run);
    void saveAsScriptRequested(ScriptRun run);

private slots:
    void onSaveCsv();
    void onOpenHtml();

private:
    void buildLayout();
    void setStatus(const QString& text, const QString& colour);
    void setActionsEnabled(bool runAgain, bool saveCsv, bool openHtml);
    void showTable();
    QString resultText() const;
    QString pageBody() const;

    ScriptRun m_run;
    ResultTable m_table;
    bool m_hasRun = false;
    UrlOpener m_openUrl;

    QLabel* m_status = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_notice = nullptr;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_resultPage = nullptr;
    QTableWidget* m_resultTable = nullptr;
    QPlainTextEdit* m_resultText = nullptr;
    QPlainTextEdit* m_logText = nullptr;
    QPlainTextEdit* m_rawText = nullptr;
    QPushButton* m_runAgain = nullptr;
    QPushButton* m_saveScript = nullptr;
    QPushButton* m_saveCsv = nullptr;
    QPushButton* m_openHtml = nullptr;
    QPushButton* m_close = nullptr;
};
