#pragma once

#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"

#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DatabaseWorker;
class JobService;
class LoggingService;
class McpServer;
class PairingSecretRow;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QPalette;
class QPlainTextEdit;
class QRunnerThread;
class QTimer;
class SettingsPage;
class WebSocketServer;
struct ServiceStatusLine;

namespace Ui {
class SettingsDialog;
}

// "color: #rrggbb;" of a colour three fifths window text and two fifths window.
QString mutedTextStyle(const QPalette& palette);

// The settings window: which EDIABAS library the next start loads, the BMW installations found
// on this PC, the ECU folder and interface of the loaded library with its connection test, and
// the hidden job results. Non-modal; the main window keeps at most one and closes it when it
// reports settingsApplied. GUI thread.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens a folder or file URL in the desktop's file manager; false when nothing took it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    using CandidateFinder = std::function<QList<EdiabasApiDetect::Candidate>()>;
    using ModuleSource = std::function<EdiabasLoader::ModuleInfo()>;
    using PageFactory = std::function<SettingsPage*(QWidget* parent)>;

    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The background services the Service page shows; none is owned, each may be null, and
    // each setter fills its row at once. The main window calls them right after making the
    // dialog.
    // The server lives on its own thread; its row follows its listeningChanged signal.
    void setWebSocketServer(WebSocketServer* server);
    void setDatabaseWorker(DatabaseWorker* worker);
    // The runner also lends the EDIABAS session to the connection test; null: the test borrows
    // from nobody.
    void setRunnerThread(QRunnerThread* runner);
    void setLoggingService(LoggingService* service);
    // The main window hands the dialog its server again after each start or stop request, with
    // why the last start failed (shown while no server runs).
    void setMcpServer(McpServer* server, const QString& startFailure = QString());
    // Where the runner row counts its queued jobs; the process-wide service unless set.
    void setJobService(JobService* service);

    // A page of another subsystem, listed after the dialog's own.
    void addPage(const QString& title, const PageFactory& make);

    // Test seams: the desktop services, the installation finder and the loaded library.
    void setUrlOpener(UrlOpener opener);
    void setCandidateFinder(CandidateFinder finder);
    void setModuleSource(ModuleSource source);
    void setBorrowTimeout(int ms);

signals:
    void settingsApplied();
    // The Service page's buttons; the main window, which owns the services, carries them out.
    void webSocketStartRequested(quint16 port);
    void webSocketStopRequested();
    void databaseStartRequested();
    void databaseStopRequested();
    void mcpStartRequested(quint16 port);
    void mcpStopRequested();

private slots:
    void apply();
    void onDetectEdiabasClicked();
    void onBrowseEcuPathClicked();
    void onRevealEcuPathClicked();
    void onMenuResetDefaults();
    void onMenuRevealApi64();
    void onMenuOpenIniLocation();
    void onMenuTestConnection();
    void onPollTimer();
    void onWsStartStop();
    void onWsApply();
    void onDbStartStop();
    void onMcpStartStop();
    void onMcpApply();
    void onWsClientCountChanged(int count);
    void onWsListeningChanged(bool listening);
    void onRunnerStatusChanged();

private:
    struct ExtraPage
    {
        PageFactory make;
        QPointer<SettingsPage> page; // null until the first visit
    };

    void onPageChanged(int row);
    void setUpServicePage();
    void loadServiceSettings();
    // Before Apply writes anything: both port fields hold ports, else the reason is shown.
    bool checkServicePorts();
    bool saveServiceSettings();
    void showInvalidPort();
    // Stores a port field at once; false, with the reason shown, when it holds no port.
    bool savePortField(const QLineEdit* edit, const char* group, const char* key);
    void updateWebSocketStatus();
    void updateDatabaseStatus();
    void updateRunnerStatus();
    void updateLoggingStatus();
    void updateMcpStatus();
    void showServiceRow(QLabel* status, QPushButton* button, const ServiceStatusLine& line);
    void loadEdiabasSettings();
    void updateImplementationStatus();
    void refreshLoadedDll();
    void buildEdiabasMenu();
    void refreshEcuPath();
    void refreshConnection();
    void refreshAfterChange();
    bool applyEcuPath();
    void setConnectionDetailRow(const QString& label, const QString& value);
    void openBmwConfigurator();
    void openEdiabasLibConfigurator();
    void configureInterface();
    void buildHiddenResultsPage();
    bool applyHiddenResultPatterns();
    bool saveSetting(const char* group, const char* key, const QString& value);
    void showSaveFailure();
    void setStatusLine(const QString& text, const QString& style);
    void openFolder(const QString& folder);
    QString selectedImplementation() const;
    // Yes/No question without a default button.
    bool askYesNo(const QString& title, const QString& text);

    std::unique_ptr<Ui::SettingsDialog> ui;
    QString detectedPath;
    QString shownEcuPath;
    QPointer<WebSocketServer> webSocketServer;
    QMetaObject::Connection wsCountConnection;
    QMetaObject::Connection wsListeningConnection;
    PairingSecretRow* pairingRow = nullptr;
    int wsClientCount = 0;
    // The server's real listening state, as its thread last reported it.
    bool wsRunning = false;
    QPointer<DatabaseWorker> databaseWorker;
    QPointer<QRunnerThread> runner;
    QMetaObject::Connection runnerStatusConnection;
    LoggingService* loggingService = nullptr;
    QPointer<McpServer> mcpServer;
    QLabel* mcpFailureLabel = nullptr;
    QString mcpStartFailure;
    JobService* jobService = nullptr;
    QTimer* pollTimer = nullptr;
    bool ediabasPageFilled = false;
    QPlainTextEdit* hiddenResultsEdit = nullptr;
    QString mutedStyle;
    QList<ExtraPage> extraPages;
    UrlOpener urlOpener;
    CandidateFinder candidateFinder;
    ModuleSource moduleSource;
    int borrowTimeoutMs;
};
