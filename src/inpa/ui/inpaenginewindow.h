#pragma once

#include "inpa/scriptlanguage.h"
#include "inpaengine/src/runtime/inpa_frame.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <memory>

class InpaJobMonitorWindow;
class InpaSessionCoordinator;
class IpoEditorWidget;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class ScreenTranslationScheduler;

namespace Inpa {
class InpaGraphicScreen;
class InpaInstance;
} // namespace Inpa

// A path field of the engine window: a dropped file or folder puts its local path in.
class DropLineEdit : public QLineEdit
{
public:
    explicit DropLineEdit(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The tool window that runs INPA scripts, alone or as an INPA session of an installation, on the
// real EDIABAS or the simulator, with the IPO editor in a second tab. Owns one session
// coordinator and keeps the keyboard focus itself so that F-keys reach the script. GUI thread.
class InpaEngineWindow : public QWidget
{
    Q_OBJECT

public:
    enum class RunState : qint32 { Idle = 0, Starting = 1, Running = 2, Ended = 3, Stopped = 4 };

    // What the status light shows depends on; times in ms, 0 for a timer never started.
    struct StatusInputs
    {
        RunState state = RunState::Idle;
        bool boxOpen = false;
        bool refreshHalted = false;
        bool jobPending = false;
        bool screenCyclic = true;
        QString haltText = {};
        QString jobName = {};
        QString errorText = {};
        qint64 jobMs = 0;
        qint64 errorMs = 0;
        qint64 activityMs = 0;
    };
    struct StatusLight
    {
        QString text;
        QString colour;
    };
    static StatusLight statusLightFor(const StatusInputs& inputs);

    explicit InpaEngineWindow(QWidget* parent = nullptr);
    ~InpaEngineWindow() override;

    // The main window fills its borrowing hooks; tests drive it.
    InpaSessionCoordinator* sessionCoordinator() const { return coordinator; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Unsaved editor changes are the user's to drop.
    void closeEvent(QCloseEvent* e) override;

private slots:
    void onBrowse();
    void onBrowseSimJson();
    void onModeChanged();
    void onStart();
    void onStop();
    void onFrameReady(QString frame);
    void onFrameSnapshot(Inpa::InpaFrame frame);
    void onEnglishToggled(bool on);
    void onStatusMessage(QString msg);
    void onShowJobMonitor();
    void onViewToggled(bool graphic);
    void onSavePng();
    void onDecompileOpcodes();
    void onDecompilePseudo();
    void onDecompileSource();
    void onEditInEditor();
    void onTabChanged(int index);
    void onRunEdited(QString path);
    void onBrowseInpaFolder();
    void onInpaFolderChanged();
    void onStartInpa();
    void onFindScript();
    void onScriptSelect(QString file);
    void onScriptChange(QString file);
    void onRunIpo();
    void chooseIpoAndRun();

private:
    enum class DecompileView { Opcodes = 0, PseudoSource = 1, ScriptSource = 2 };

    QWidget* buildToolBar();
    QMenu* buildToolsMenu(QWidget* parent);
    QWidget* buildSetupPanel();
    QWidget* buildBottomRow();
    void connectCoordinator();
    void restoreSetup();
    void updateInpaButtons();
    // Starts through the coordinator; a refused start leaves the window idle.
    void startThroughCoordinator(const QString& path);
    void runInpaScript(const QString& path);
    QString simulatorJsonFor(const QString& path);
    void onScriptStarted();
    void onScriptFinished();
    void onFKeyClicked(int item);
    void setRunState(RunState state);
    void showNotRunningHint();
    void refreshStatusLight();
    void noteCycleDone();
    void appendText(const QString& text);
    void clearScreen();
    void decompileIpo(DecompileView view);
    // Shows the text in a window of its own that goes when closed; returns at once.
    void showTextDialog(QWidget* parent, const QString& title, const QString& text,
                        const QString& baseName);
    // Every start: the script's remembered English choice and a new screen translation.
    void beginTranslation(const QString& path);

    QLabel* statusLight = nullptr;
    QTimer* statusTimer = nullptr;
    RunState runState = RunState::Idle;
    QElapsedTimer lastActivity;
    QElapsedTimer jobTimer;
    QElapsedTimer errorTimer;
    QString jobName;
    QString errorText;
    QString haltText;
    bool jobPending = false;
    bool boxOpen = false;
    bool refreshHalted = false;
    bool screenCyclic = true;
    InpaSessionCoordinator* coordinator = nullptr;
    QTabWidget* tabs = nullptr;
    IpoEditorWidget* editor = nullptr;
    QString pendingRunPath;
    DropLineEdit* ipoEdit = nullptr;
    QToolButton* runIpoButton = nullptr;
    QToolButton* stopButton = nullptr;
    QPlainTextEdit* textView = nullptr;
    Inpa::InpaGraphicScreen* screen = nullptr;
    QStackedWidget* viewStack = nullptr;
    QToolButton* graphicButton = nullptr;
    QToolButton* englishButton = nullptr;
    QToolButton* zoomOutButton = nullptr;
    QToolButton* zoomInButton = nullptr;
    QToolButton* setupButton = nullptr;
    QWidget* setupPanel = nullptr;
    QLabel* messageLabel = nullptr;
    InpaJobMonitorWindow* jobMonitor = nullptr;
    QComboBox* modeCombo = nullptr;
    DropLineEdit* simJsonEdit = nullptr;
    QPushButton* simJsonBrowseButton = nullptr;
    DropLineEdit* inpaFolderEdit = nullptr;
    QToolButton* startInpaButton = nullptr;
    QToolButton* findScriptButton = nullptr;
    bool hasInstall = false;
    bool hasStartScript = false;
    QLabel* inpaInfoLabel = nullptr;
    std::unique_ptr<Inpa::InpaInstance> inpaInstance;
    QString startScriptPath;
    QString currentScriptPath;
    bool stopRequested = false;
    ScriptLanguage scriptLanguage;
    ScreenTranslationScheduler* translation = nullptr;
    Inpa::InpaFrame lastFrame;
    bool hasFrame = false;
    log4cplus::Logger logger;
};
