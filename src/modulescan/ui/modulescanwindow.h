#pragma once

#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanengine.h"
#include "modulescan/vehicleinfo.h"
#include "modulescan/vehiclescanrecord.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <functional>

class EdiabasSessionGuard;
class LogCapture;
class ModuleScanner;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QThread;
class ToolHost;

// The module scanner's tool window: starts a quick scan and follows it live (progress, status,
// one row per module, the identified vehicle), cancels it, browses and removes the saved scans,
// exports the shown list, shows the scan's debug log in a tab and opens a module's job list.
// While a scan runs the window holds the EDIABAS session borrowed from the job runner; the scan
// itself runs in a ModuleScanner on a thread of its own. GUI thread.
class ModuleScanWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBorrowTimeoutMs = 3000;
    static constexpr int kStopWaitMs = 5000;

    // Asks for a file name to save to; empty when the user cancels.
    using FileChooser = std::function<QString(const QString& caption, const QString& presetName,
                                              const QString& filter)>;

    // Borrows from the host's job runner; without a host only the EDIABAS user lock is taken.
    explicit ModuleScanWindow(QWidget* parent = nullptr, ToolHost* host = nullptr);
    ~ModuleScanWindow() override;

    void startScan(ModuleScanEngine::Mode mode);
    void cleanupScanThread();
    void setDebugLogging(bool on);
    static QString debugLogHeader();

    bool isScanning() const { return scanning; }
    const QList<ModuleInfo>& shownModules() const { return modules; }
    const VehicleInfo& shownVehicle() const { return vehicle; }

    // For tests: how long the runner is waited for, and the file dialogs.
    void setBorrowTimeoutMs(int ms) { m_borrowTimeoutMs = ms; }
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

public slots:
    void onQuickScanClicked();
    void onCancelClicked();
    void onScanStarted();
    void onProgress(int current, int total, const QString& step, const QString& status);
    void onVehicleIdentified(const VehicleInfo& info);
    void onModuleFound(const ModuleInfo& info);
    void onRecordReady(const VehicleScanRecord& record);
    void onScanFailed(const QString& error);
    void onScanFinished(int found, int scanned, bool cancelled);
    void onSavedVehicleSelected(int index);
    void onRemoveSavedClicked();
    void onTableDoubleClicked(int row, int column);
    void onOpenInpaClicked();
    void onOpenJobListClicked();
    void onExportClicked();
    void onDebugToggled(bool on);

private:
    void buildLayout();
    void setScanning(bool running);
    void showVehicle(const VehicleInfo& info);
    void fillModuleRow(int row, const ModuleInfo& info);
    void updateDescriptionCell(int row);
    void refreshDescriptions();
    void refreshSavedVehicles(const QString& selectKey);
    void showSavedRecord(const VehicleScanRecord& record);
    void showTableContextMenu(const QPoint& pos);
    void saveDebugLog();
    void onEnglishToggled(bool on);
    void onDescriptionChanged(const QString& germanKey);
    // The module of the table's current row when a table action may use it.
    const ModuleInfo* actionModule() const;
    QString chooseFile(const QString& caption, const QString& presetName, const QString& filter);
    QByteArray csvExport() const;

    ToolHost* m_host;
    QThread* scanThread = nullptr;
    ModuleScanner* scanner = nullptr;
    EdiabasSessionGuard* sessionGuard = nullptr;
    VehicleInfo vehicle;
    QList<ModuleInfo> modules;
    bool scanning = false;
    QString lastError;

    QComboBox* savedCombo = nullptr;
    QPushButton* removeButton = nullptr;
    QLabel* vehicleLabel = nullptr;
    QPushButton* quickScanButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* debugButton = nullptr;
    QCheckBox* englishCheck = nullptr;
    QPushButton* exportButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
    QTableWidget* moduleTable = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* logPage = nullptr;
    QPlainTextEdit* logView = nullptr;
    LogCapture* logCapture = nullptr;

    int m_borrowTimeoutMs = kBorrowTimeoutMs;
    FileChooser m_chooseFile;
    log4cplus::Logger m_logger;
};
